// An owner for each family of records that several parts of the module use.
#pragma once

#include "common/Owned.h"
#include "kova/core.h"
#include "kova/disk.h"
#include "kova/flashcache.h"
#include "kova/os.h"
#include "kova/raid.h"
#include "kova/scheduler.h"
#include "kova/space.h"
#include "kova/volume.h"

#include <string>
#include <vector>

namespace KOVA {

using StringList = Owned<QLIBSZLIST, QLIBCSzListFree>;
using StringHash = Owned<QLIBSZHASH, QLIBCSzHashFree>;
using HashList = Owned<QLIBDLIST, QLIBCDListFree>;
using File = Owned<FILE, os::fclose>;
using ProgramOutput = Owned<FILE, QLIBCPclose>;
using DiskInfo = Owned<_tag_disk_info_, DiskInfoFree>;
using DiskList = Owned<DISK_INFO_LIST, DiskInfoEnumFree>;
using EBoxList = Owned<EBOX_INFO, KOVAEBoxInfoEnumFree>;
using ScheduledTask = Owned<KOVASchedTask, KOVASchedTaskFree>;
using SpaceInfo = Owned<_space_info_, KOVASpaceInfoFree>;
using SpaceMeta = Owned<_space_meta_, KOVASpaceMetaFree>;
using FsInfo = Owned<FS_INFO, FSInfoFree>;
using MountedVolumes = Owned<tag_KOVAVOLINFOLIST, KOVAMountVolInfoFree>;
using CacheConfig = Owned<FlashCacheConfig, KOVAFlashCacheConfigFree>;

/// The pair that RAIDSystemGet fills.
struct SystemRaid : _tag_raid_for_system_ {
    SystemRaid() : _tag_raid_for_system_{} {}
    SystemRaid(const SystemRaid&) = delete;
    ~SystemRaid() { RAIDSystemFree(this); }
};

/// An operation's input record, zeroed, that frees the disk list which its validator leaves in it.
template <typename Input>
struct OwnedInput : Input {
    OwnedInput() : Input() {}
    OwnedInput(const OwnedInput&) = delete;
    ~OwnedInput() { const StringList owner(this->disks); }
};

// The capacities with which lists and hashes are allocated.
constexpr int kSmallList = 128;
constexpr int kMediumList = 512;
constexpr int kLargeList = 1024;

/// The items of a list, which may be null. One that cannot be read is empty.
inline std::vector<std::string> Items(const QLIBSZLIST* list)
{
    std::vector<std::string> items;
    for (int index = 0; list != nullptr && index < list->count; ++index) {
        const char* item = QLIBCSzListGet(list, index);
        items.emplace_back(item != nullptr ? item : "");
    }
    return items;
}

} // namespace KOVA
