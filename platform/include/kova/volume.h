// Volumes and their file systems.
#pragma once

#include <cstdint>
#include <string>

enum _tag_FSTYPE : int {
    FSTYPE_UNKNOWN = -1,
    FSTYPE_EXT4 = 2,
    FSTYPE_BTRFS = 3,
    FSTYPE_LAST_NAMED = 14,
    FSTYPE_DEFAULT = 16, ///< whatever KOVAFSDefaultTypeGet says
    FSTYPE_NO_FS = 17,
};

inline constexpr char rgszFsType[FSTYPE_LAST_NAMED + 1][32] = {
    "ext2", "ext3", "ext4",    "btrfs", "fat",  "ntfs",  "exfat", "hfsplus",
    "xfs",  "udf",  "iso9660", "nfs",   "cifs", "tmpfs", "swap"};

enum _tag_VOL_ATTRIBUTE : int {
    VOL_ATTR_NORMAL = 1,
    VOL_ATTR_COLD_STORAGE = 2,
};

/// Where a volume lives, as bits.
enum _tag_vol_location_ : int {
    VOL_LOCATION_INTERNAL = 1,
    VOL_LOCATION_EBOX = 2,
    VOL_LOCATION_USB = 4,
    VOL_LOCATION_ESATA = 8,
};

_tag_FSTYPE KOVAFSDefaultTypeGet();
/// The size of the largest file system that the model supports. Below 0 on failure.
int KOVAFSGetFSSizeLimit(uint64_t* bytes);
/// 1 when a file system is mounted at the path, else 0.
int KOVAIBlPathMounted(const char* path);
/// Refreshes the system's cache of volumes and file systems. Below 0 on failure.
int KOVAVolFSCacheDump();

enum FS_STATUS : int {
    FS_STATUS_WRITABLE = 1,
    FS_STATUS_CRASHED = 2,
};

struct FS_INFO {
    uint64_t freeBytes;
    uint64_t totalBytes;
    FS_STATUS status;
    _tag_FSTYPE type;
};

/// 1 with the record of a mounted volume, 0 when nothing is mounted there, below 0 on failure.
/// Freed with FSInfoFree.
int FSInfoGet(const char* volumePath, FS_INFO** info);
void FSInfoFree(FS_INFO* info);
/// What the system recorded when it made the volume's file system: 1 with its type, and so whatever befell
/// the file system or its space since (unmounted, damaged, crashed); 0 when none was ever made on the
/// volume's space; below 0 when there is no such volume or the record cannot be read.
int KOVAVolumeFSTypeGet(const char* volumePath, _tag_FSTYPE* type);

struct _tag_volume_usage {
    uint64_t usedBytes;
    uint64_t totalBytes;
};

struct tag_KOVAVOLINFOLIST {
    std::string device;
    std::string mountPath;
    int state; ///< nonzero while mounted
    _tag_VOL_ATTRIBUTE attribute;
    // Filled for external volumes only.
    int id;
    _tag_vol_location_ busType;
    _tag_FSTYPE fsType;
    uint64_t freeBytes;
    uint64_t totalBytes;
    int writable;

    tag_KOVAVOLINFOLIST* next;
};
using MountVolumeInfo = tag_KOVAVOLINFOLIST;

/// The volumes of a file-system type (0: any) at the given _tag_vol_location_ bits, mounted or not (see
/// `state`); null when there are none. Freed with KOVAMountVolInfoFree.
tag_KOVAVOLINFOLIST* KOVAMountVolInfoEnum(int fsType, int locations);
void KOVAMountVolInfoFree(tag_KOVAVOLINFOLIST* volumes);
/// As KOVAMountVolInfoEnum, for the volumes of USB and eSATA devices. `flags` is reserved.
MountVolumeInfo* KOVAMountVolAllEnum(int fsType, int locations, int flags);
/// Fills the record of the external volume mounted at the path; below 0 when there is none.
int KOVAMountVolInfoGet(const char* mountPath, MountVolumeInfo* volume);

struct VolumePathInfo {
    int number;
    int locations; ///< _tag_vol_location_ bits
};

/// 1 for the path of a volume, whether or not that exists; 0 for any other path.
int VolumePathParse(const char* path, VolumePathInfo* info);
/// The same, but 0 for the path of a volume and below 0 for any other.
int VolumePathParseEx(const char* path, VolumePathInfo* info);

/// 1 when GlusterFS keeps its data on the volume, 0 when not, below 0 on failure.
int KOVAVolumeIsUsedByGlusterFs(const char* volumePath);
/// Below 0 when there is no such volume.
int KOVAVolumeAttributeGet(const char* volumePath, _tag_VOL_ATTRIBUTE* attribute);
/// The attribute's name; below 0 when there is no such volume or the buffer is too small.
int QLIBVolumeAttributeToStr(const char* volumePath, char* buffer, int size);

/// Both return below 0 on failure. A volume that has an SSD cache stacked on it cannot be unmounted.
int VolumeMount(const char* device, const char* volumePath);
int VolumeUnmount(const char* volumePath);
/// Applies the access-time option to the mounted volume: 0 records no access times. Below 0 on failure.
int KOVAVolumeAtimeOptApply(const char* volumePath, int recordAccess);

/// Start work on a mounted volume that runs on after the call. Below 0 on failure, or while other such
/// work runs there.
int KOVAFSDoDataScrubbing(const char* volumePath, int flags);
int KOVAFSDoDefrag(const char* volumePath);
/// Stop that work, if it runs. Below 0 when there is no such volume.
int KOVAFSCancelDataScrubbing(const char* volumePath, int byUser);
int KOVAFSCancelDefrag(const char* volumePath);

struct VolumeConfig {
    char atimeOpt[16];
    int atimeChecked;
};

constexpr int VOLUME_CONF_ATIME_OPT = 1;
constexpr int VOLUME_CONF_ATIME_CHECKED = 2;
/// 1 with the volume's settings, 0 when it has none, below 0 on failure.
int KOVAVolumeConfGet(const char* volumePath, VolumeConfig* config);
/// Stores the fields named by the VOLUME_CONF_ bits. Below 0 on failure.
int KOVAVolumeConfSet(const char* volumePath, const VolumeConfig* config, int fields);
