#include "kova/manager/SysRaid.h"

#include "core/Error.h"
#include "core/Gate.h"
#include "sim/Disks.h"
#include "sim/disk/Drives.h"
#include "sim/manager/Params.h"
#include "sim/manager/Scope.h"

using namespace platform;
using sim::Machine;

namespace {

constexpr int kCopyTime = 5; // seconds of machine time

bool IsHealthyMember(const sim::Disk& disk)
{
    return disk.system == "member";
}

bool HasFailed(const sim::Disk& disk)
{
    return disk.system == "failed" || disk.system == "swap_failed";
}

/// Copies the system to the failed members among the chosen disks. That takes a good copy to read from.
bool Repair(Machine& machine, const std::function<bool(const sim::Disk&)>& isChosen)
{
    const auto hasSystem = [](const sim::Disk& disk) {
        return IsHealthyMember(disk) || disk.system == "swap_failed";
    };
    if (std::none_of(machine.disks.begin(), machine.disks.end(), hasSystem)) {
        return false;
    }
    for (sim::Disk& disk : machine.disks) {
        if (HasFailed(disk) && isChosen(disk)) {
            disk.system = "member";
            machine.raid.systemSync = sim::Timed::Lasting(kCopyTime);
        }
    }
    return true;
}

} // namespace

int KOVAStgCoreSpaceSystemRaidRepair()
{
    KOVA_GATE(-1);
    const auto repairAll = [](Machine& machine) {
        return Repair(machine, [](const sim::Disk&) { return true; });
    };
    return sim::Change(repairAll) ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

namespace KOVA::QRT::STORAGE_MANAGER {

bool Space::RepairSystemPartition()
{
    KOVA_GATE(false);
    return sim::Change([&](Machine& machine) {
        const sim::Space* host = SpaceScope::FindHost(machine, *this);
        return host != nullptr &&
               ::Repair(machine, [&](const sim::Disk& disk) { return SpaceOnDisk(machine, disk) == host; });
    });
}

bool SysRaid::IsInSync()
{
    KOVA_GATE_SURE(bool);
    return sim::Read()->raid.systemSync.Running();
}

bool SysRaid::DumpSystemRaid(Json::Value& out)
{
    KOVA_GATE(false, out);
    const auto machine = sim::Read();
    Json::Value& members = out["disk_id"] = Json::arrayValue;
    Json::Value& failed = out["failed_disks"] = Json::arrayValue;
    for (const sim::Disk& disk : machine->disks) {
        if (disk.system != "none") {
            members.append(disk.name);
        }
        if (HasFailed(disk)) {
            failed.append(disk.name);
        }
    }
    const char* readable = failed.empty() ? "normal" : "degraded";
    // Without a member there is no system RAID, which is not one that has crashed.
    const char* kept = failed.size() == members.size() ? "crashed" : readable;
    out["status"] = members.empty() ? "none" : kept;
    out["is_syncing"] = machine->raid.systemSync.Running();
    return true;
}

bool SysRaid::ApplySystemRaid(const Json::Value& params)
{
    KOVA_GATE(false, params);
    const Json::Value& ids = Member(params, "disk_id");
    platform::Texts changed;
    const bool applied = ids.isNull() || sim::Change([&](Machine& machine) {
                             changed.clear();
                             const auto devices = ReadDevices(machine, ids);
                             if (!devices) {
                                 return false;
                             }
                             bool keepsACopy = false;
                             for (sim::Disk& disk : machine.disks) {
                                 const bool wanted = sim::Contains(*devices, disk.Device());
                                 keepsACopy = keepsACopy || (wanted && IsHealthyMember(disk));
                                 if (wanted == (disk.system != "none")) {
                                     continue;
                                 }
                                 if (wanted ? !CanHoldSystem(disk) || disk.deactivated || IsKept(disk)
                                            : SpaceOnDisk(machine, disk) != nullptr) {
                                     return false;
                                 }
                                 disk.system = wanted ? "member" : "none";
                                 changed.push_back(disk.Device());
                                 machine.raid.systemSync =
                                     wanted ? sim::Timed::Lasting(kCopyTime) : machine.raid.systemSync;
                             }
                             return keepsACopy;
                         });
    if (applied) {
        sim::NoteClaimedChanges(changed, "SysRaid::ApplySystemRaid");
    }
    return applied;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
