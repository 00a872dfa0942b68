#include "sim/Raid.h"

#include "core/Error.h"
#include "core/Gate.h"
#include "core/Lists.h"
#include "sim/Jobs.h"
#include "sim/Layouts.h"
#include "sim/Names.h"

#include <unistd.h>

using namespace platform;
using namespace sim;

namespace {

/// Null when no disk holds the system: then there is no such array.
_tag_raid_info_* NewSystemRaid(const Machine& machine, bool isSwap)
{
    const auto holdsSystem = [](const Disk& disk) { return disk.system != "none"; };
    if (std::none_of(machine.disks.begin(), machine.disks.end(), holdsSystem)) {
        return nullptr;
    }
    auto* raid = new _tag_raid_info_{isSwap ? "/dev/md1" : "/dev/md0", RAID_TYPE_1};
    ChainBuilder members(&raid->disks);
    unsigned faulty = 0;
    for (const Disk& disk : machine.disks) {
        if (holdsSystem(disk)) {
            const bool failed = disk.system == "failed" || (isSwap && disk.system == "swap_failed");
            members.Append({disk.Device(), failed ? RAID_DISK_FAULTY : RAID_DISK_ACTIVE});
            faulty += failed ? 1 : 0;
        }
    }
    raid->diskCount = members.Count();
    raid->status = faulty == 0 ? RAID_STATUS_NORMAL : RAID_STATUS_DEGRADED;
    if (faulty == raid->diskCount) {
        raid->status = RAID_STATUS_CRASHED;
    }
    return raid;
}

int SetResyncMinimized(bool minimized)
{
    const auto set = [&](Machine& machine) {
        machine.raid.resyncMinimized = minimized;
        return true;
    };
    return Change(set) ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

} // namespace

_tag_raid_info_ sim::RaidRecord(const Space& space)
{
    _tag_raid_info_ raid{RaidPath(SpaceNumber(space)), RaidTypeOf(space), HealthOf(space)};
    ChainBuilder members(&raid.disks);
    for (const sim::ArrayMember& member : space.members) {
        const bool lost = member.disk.empty();
        members.Append({lost ? "" : "/dev/" + member.disk, lost ? RAID_DISK_FAULTY : RAID_DISK_ACTIVE});
    }
    raid.diskCount = members.Count();
    return raid;
}

void sim::FreeRaids(_tag_raid_info_* raids)
{
    FreeChain(raids, [](_tag_raid_info_& raid) { FreeChain(raid.disks); });
}

int RAIDSystemGet(_tag_raid_for_system_* pair)
{
    KOVA_GATE(-1, pair);
    if (pair == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const auto machine = Read();
    *pair = {NewSystemRaid(*machine, false), NewSystemRaid(*machine, true)};
    return 0;
}

void RAIDSystemFree(_tag_raid_for_system_* pair)
{
    KOVA_GATE_SURE(void, pair);
    if (pair != nullptr) {
        FreeRaids(std::exchange(pair->root, nullptr));
        FreeRaids(std::exchange(pair->swap, nullptr));
    }
}

int RAIDDiskListSearch(const _tag_raid_disk_* members, const char* device, const _tag_raid_disk_** member)
{
    KOVA_GATE(-1, members, device, member);
    for (; members != nullptr && member != nullptr; members = members->next) {
        if (members->device == OrEmpty(device)) {
            *member = members;
            return 1;
        }
    }
    return 0;
}

int KOVASpaceDiskCheckSystemStatus(const char* device, const _tag_raid_for_system_* pair, int* state)
{
    KOVA_GATE(-1, device, pair, state);
    if (device == nullptr || pair == nullptr || state == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    int memberships = 0;
    *state = SYSTEM_PARTITION_NORMAL;
    for (const _tag_raid_info_* raid : {pair->root, pair->swap}) {
        for (const auto* member = raid != nullptr ? raid->disks : nullptr; member; member = member->next) {
            if (member->device == device) {
                ++memberships;
                *state = member->state == RAID_DISK_FAULTY ? SYSTEM_PARTITION_FAILED : *state;
            }
        }
    }
    return memberships;
}

int KOVARAIDResyncSpeedMinimize()
{
    KOVA_GATE(-1);
    return SetResyncMinimized(true);
}

int KOVARAIDResyncSpeedUpdate()
{
    KOVA_GATE(-1);
    return SetResyncMinimized(false);
}

int KOVARAIDStripeCacheTune()
{
    KOVA_GATE(-1);
    const auto machine = Read();
    const auto jobs = LiveJobs(*machine);
    const auto reshapes = [](const Job* job) {
        return job->pid != getpid() &&
               (job->task == BUILD_TASK_EXPAND_ADD_DISK || job->task == BUILD_TASK_MIGRATE);
    };
    return std::any_of(jobs.begin(), jobs.end(), reshapes) ? 1 : 0;
}
