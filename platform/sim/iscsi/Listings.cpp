// LUNs and targets as the user interface lists them.
#include "core/Gate.h"
#include "kova/manager/iSCSI.h"
#include "kova/manager/iSCSIUtil.h"
#include "sim/Names.h"
#include "sim/manager/Entries.h"

namespace KOVA::QRT::STORAGE_MANAGER {

bool iSCSI::DumpLuns(const Space& scope, Json::Value& out, bool includeSinks, bool includeBlockLuns) const
{
    KOVA_GATE(false, scope, out, includeSinks, includeBlockLuns);
    const sim::Entries entries;
    for (const sim::Lun& lun : entries.State().iscsi.luns) {
        if (lun.IsBlock() && !includeBlockLuns) {
            continue;
        }
        Json::Value& entry = out.append(entries.Activity(lun.name));
        entry["id"] = sim::ReferenceId(SPACE_REF_ISCSI_LUN, lun.name);
        entry["lid"] = lun.lid;
        entry["uuid"] = lun.uuid;
        entry["name"] = lun.name;
        entry["size"] = std::to_string(lun.size);
    }
    return true;
}

bool iSCSI::LoadTargets(Json::Value& out) const
{
    KOVA_GATE(false, out);
    const auto machine = sim::Read();
    for (const sim::Target& target : machine->iscsi.targets) {
        Json::Value& entry = out.append(Json::objectValue);
        entry["tid"] = target.tid;
        entry["name"] = target.name;
        entry["iqn"] = target.iqn;
        entry["enabled"] = target.enabled;
    }
    return true;
}

Json::Value iSCSIUtil::GetISNSJson()
{
    KOVA_GATE_SURE(Json::Value);
    const auto machine = sim::Read();
    Json::Value isns;
    isns["enabled"] = machine->iscsi.isnsEnabled;
    isns["address"] = machine->iscsi.isnsAddress;
    return isns;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
