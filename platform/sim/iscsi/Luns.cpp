// The operations on LUNs.
#include "core/Files.h"
#include "core/Gate.h"
#include "core/Process.h"
#include "kova/feasibility.h"
#include "kova/manager/StorageUtil.h"
#include "kova/manager/iSCSIUtil.h"
#include "sim/Jobs.h"
#include "sim/Spaces.h"
#include "sim/iscsi/Input.h"
#include "sim/iscsi/Rules.h"

#include <unistd.h>

using namespace platform;
using sim::Input;
using sim::Lun;
using sim::Machine;

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

// Seconds of machine time.
constexpr int kConfigureTime = 1;
constexpr int kWriteTime = 3;

// Leaves room for the terminating null in a path buffer.
constexpr size_t kLongestPath = SPACE_PATH_SIZE - 1;

// Collects the reasons against an operation under check[name][level]. Soft reasons are looked at
// only when there is no hard one, so the returned code matches the one level that is filled in.
// The check must be null on entry, because anything in it counts as a reason found.
int CheckFeasibility(const Machine& machine, KOVA_FEASIBILITY_TYPE type, const std::string& name,
                     Json::Value& check, bool ignoreSoft)
{
    for (const auto& [level, code] :
         {std::pair{"hard", ISCSI_ERR_INFEASIBLE_HARD}, {"soft", ISCSI_ERR_INFEASIBLE_SOFT}}) {
        for (const sim::FeasibilityRule& rule : machine.feasibility) {
            // A rule without an argument holds for any name; otherwise it must name this LUN
            // exactly.
            if (rule.type == type && rule.level == level &&
                (rule.argument.empty() || rule.argument == name) &&
                !(ignoreSoft && code == ISCSI_ERR_INFEASIBLE_SOFT)) {
                check[name][level].append(rule.reason);
            }
        }
        if (!check.isNull()) {
            return code;
        }
    }
    return ISCSI_OK;
}

// Checks against the state as it is now, for a caller that only asks. ExpectFeasible repeats the
// check inside the change.
int CheckFeasibility(KOVA_FEASIBILITY_TYPE type, const std::string& name, Json::Value& check, bool ignoreSoft)
{
    return CheckFeasibility(*sim::Read(), type, name, check, ignoreSoft);
}

// A caller that checked a change before it asks for it names what it checked, and the checks are made again
// in the step that makes the change: meanwhile the LUN may have gone and another have been given its lid, a
// target another's tid, and reasons may have come against it.

void ExpectTheLun(const Input& input, const Lun& lun)
{
    if (input.Has("uuid")) {
        // A uuid that can't be read as text is unequal to the LUN's and refuses the change just as
        // a wrong one does.
        sim::RefuseUnless(AsText(input.Raw("uuid")) == lun.uuid, ISCSI_ERR_NO_SUCH_LUN);
    }
}

void ExpectTheTargets(const Input& input, const Machine& machine, const std::vector<int>& tids)
{
    if (!input.Has("target_iqns")) {
        return;
    }
    // The expected iqns are keyed by tid as text, so target 3 is looked up under "3". Each
    // requested target must have its entry, since a missing one doesn't match.
    for (const int tid : tids) {
        const auto expected = AsText(Member(input.Raw("target_iqns"), std::to_string(tid).c_str()));
        sim::RefuseUnless(expected == sim::TargetOf(machine, tid).iqn, ISCSI_ERR_NO_SUCH_TARGET);
    }
}

void ExpectFeasible(const Input& input, const Machine& machine, KOVA_FEASIBILITY_TYPE type,
                    const std::string& name)
{
    Json::Value reasons;
    // Soft reasons are ignored and the reasons found are dropped, so the caller gets only the
    // code. Without the flag nothing is checked here.
    sim::RefuseUnless(!input.Flag("check_hard_feasibility") ||
                          CheckFeasibility(machine, type, name, reasons, true) == ISCSI_OK,
                      ISCSI_ERR_INFEASIBLE_HARD);
}

// The LUN's present values serve as defaults, so an update keeps the options it doesn't mention.
void ReadOptions(const Input& input, Lun& lun)
{
    lun.thin = input.Flag("thin_provision", lun.thin);
    lun.extentBased = input.Flag("extent_based", lun.extentBased);
    lun.extentSize = input.Size("extent_size", lun.extentSize);
}

std::string ReadLocation(const Input& input, const std::string& absent)
{
    // With an empty default the location is read even when it is missing, which is how CreateLun
    // makes it a required parameter.
    return input.Has("location") || absent.empty() ? input.Name("location", "/", kLongestPath) : absent;
}

std::optional<std::string> VolumeUuid(const Input& input)
{
    return input.Has("location_uuid") ? std::optional(AsText(input.Raw("location_uuid"))) : std::nullopt;
}

/// A thick LUN is out of service until it has been written through; one whose writer dies stays so.
void SetWritten(const Lun& written, bool done)
{
    sim::Change([&](Machine& machine) {
        Lun* lun = Find(machine.iscsi.luns, &Lun::lid, written.lid);
        // The writer holds a copy from when the LUN was made. Its lid may belong to another LUN by
        // now, and the uuid keeps that one from being marked.
        if (lun != nullptr && lun->uuid == written.uuid) {
            lun->ready = done;
        }
        return lun != nullptr;
    });
}

/// The work of the process that writes a thick LUN. It closes `starting` once the overview shows it.
void Write(const Lun& lun, int newTarget, Descriptor starting)
{
    iSCSIUtil util(Json::nullValue);
    // Only a target made together with the LUN gets a task of its own; 0 means there is none.
    PXM::Task* task = newTarget != 0 ? util.CreateTargetTask(newTarget) : nullptr;
    if (task != nullptr) {
        task->setProperty("tid", newTarget);
        task->setProperty("lid", lun.lid);
    }
    constexpr auto kConfigured = static_cast<_space_building_step_>(ISCSI_LUN_PHASE_CONFIGURED);
    StorageUtil().ProgressBegin(BUILD_TASK_CREATE, kConfigured, SPACE_REF_ISCSI_LUN, lun.name, nullptr, 0, "",
                                "", nullptr);
    // Closing this end of the pipe lets the waiting parent go on. It has to follow ProgressBegin,
    // or the caller could return before the creation is visible.
    starting = Descriptor();
    // If either step stops early the LUN stays out of service, but the task below is finished all
    // the same.
    if (sim::Work(kConfigured, kConfigureTime) && sim::Work(BUILD_STEP_POST_CREATE, kWriteTime)) {
        SetWritten(lun, true);
    }
    if (task != nullptr) {
        task->finish(true);
    }
}

// Forks a process that writes a thick LUN and waits only until its progress can be seen. The pipe
// carries no message: the parent reads to its end, which comes when the child closes its end or
// dies.
void WriteInBackground(const Lun& lun, int newTarget)
{
    int ends[2] = {};
    // A thin LUN has nothing to write, and with a write time of zero there is nothing to wait for.
    // In these cases, and when no pipe can be had, the LUN keeps the state it was created with.
    if (lun.thin || ScaledMilliseconds(kWriteTime) == 0 || pipe(ends) != 0) {
        return;
    }
    const Descriptor started(ends[0]);
    // Out of service before its writer starts, so that one killed at once leaves it so as well.
    SetWritten(lun, false);
    Descriptor starting(ends[1]);
    const pid_t writer = ForkBackground();
    if (writer == 0) {
        try {
            Write(lun, newTarget, std::move(starting));
        } catch (const std::exception&) {
            // The child must end here on both paths. Returning would let it carry on with the
            // caller's work as a second copy.
            _exit(EXIT_FAILURE);
        }
        _exit(EXIT_SUCCESS);
    }
    // Without a writer nobody would mark the LUN ready later, so it goes back into service at
    // once.
    if (writer < 0) {
        SetWritten(lun, true);
        return;
    }
    // The parent has to close its own copy of the write end first; while that is open, the read
    // below never reaches the end of the pipe.
    starting = Descriptor();
    ReadAll(started.Get());
}

/// A block LUN can grow only as its space does; a pool's child takes what it needs from the pool.
void GrowBlockLun(Machine& machine, Lun& lun, uint64_t size)
{
    sim::Space& space = sim::Found(FindSpace(machine, lun.name), ISCSI_ERR_NO_ROOM);
    // A LUN with a cache on it can't grow, so the cache has to be removed first.
    sim::RefuseUnless(Find(machine.caches, &sim::Cache::target, lun.name) == nullptr, ISCSI_ERR_BUSY);
    const sim::Space& host = HostOf(machine, space);
    // Taking the smaller value keeps the unsigned subtraction from wrapping round when more is
    // used than the host holds.
    const uint64_t room = host.size - std::min(host.size, UsedOf(machine, host));
    // The space's present size counts as available too. With a host of 100 GB, 70 GB of it used,
    // and a space of 20 GB, the LUN can grow to 50 GB.
    sim::RefuseUnless(size <= space.size + room, ISCSI_ERR_NO_ROOM);
    // A space may already be larger than its LUN. The LUN then grows within it, and the space
    // doesn't shrink.
    space.size = std::max(space.size, size);
    lun.size = size;
}

} // namespace

void iSCSIUtil::SetEnableLog(bool enable)
{
    KOVA_GATE_SURE(void, enable);
    logEnabled_ = enable;
}

_tag_iscsi_lun_ iSCSIUtil::GetLun(int lid) const
{
    KOVA_GATE(_tag_iscsi_lun_{}, lid);
    const auto machine = sim::Read();
    const Lun* lun = Find(machine->iscsi.luns, &Lun::lid, lid);
    // An unknown lid gives a blank record, so callers have to look at its contents to tell.
    return lun != nullptr ? RecordOf(*machine, *lun) : _tag_iscsi_lun_{};
}

bool iSCSIUtil::RemoveLun(int lid) const
{
    KOVA_GATE(false, lid);
    return sim::Try([&](Machine& machine) { DeleteLun(machine, LunOf(machine, lid)); }) == ISCSI_OK;
}

// Shows the LUNs as being deleted by adding a removal job for each under this process's pid. Lids
// that match no LUN are passed over, and the result doesn't depend on them.
bool iSCSIUtil::RemoveLunWriteProgress(const Json::Value& lids) const
{
    KOVA_GATE(false, lids);
    return sim::Change([&](Machine& machine) {
        SignIn();
        for (const Lun& lun : machine.iscsi.luns) {
            if (sim::Contains(lids, lun.lid)) {
                machine.jobs.push_back({getpid(), lun.lid, BUILD_TASK_DELETE, BUILD_STEP_REMOVE, 0,
                                        SPACE_REF_ISCSI_LUN, lun.name, "", std::to_string(lun.lid)});
            }
        }
        return true;
    });
}

int iSCSIUtil::CreateLunFeasibilityCheck(Json::Value& check, bool ignoreSoft) const
{
    KOVA_GATE(-1, check, ignoreSoft);
    return CheckFeasibility(FEAS_LUN_CREATE, Input(params_).Object("iscsi_lun").LunName("name"), check,
                            ignoreSoft);
}

int iSCSIUtil::CloneLunFeasibilityCheck(Json::Value& check, bool ignoreSoft) const
{
    KOVA_GATE(-1, check, ignoreSoft);
    // Rules for cloning are matched against the name of the parent, not that of the clone.
    return CheckFeasibility(FEAS_LUN_CLONE, GetLun(Input(params_).Object("parent_lun").Id("lid")).name, check,
                            ignoreSoft);
}

int iSCSIUtil::UpdateLunFeasibilityCheck(Json::Value& check, bool ignoreSoft) const
{
    KOVA_GATE(-1, check, ignoreSoft);
    return CheckFeasibility(FEAS_LUN_UPDATE, GetLun(Input(params_).Id("lid")).name, check, ignoreSoft);
}

// Makes a file LUN, mapped to existing targets and, if asked, to a new one. Most parameters are
// read before the change, and the caller's earlier checks are repeated inside it before the LUN is
// added. Writing starts only after the change has succeeded.
int iSCSIUtil::CreateLun() const
{
    KOVA_GATE(ISCSI_ERR_UNKNOWN);
    const Input input(params_);
    const Input wanted = input.Object("iscsi_lun");
    const std::string name = wanted.LunName("name");
    const std::string location = ReadLocation(wanted, "");
    const uint64_t size = wanted.Size("size");
    Input::Expect(size > 0, "size");
    Lun made;
    int newTarget = 0;
    const int result = sim::Try([&](Machine& machine) {
        ExpectFeasible(input, machine, FEAS_LUN_CREATE, name);
        ExpectTheTargets(input, machine, input.Ids("mapped_targets"));
        Lun& lun = AddLun(machine, name);
        ReadOptions(wanted, lun);
        PlaceFileLun(machine, lun, location, size, VolumeUuid(wanted));
        MapLun(machine, lun, input.Ids("mapped_targets"));
        if (input.Flag("create_target")) {
            // The tid goes into the LUN's own list, which is where mappings are kept, and on to
            // the writer for its task.
            newTarget = lun.targets.emplace_back(AddTarget(machine).tid);
        }
        // A copy is taken, because the writer works after the change is over and a reference into
        // the machine would no longer do.
        made = lun;
    });
    if (result == ISCSI_OK) {
        WriteInBackground(made, newTarget);
    }
    return result;
}

int iSCSIUtil::CloneLun() const
{
    KOVA_GATE(ISCSI_ERR_UNKNOWN);
    const Input wanted = Input(params_).Object("iscsi_lun");
    const Input source = Input(params_).Object("parent_lun");
    const std::string name = wanted.LunName("name");
    Lun made;
    const int result = sim::Try([&](Machine& machine) {
        // A copy of the parent, so that setting its size below leaves the real one alone, and
        // AddLun can't disturb it by growing the list.
        Lun parent = IdleFileLun(machine, source.Id("lid"));
        ExpectTheLun(source, parent);
        ExpectFeasible(Input(params_), machine, FEAS_LUN_CLONE, parent.name);
        if (source.Has("sid")) {
            const auto* snapshot = Find(parent.snapshots, &sim::LunSnapshot::sid, source.Id("sid"));
            // A clone of a snapshot takes the size that the LUN had in it, which may differ from
            // its present size.
            parent.size = sim::Found(snapshot, ISCSI_ERR_NO_SUCH_SNAPSHOT).size;
        }
        Lun& lun = AddLun(machine, name);
        lun.thin = parent.thin;
        lun.extentBased = parent.extentBased;
        lun.extentSize = parent.extentSize;
        // Without a location of its own the clone is placed beside its parent.
        PlaceFileLun(machine, lun, ReadLocation(wanted, parent.location), parent.size, VolumeUuid(wanted));
        made = lun;
    });
    if (result == ISCSI_OK) {
        // Cloning makes no new target, hence the 0.
        WriteInBackground(made, 0);
    }
    return result;
}

// Applies the given parameters to a LUN in one change and leaves the others as they are. There is
// no result code: a refusal raised in the change isn't caught here, and out is filled in only
// after it.
void iSCSIUtil::UpdateLun(Json::Value& out) const
{
    KOVA_GATE_THROWS(void, out);
    const Input input(params_);
    const int lid = input.Id("lid");
    uint64_t size = 0;
    sim::Apply([&](Machine& machine) {
        Lun& lun = LunOf(machine, lid);
        ExpectTheLun(input, lun);
        ExpectFeasible(input, machine, FEAS_LUN_UPDATE, lun.name);
        RefuseIfBusy(machine, lun);
        ReadOptions(input, lun);
        size = input.Size("size", lun.size);
        // A LUN can't be made smaller. Without a size parameter the present size is used, which
        // passes.
        Input::Expect(size >= lun.size, "size");
        // Sending the present name again isn't a rename, so a block LUN, which can't be renamed,
        // accepts a request that repeats it.
        if (input.Has("name") && input.Raw("name") != lun.name) {
            const std::string name = input.LunName("name");
            sim::RefuseUnless(!lun.IsBlock(), ISCSI_ERR_NOT_A_FILE_LUN);
            // The new name has to be claimed while the LUN still bears its old one; the claim
            // would otherwise meet the LUN itself.
            ClaimLunName(machine, name);
            lun.name = name;
        }
        if (!lun.IsBlock()) {
            // A block LUN whose size stays the same skips GrowBlockLun, so a cache on it doesn't
            // stand in the way of other changes.
            PlaceFileLun(machine, lun, ReadLocation(input, lun.location), size, VolumeUuid(input));
        } else if (size > lun.size) {
            GrowBlockLun(machine, lun, size);
        }
        // The list replaces the old mappings: an empty one unmaps the LUN from all targets, while
        // a missing one leaves them alone.
        if (input.Has("mapped_targets")) {
            ExpectTheTargets(input, machine, input.Ids("mapped_targets"));
            lun.targets.clear();
            MapLun(machine, lun, input.Ids("mapped_targets"));
        }
    });
    out["lid"] = lid;
    // The size is text, as in DumpLuns, and is the present one when none was asked for.
    out["size"] = std::to_string(size);
}

Json::Value iSCSIUtil::ConvertErrCodeToRespErrInfo(int code)
{
    KOVA_GATE_SURE(Json::Value, code);
    Json::Value info;
    info["code"] = code;
    info["desc"] = KOVAiSCSIStrError(code);
    return info;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
