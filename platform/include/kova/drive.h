// A drive as a piece of hardware: what it is, what it is busy with, its LED and write cache, and taking it
// out of service. A device is a node's path, such as /dev/sda. Texts that do not fit their buffer are cut.
#pragma once

#include "kova/disk.h"
#include "kova/flashcache.h"
#include "kova/raid.h"
#include "kova/space.h"

/// Holds a folder of state files for each disk, under the disk's name.
inline constexpr const char* DISK_STATE_FOLDER = "/run/kovastorage/disks/";
/// A key-value file: the process that erases a disk, by the disk's device.
inline constexpr const char* DISK_ERASING_PID_FILE = "/tmp/diskerasingpid";

// What a drive is and where it sits.

/// The model as the drive gives it, blanks and all. Below 0 on failure.
int KOVALnxDiskGetModel(const char* device, char* model, int size);
/// 0 on success.
int KOVADiskGetSerialForUi(const char* device, char* serial, int size);
/// The name of the machine or expansion unit that holds the disk, a unit's with its number when asked.
/// Below 0 on failure.
int KOVADiskLocateHostGet(const char* device, char* name, int size, int withNumber);
/// The disk's place as the system log, and as a notification, names it. Below 0 on failure.
int DiskIdToString(const _tag_disk_id_* id, char* text, int size);
int DiskIdToMailString(const _tag_disk_id_* id, char* text, int size);
/// -1 when there is no such disk.
int DiskContainerGet(const char* device, _tag_disk_container_* container);
/// The machine's hardware version. Below 0 on failure.
int KovaHWVersionGet(char* version, int size);

enum {
    DISK_PORT_INTERNAL = 1,
    DISK_PORT_ESATA = 2,
    DISK_PORT_EBOX = 3,
};
/// A DISK_PORT_ kind; below 0 on failure.
int KOVADiskPortCheck(const char* device);

enum {
    DISK_PROTOCOL_ATA = 0,
    DISK_PROTOCOL_SATA = 1,
    DISK_PROTOCOL_SAS = 2,
    DISK_PROTOCOL_NVME = 3,
};
/// A DISK_PROTOCOL_ value; below 0 on failure.
int KOVADiskScsiProtocolGet(const char* device);

// These answer 1 for yes, 0 for no, and below 0 when they cannot tell.

int KOVADiskIsSSD(const char* device);
/// Whether the drive is of the system's own brand.
int KOVADiskIsKovarion(const char* device);
/// Whether the drive has worn out so far that it refuses writes.
int KOVADiskReadonlyGet(const char* device);
int QLIBDiskIsSecureErasing(const char* device);
int KOVADiskIsSmartTesting(const char* device);
int KOVADiskIsPerformanceTesting(const char* device);
/// Whether the drive runs its maker's own health test.
int KOVADiskIsIhmTesting(const char* device);

/// Nonzero when the drive's serial number is masked, a mark that a secure erase wipes.
int KOVAStorageDiskIsMaskSerial(const char* device);
/// 0 on success.
int KOVAStorageDiskSetMaskSerial(const char* device);

// Disks on the machine's external ports.

constexpr int USB_DEV_ESATA = 16;
/// Sets `*count` to the number of devices of that kind, and returns how many names it put into the table,
/// which may be null. The names live until the next call. Below 0 on failure.
int KOVAUSBDevEnum(int kind, const char** names, int capacity, int* count);

struct LNX_DISK_INFO {
    char device[128]; ///< set by the caller
    char model[64];
    float gibibytes;
    int temperature;
};
/// Below 0 on failure.
int KOVALnxDiskGetInfo(LNX_DISK_INFO* info);

// The LED that helps to find a drive.

/// The seconds for which it will go on blinking, and in `duration` those asked for. Below 0 on failure.
int KOVADiskLedStatusGet(const char* device, int* duration);
/// "stop" and "off" end the blinking; any other action starts it. Below 0 on failure.
int KOVADiskLedStatusSet(const char* device, const char* action, int seconds);

// The drive's write cache.

/// Nonzero when it is on.
int KOVADiskWriteCacheGet(const char* device);
/// Below 0 on failure, and for switching on a cache that must stay off.
int KOVADiskWriteCacheSet(const char* device, bool enable);
/// 1 for a drive whose write cache must stay off, else 0.
int KOVADiskIsInWCacheDisabledList(const char* device);
/// Stores the setting, "1" or "0", that the next boot applies. Below 0 on failure.
int KOVADCacheConfigSet(const char* device, const char* setting);

// Who uses a disk, and taking it away from them.

struct SPACE_DISK_BLOCK {
    _space_reference_type_ kind;
    FlashCacheWriteType cacheMode;
};
/// Above 0, with the record, when a space has the disk as a member; 0 when none has; below 0 on failure.
int KOVASpaceDiskBlockGet(const char* device, SPACE_DISK_BLOCK* block);

/// The number of arrays, the system's own among them; below 0 on failure. Freed with RAIDListFree.
int RAIDInfoEnum(_tag_raid_info_** raids);
void RAIDListFree(_tag_raid_info_* raids);
/// 1 when every array can do without the disk and no job needs it, 0 when not, below 0 on failure.
int RAIDDiskIsDeactivationSafe(const _tag_raid_info_* raids, const char* device);
/// Takes the disk out of every array and out of service. Below 0 on failure, and when that is not safe.
int RAIDDiskDeactivate(const _tag_raid_info_* raids, const char* device);
/// Takes a disk out of the system RAID and swap, and keeps it for the calling process while that lives:
/// 1 when it was a member, 0 when not. Below 0 for the last member, and for a disk that is a space's member,
/// a hot spare, or promised to another process.
int KOVAStgRaidRemoveDiskFromSystem(const char* device);
/// Makes the missing partition nodes of all disks again. Below 0 on failure.
int KOVADiskPartitionRescanAll();

// Who has a disk. A job that changes a disk (a test, a put-back of what a test took, an erase, a firmware
// upgrade, a hot spare, an array being made or changed, a request that changes it itself) claims it before
// its first change and lets go after its last. A claim goes with the processes that hold it, however they
// end.

enum DISK_CLAIM_USE {
    DISK_CLAIM_TEST = 1,
    DISK_CLAIM_PUT_BACK = 2,
    DISK_CLAIM_ERASE = 3,
    DISK_CLAIM_UPGRADE = 4,
    DISK_CLAIM_SPARE = 5,
    DISK_CLAIM_ARRAY = 6,
    DISK_CLAIM_REQUEST = 7, ///< a request that changes the disk itself, for as long as it runs
};
/// Claims the disk for a DISK_CLAIM_ use, for this process and the background processes that it forks from
/// then on. The last of them to be forked is the holder, and keeps the claim when this process lets go of it.
/// 1 when this process holds the claim now, also when it did already (the use is then the new one); 0 when
/// another living process holds it, or a job that makes an array has named the disk; below 0 at once when
/// there is no such disk, or the claim can be neither taken nor told. A holder that this process has killed
/// is waited for, a few seconds at most, and only while it still holds the claim.
int KOVADiskClaim(const char* device, int use);
/// Lets go of the claim in this process; the processes that it forked keep it. 0, also when it held none.
int KOVADiskUnclaim(const char* device);
/// 1 with the use when a living process holds the disk, and the id of the job that holds it: the background
/// process that the claimer forked last, while that process itself still holds the claim; else 0 (also while
/// the claimer has forked none). 0 when no process holds the disk; below 0 when there is no such disk, or
/// the claim cannot be told.
int KOVADiskClaimHolderGet(const char* device, int* pid, int* use);
