// The snapshots of file LUNs, and their schedules.
#include "core/Gate.h"
#include "kova/manager/iSCSIUtil.h"
#include "sim/iscsi/Input.h"
#include "sim/iscsi/Rules.h"

#include <ctime>

using namespace platform;
using namespace sim;

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

constexpr size_t kMostSnapshots = 256;
constexpr uint64_t kHours = 24;
constexpr uint64_t kMinutes = 60;

LunSnapshot& SnapshotOf(Lun& lun, int sid)
{
    return Found(Find(lun.snapshots, &LunSnapshot::sid, sid), ISCSI_ERR_NO_SUCH_SNAPSHOT);
}

void Describe(const Input& input, LunSnapshot& snapshot)
{
    // The present value is the fallback for each field, so an absent parameter changes nothing.
    // That lets Take fill in defaults first and then use the same code as Edit.
    snapshot.name = input.Text("name", snapshot.name);
    snapshot.desc = input.Text("desc", snapshot.desc);
    snapshot.locked = input.Flag("lock", snapshot.locked);
}

void Take(const Input& input, Machine&, Lun& lun)
{
    RefuseUnless(lun.snapshots.size() < kMostSnapshots, ISCSI_ERR_TOO_MANY);
    // Numbered from a counter kept in the LUN, not from the list's length: after 1, 2 and 3,
    // deleting 3 still makes the next one 4.
    const int sid = ++lun.lastSid;
    lun.snapshots.push_back({sid, "snapshot-" + std::to_string(sid), "", std::time(nullptr), lun.size});
    Describe(input, lun.snapshots.back());
}

void Edit(const Input& input, Machine&, Lun& lun)
{
    Describe(input, SnapshotOf(lun, input.Id("sid")));
}

void Restore(const Input& input, Machine& machine, Lun& lun)
{
    // Restoring means placing the LUN again at the size it had, so it is refused when the volume
    // is gone or lacks the room. The location is copied because PlaceFileLun assigns to the field
    // it would otherwise alias.
    PlaceFileLun(machine, lun, std::string(lun.location), SnapshotOf(lun, input.Id("sid")).size);
}

void Delete(const Input& input, Machine&, Lun& lun)
{
    // "sids" wins over "sid" when both are given. One locked or unknown id refuses the whole
    // request, including the snapshots that earlier rounds erased.
    for (const int sid : input.Has("sids") ? input.Ids("sids") : std::vector{input.Id("sid")}) {
        RefuseUnless(!SnapshotOf(lun, sid).locked, ISCSI_ERR_LOCKED);
        std::erase_if(lun.snapshots, [&](const LunSnapshot& snapshot) { return snapshot.sid == sid; });
    }
}

} // namespace

int iSCSIUtil::SnapShot() const
{
    KOVA_GATE(ISCSI_ERR_UNKNOWN);
    static const std::map<std::string, void (*)(const Input&, Machine&, Lun&)> kModes = {
        {"take", Take}, {"edit", Edit}, {"restore", Restore}, {"delete", Delete}};
    const Input input(params_);
    // Cloning is kept out of the table because the modes there share one path: they run inside Try
    // on a file LUN already found to be idle.
    if (input.Text("mode") == "clone") {
        return CloneLun();
    }
    const auto mode = kModes.find(input.Text("mode"));
    Input::Expect(mode != kModes.end(), "mode");
    // "plid" takes precedence over "lid" when both are given.
    const int lid = input.Id(input.Has("plid") ? "plid" : "lid");
    return Try([&](Machine& machine) { mode->second(input, machine, IdleFileLun(machine, lid)); });
}

Json::Value iSCSIUtil::LoadSnapShot(int lid, bool details) const
{
    KOVA_GATE_THROWS(Json::Value, lid, details);
    // Held in a local for the whole loop, which walks references into this state.
    const auto machine = Read();
    Json::Value found;
    // Made an array at once, so a LUN without snapshots yields an empty list, not null.
    Json::Value& list = found["snapshots"] = Json::arrayValue;
    for (const LunSnapshot& snapshot : LunOf(*machine, lid).snapshots) {
        Json::Value& entry = list.append(Json::objectValue);
        entry["sid"] = snapshot.sid;
        if (details) {
            entry["name"] = snapshot.name;
            entry["desc"] = snapshot.desc;
            entry["time"] = snapshot.time;
            // Sent as text, because many JSON readers lose precision in integers above 2^53.
            entry["size"] = std::to_string(snapshot.size);
            entry["lock"] = snapshot.locked;
        }
    }
    return found;
}

void iSCSIUtil::SetSchedSnapTask() const
{
    KOVA_GATE_THROWS(void);
    const Input input(params_);
    // Built in full before Apply, so a time out of range is rejected before any state is touched.
    Json::Value task;
    task["general"]["enabled"] = input.Object("general").Flag("enabled", true);
    task["general"]["name"] = input.Object("general").Text("name");
    for (const auto& [key, limit] : {std::pair{"hour", kHours}, {"minute", kMinutes}}) {
        const uint64_t value = input.Object("schedule").Size(key, 0);
        // The limits are exclusive: hour 23 passes and 24 does not. An hour or minute left out
        // counts as 0.
        Input::Expect(value < limit, key);
        task["schedule"][key] = value;
    }
    Apply([&](Machine& machine) { IdleFileLun(machine, input.Id("lid")).snapshotTask = task; });
}

Json::Value iSCSIUtil::LoadSchedSnapTask(int lid) const
{
    KOVA_GATE_THROWS(Json::Value, lid);
    const auto machine = Read();
    const Json::Value& stored = LunOf(*machine, lid).snapshotTask;
    Json::Value task;
    task["lid"] = lid;
    for (const char* key : {"general", "schedule"}) {
        // A LUN without a stored schedule still gets both keys, each with an empty object.
        task[key] = stored.isNull() ? Json::objectValue : Member(stored, key);
    }
    return task;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
