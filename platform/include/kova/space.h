// Spaces: the block devices that pools, volumes, block LUNs and SSD caches are made of. A space has a device
// path, and a reference path when something is deployed on it: a volume's path or a LUN's name. Look-ups
// take either.
#pragma once

#include "kova/core.h"
#include "kova/disk.h"
#include "kova/raid.h"

#include <cstdint>
#include <string>

constexpr int SPACE_PATH_SIZE = 128;
constexpr int SPACE_DESC_SIZE = 512;

/// What a space is used for. The values are bits, so that a scope can name several.
enum _space_reference_type_ : int {
    SPACE_REF_NONE = 0,
    SPACE_REF_VOLUME = 1,
    SPACE_REF_ISCSI_LUN = 2,
    SPACE_REF_POOL = 4,
    SPACE_REF_SSD_CACHE = 8,
    SPACE_REF_UNUSED = 16,
    SPACE_REF_ALL = 31,
};

constexpr _space_reference_type_ operator|(_space_reference_type_ left, _space_reference_type_ right)
{
    return static_cast<_space_reference_type_>(static_cast<int>(left) | static_cast<int>(right));
}

enum _space_dev_type_ : int {
    SPACE_DEV_NONE = 0,
    SPACE_DEV_HYBRID = 1,
    SPACE_DEV_RAID = 2,
    SPACE_DEV_PLAIN = 3, ///< one disk with no RAID below it
};

enum _space_building_task_ : int {
    BUILD_TASK_NONE = 0,
    BUILD_TASK_CREATE = 1,
    BUILD_TASK_CREATE_ON_POOL = 2,
    BUILD_TASK_DELETE = 3,
    BUILD_TASK_REPAIR = 4,
    BUILD_TASK_EXPAND_ADD_DISK = 5,
    BUILD_TASK_EXPAND_UNALLOC = 6,
    BUILD_TASK_MIGRATE = 7,
    BUILD_TASK_DEPLOY_UNUSED = 17,
    BUILD_TASK_DELETE_VOLUME_ONLY = 18,
    BUILD_TASK_MOUNT_CACHE = 19,
    BUILD_TASK_UNMOUNT_CACHE = 20,
    BUILD_TASK_EXPAND_UNFINISHED_VKZ = 22,
    BUILD_TASK_CONVERT_TO_POOL = 25,
};

enum _space_building_step_ : int {
    BUILD_STEP_NONE = 0,
    BUILD_STEP_OPERATE = 1,
    BUILD_STEP_BUILD_RAID = 2,
    BUILD_STEP_SYNC = 3,
    BUILD_STEP_MAKE_FS = 4,
    BUILD_STEP_EXPAND_SPACE = 5,
    BUILD_STEP_EXPAND_FS = 7,
    BUILD_STEP_STOP_SERVICES = 8,
    BUILD_STEP_START_SERVICES = 9,
    BUILD_STEP_REMOVE = 10,
    BUILD_STEP_CHECK_DISKS = 11,
    BUILD_STEP_POOL_CHILD = 12,
    BUILD_STEP_POST_CREATE = 13,
    BUILD_STEP_BEGIN = 14,
    BUILD_STEP_DEPLOY = 15,
    BUILD_STEP_FLUSH_CACHE = 30,
};

/// A job's progress record, which the library updates while it works. Never freed by the caller.
struct _space_build_obj_ {
    int index;
};

struct _space_info_ {
    std::string path;
    std::string referencePath; ///< the device path again when nothing is deployed
    std::string poolPath;      ///< the device path again for a space that has disks of its own
    _space_reference_type_ referenceType;
    _space_dev_type_ devType;
    _tag_raid_status_ status;
    _tag_disk_container_ container;
    _tag_raid_info_* raids;
    _space_info_* next;
    /// The uuid of the space that the record was read from. The calls that change a space by its record
    /// change it only while the space at the path is still that one.
    std::string uuid;
};

/// A null field matches every space.
struct _space_filter_ {
    const char* referencePath;
    const char* devicePath;
};

/// These return the number of records, 0 for none, below 0 on failure. Freed with KOVASpaceInfoFree.
int KOVASpaceInfoGet(const char* path, _space_info_** space);
int KOVASpaceInfoFilter(const _space_filter_* filter, _space_info_** spaces);
int KOVASpaceInfoEnum(_space_reference_type_ kinds, _space_info_** spaces);
void KOVASpaceInfoFree(_space_info_* spaces);
/// 1 when the space has lost more disks than it can bear, else 0.
int KOVASpaceIsCrashed(const _space_info_* space);
/// 1 while an operation runs on the space, else 0. `flags` is reserved.
int KOVASpaceIsActing(const _space_info_* space, int flags);

/// The stripe-cache size configured for the space's arrays, 0 for the default; below 0 on failure.
int KOVASpaceRAIDStripeCacheSizeGetFromConfig(const _space_info_* space);
/// Stores it; KOVARAIDStripeCacheTune applies it. Below 0 on failure.
int KOVASpaceRAIDStripeCacheSizeSetToConfig(const _space_info_* space, int size);

/// The uuid of the space that the record was read from, as it was read; a record that holds only a path (a
/// device or a reference path) gives that of the space at the path now. A uuid is never given out again, and
/// a space that a volume's deletion leaves unused gets a new one, so that what is deployed on it next is told
/// from the volume that went. Null on failure or when no space is there; freed with free().
char* KOVASpaceUUIDGet(const _space_info_* space);
/// Below 0 on failure.
int KOVASpaceDevSizeGet(const _space_info_* space, uint64_t* bytes);

/// Working memory for the making of a space.
struct _space_block_;
/// Null on failure; freed with KOVASpaceBlockFree.
_space_block_* KOVASpaceBlockAlloc();
void KOVASpaceBlockFree(_space_block_* block);

struct _space_meta_ {
    char path[SPACE_PATH_SIZE];
    char id[SPACE_PATH_SIZE];
    char desc[SPACE_DESC_SIZE];
    _space_meta_* next;
};

/// A null or empty field matches every record.
struct _space_meta_filter_ {
    const char* path;
    const char* id;
    const char* desc;
};

/// Below 0 on failure, with QLIBC_ERR_NOT_FOUND when the space has no record. Freed with KOVASpaceMetaFree.
int KOVASpaceMetaGet(const _space_info_* space, _space_meta_** meta);
/// The number of records; below 0 on failure. Freed with KOVASpaceMetaFree.
int KOVASpaceMetaEnum(const _space_meta_filter_* filter, _space_meta_** metas);
void KOVASpaceMetaFree(_space_meta_* metas);
/// Stores the record's description. Below 0 on failure.
int KOVASpaceMetaSet(const _space_info_* space, const _space_meta_* meta);
int KOVASpaceMetaSet(const char* path, const _space_meta_* meta);
/// Forgets what was recorded about the space at that path, if anything. Below 0 on failure.
int KOVASpaceMetaUnregister(const char* path);

enum _space_name_kind_ : int {
    SPACE_NAME_RAID_PATH = 2,
    SPACE_NAME_SPACE_ID = 5,
    SPACE_NAME_SSD_ID = 6,
};

/// Appends a free name, which is kept for the caller and its children while they live. `count` must be 1.
/// Below 0 on failure.
int KOVASpacePathUnusedGet(_space_name_kind_ kind, int count, QLIBSZLIST** names);

/// The two kinds exclude each other too.
enum _space_lock_kind_ : int {
    SPACE_LOCK_OPERATION = 1,
    SPACE_LOCK_BLOCK_LUN = 0x80000,
};
constexpr int SPACE_LOCK_WAIT_FOREVER = -1;
/// Fails at once while another process holds the lock.
constexpr int SPACE_LOCK_NO_WAIT = 0;

struct _space_lock_info_ {
    int32_t kind;
    int32_t holder; ///< a process id
    int32_t queued; ///< the jobs that hold the lock or wait for it
};

/// Waits for the lock. A handle, or below 0 on failure.
int KOVASpaceLock(_space_lock_kind_ kind, int timeout);
/// Below 0, doing nothing, for anything but the handle of a held lock.
int KOVASpaceUnLock(int handle);
const char* KOVALockFileGet(_space_lock_kind_ kind);
/// Below 0 on failure, with QLIBC_ERR_NO_SUCH_PATH when the lock has never been taken.
int KOVASpaceLockGet(const char* lockFile, _space_lock_info_* info);

struct _space_deploy_request_ {
    const char* spacePath;
    const char* reference;
    int flags;
    _space_reference_type_ referenceType;
    int fsType; ///< a _tag_FSTYPE
};

/// Gives an unused space to a LUN's name and writes its device path into the buffer. Below 0 on failure.
int KOVASpaceUnusedRAIDDeploy(const _space_deploy_request_* request, char* path, int size);

/// Writes the map of spaces that the system assembles at boot. Below 0 on failure.
int KOVASpaceMapFileDump();
/// The model's limit on the sum of all spaces, in bytes; 0 when it has none.
uint64_t KOVASpaceSizeLimitGet();
/// 1, with what is left of the limit, when the model has one; 0 when it has none; below 0 on failure.
int KOVASpaceAllocatableSizeGet(uint64_t* bytes);

/// A space's SSD-trim setting and the scheduled task that runs it (-1: none). The setting outlives the space
/// until it is switched off. Both return below 0 on failure.
int KOVASpaceTrimEnableGet(const char* path, int* enabled, int* taskId);
int KOVASpaceTrimEnableSet(const char* path, int enabled, int taskId);
