// LUNs and targets as the user interface lists them.
#include "core/Gate.h"
#include "kova/manager/iSCSI.h"
#include "kova/manager/iSCSIUtil.h"
#include "sim/Names.h"
#include "sim/manager/Entries.h"
#include "sim/model/Codec.h"

namespace KOVA::QRT::STORAGE_MANAGER {

bool iSCSI::DumpLuns(const Space& scope, Json::Value& out, bool includeSinks, bool includeBlockLuns) const
{
    KOVA_GATE(false, scope, out, includeSinks, includeBlockLuns);
    const sim::Entries entries;
    for (const sim::Lun& lun : entries.State().iscsi.luns) {
        // The two filters are independent: a block LUN that is also a sink is listed only when
        // both flags are set.
        if ((lun.IsBlock() && !includeBlockLuns) || (lun.sink && !includeSinks)) {
            continue;
        }
        // Activity supplies the first members of the entry, among them is_actioning, which is read
        // again below. The LUN's own members are then added on top.
        Json::Value& entry = out.append(entries.Activity(lun.name));
        entry["id"] = sim::ReferenceId(SPACE_REF_ISCSI_LUN, lun.name);
        entry["lid"] = lun.lid;
        entry["uuid"] = lun.uuid;
        entry["name"] = lun.name;
        // Sent as text, because a reader that keeps numbers as doubles loses exactness above 2^53.
        // Input::Size takes such text back.
        entry["size"] = std::to_string(lun.size);
        entry["device_type"] = lun.IsBlock() ? "block" : "file";
        entry["location"] = lun.location;
        entry["thin_provision"] = lun.thin;
        entry["extent_based"] = lun.extentBased;
        entry["extent_size"] = std::to_string(lun.extentSize);
        entry["mapped_targets"] = platform::JsonArray(lun.targets);
        // The pool is that of the space bearing the LUN's name; without such a space the member is
        // left out.
        if (const sim::Space* space = FindSpace(entries.State(), lun.name)) {
            entry["pool_path"] = HostOf(entries.State(), *space).id;
        }
        // A LUN that isn't ready while a job works on it keeps the status that the job gives it.
        // Without a job nothing is bringing it into service, as after the death of the process
        // that was writing it.
        if (!lun.ready && !entry["is_actioning"].asBool()) {
            entry["status"] = "unavailable";
        }
    }
    return true;
}

// CHAP counts as on when a user name is set. The user names are listed, but no password goes out.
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
        entry["hdr_chksum"] = target.headerChecksum;
        entry["data_chksum"] = target.dataChecksum;
        entry["multi_sessions"] = target.multiSessions;
        entry["recv_seg_bytes"] = target.receiveSegment;
        entry["send_seg_bytes"] = target.sendSegment;
        entry["chap"] = !target.chapUser.empty();
        entry["username"] = target.chapUser;
        entry["mutual_chap"] = !target.mutualChapUser.empty();
        entry["mutual_username"] = target.mutualChapUser;
        entry["masking"] = sim::Encode(target.masking);
        // Starts as an empty array, so that a target without LUNs lists [] and not null.
        Json::Value& mapped = entry["mapped_luns"] = Json::arrayValue;
        for (const sim::Lun& lun : machine->iscsi.luns) {
            // Mappings are stored with the LUNs, so each target searches the LUNs for its own tid.
            if (sim::Contains(lun.targets, target.tid)) {
                mapped.append(lun.lid);
            }
        }
    }
    return true;
}

// Fills two flat lists of the same shape. A LUN with two backup tasks appears once in luns and
// twice in tasks, where the name is the task's and the lid is still the LUN's. LUNs without tasks
// are left out of both.
void iSCSIUtil::LoadTaskLuns(Json::Value& luns, Json::Value& tasks) const
{
    KOVA_GATE_SURE(void, luns, tasks);
    const auto machine = sim::Read();
    const auto add = [](Json::Value& list, int lid, const std::string& name) {
        Json::Value& entry = list.append(Json::objectValue);
        entry["lid"] = lid;
        entry["name"] = name;
    };
    for (const sim::Lun& lun : machine->iscsi.luns) {
        if (!lun.backupTasks.empty()) {
            add(luns, lun.lid, lun.name);
        }
        for (const auto& task : lun.backupTasks) {
            add(tasks, lun.lid, task);
        }
    }
}

Json::Value iSCSIUtil::LoadPlugin() const
{
    KOVA_GATE_SURE(Json::Value);
    Json::Value found;
    // The machine state that Read returns lives until the end of this statement, long enough for
    // the array to be built from it.
    found["plugins"] = platform::JsonArray(sim::Read()->iscsi.plugins);
    return found;
}

Json::Value iSCSIUtil::GetISNSJson()
{
    KOVA_GATE_SURE(Json::Value);
    // One reading serves both members, so the switch and the address belong to the same moment.
    const auto machine = sim::Read();
    Json::Value isns;
    isns["enabled"] = machine->iscsi.isnsEnabled;
    isns["address"] = machine->iscsi.isnsAddress;
    return isns;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
