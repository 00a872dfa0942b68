#include "kova/manager/Spare.h"

#include "core/Gate.h"
#include "sim/Jobs.h"
#include "sim/Spaces.h"
#include "sim/disk/Drives.h"

#include <unistd.h>

namespace KOVA::QRT::STORAGE_MANAGER {

bool Spare::DumpSpares(Json::Value& out)
{
    KOVA_GATE(false, out);
    const auto machine = sim::Read();
    for (const auto& name : machine->spares.disks) {
        Json::Value& entry = out.append(Json::objectValue);
        entry["id"] = name;
        entry["path"] = "/dev/" + name;
    }
    return true;
}

bool Spare::GetSpareConf(Json::Value& out)
{
    KOVA_GATE(false, out);
    const auto machine = sim::Read();
    out["cross_repair"] = machine->spares.crossRepair;
    out["disable_repair"] = machine->spares.disableRepair;
    return true;
}

bool Spare::SetSpares(const QLIBSZLIST* disks)
{
    KOVA_GATE(false, disks);
    const bool set = sim::Change([&](sim::Machine& machine) {
        machine.spares.disks.clear();
        const auto members = AsFreeMembers(machine, platform::Items(disks));
        if (!members) {
            return false;
        }
        for (const sim::ArrayMember& member : *members) {
            machine.spares.disks.push_back(member.disk);
        }
        return !IsPromised(machine, platform::Items(disks), getpid());
    });
    if (set) {
        sim::NoteClaimedChanges(platform::Items(disks), "Spare::SetSpares");
    }
    return set;
}

bool Spare::SetSpareConf(bool crossRepair, const Json::Value& disableRepair)
{
    KOVA_GATE(false, crossRepair, disableRepair);
    return sim::Change([&](sim::Machine& machine) {
        machine.spares.crossRepair = crossRepair;
        machine.spares.disableRepair = disableRepair;
        return true;
    });
}

} // namespace KOVA::QRT::STORAGE_MANAGER
