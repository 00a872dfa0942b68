// RAID arrays, and the pair of them that holds the system itself.
#pragma once

#include <cstdint>
#include <string>

enum _tag_raid_type_ : int {
    RAID_TYPE_NONE = 0,
    RAID_TYPE_0 = 1,
    RAID_TYPE_1 = 2,
    RAID_TYPE_5 = 4,
    RAID_TYPE_6 = 8,
    RAID_TYPE_10 = 16,
    RAID_TYPE_LINEAR = 32,
    RAID_TYPE_4 = 64,
    RAID_TYPE_BASIC = 128,
    RAID_TYPE_HYBRID = 256,
};

enum _tag_raid_status_ : int {
    RAID_STATUS_NORMAL = 1,
    RAID_STATUS_DEGRADED = 2,
    RAID_STATUS_CRASHED = 4,
};

enum _tag_raid_disk_state_ : int {
    RAID_DISK_ACTIVE = 1,
    RAID_DISK_FAULTY = 2,
};

struct _tag_raid_disk_ {
    std::string device;
    _tag_raid_disk_state_ state;
    _tag_raid_disk_* next;
};

struct _tag_raid_info_ {
    std::string path;
    _tag_raid_type_ type;
    _tag_raid_status_ status;
    unsigned diskCount; ///< the members in `disks`
    _tag_raid_disk_* disks;
    _tag_raid_info_* next;
};

struct _tag_raid_for_system_ {
    _tag_raid_info_* root;
    _tag_raid_info_* swap;
};

/// Fills the pair, whose records may be null; below 0 on failure. Freed with RAIDSystemFree.
int RAIDSystemGet(_tag_raid_for_system_* pair);
void RAIDSystemFree(_tag_raid_for_system_* pair);

/// 1 with the device's record, which stays the list's; 0 when it is no member.
int RAIDDiskListSearch(const _tag_raid_disk_* members, const char* device, const _tag_raid_disk_** member);
/// The size of the RAID device that is open on the descriptor. Below 0 on failure.
int RAIDIoctlSize(int descriptor, uint64_t* bytes);

constexpr int SYSTEM_PARTITION_NORMAL = 0;
constexpr int SYSTEM_PARTITION_FAILED = 1;
/// Above 0, with a SYSTEM_PARTITION_ state, when the disk is a member of the pair; 0 when it is not.
int KOVASpaceDiskCheckSystemStatus(const char* device, const _tag_raid_for_system_* pair, int* state);

/// Copies the system to every member whose partitions have failed. Below 0 on failure.
int KOVAStgCoreSpaceSystemRaidRepair();

/// Despite its name, nonzero while an array is being built. Below 0 on failure.
int RAIDBuildStatusAllNormal();
/// Speeds in KB/s. Nonzero on success.
int KOVARAIDResyncSpeedSet(const char* option, int max, int min);
/// Slows resynchronisation down for the length of a job. Below 0 on failure.
int KOVARAIDResyncSpeedMinimize();
/// Applies the configured resynchronisation speed again. Below 0 on failure.
int KOVARAIDResyncSpeedUpdate();
/// Applies the configured stripe-cache sizes: 0 done, 1 an array is busy, try again; below 0 on failure.
int KOVARAIDStripeCacheTune();
