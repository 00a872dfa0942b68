#include "kova/manager/Spare.h"

#include "core/Gate.h"
#include "sim/model/Machine.h"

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

} // namespace KOVA::QRT::STORAGE_MANAGER
