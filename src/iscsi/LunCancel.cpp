// Cancelling the creation of a LUN, and of the target that was being made for it.
#include "common/Params.h"
#include "common/ProcessHandle.h"
#include "iscsi/NewBlockLun.h"
#include "iscsi/iscsihandler.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

constexpr int kNoId = -1;

/// The status that the LUN list gives only to a LUN that a creation has left out of service. Those that other
/// work or lost disks give a LUN that was made say nothing of its creation.
constexpr const char* kUnfinishedStatus = "unavailable";

/// Runs the work on each task that a creation recorded for the LUN. The tasks live as long as the manager.
void ForEachCreationTask(PXM::TaskMgr& manager, int lid, const std::function<void(PXM::Task&)>& work)
{
    for (const auto& id : manager.getAllTaskId()) {
        PXM::Task* task = iSCSIUtil::IsTargetTaskID(id) ? manager.getTask(id) : nullptr;
        if (task != nullptr && task->getIntProperty("lid", kNoId) == lid) {
            work(*task);
        }
    }
}

/// The LUN's entry in the LUN list; null when the list cannot be read or leaves the LUN out. A LUN that has
/// been given its name and id since is another.
Json::Value Listed(const _tag_iscsi_lun_& lun)
{
    Json::Value luns(Json::arrayValue);
    if (!iSCSI().DumpLuns(Space(), luns, true)) {
        LogError("Failed to list luns.");
        return Json::nullValue;
    }
    const auto entry = std::find_if(luns.begin(), luns.end(), [&](const Json::Value& listed) {
        return IntMember(listed, "lid") == lun.lid && StringMember(listed, "name") == lun.name &&
               StringMember(listed, "uuid").value_or("") == lun.uuid;
    });
    return entry != luns.end() ? *entry : Json::nullValue;
}

/// Whether the LUN's creation was left unfinished: the LUN list shows it out of service, which only a
/// creation that never put it into service leaves it. A list that shows nothing shows no such thing. A task
/// of its creation's is no such sign: a creation that dies, or fails to finish its task, once the LUN is in
/// service leaves the task behind, and the LUN is the user's all the same.
bool IsLeftUnfinished(const Json::Value& listed)
{
    return StringMember(listed, "status") == kUnfinishedStatus;
}

/// Whether the LUN that the record was read from is still there: while it is, no other LUN has its id.
bool StillStands(const _tag_iscsi_lun_& lun)
{
    IscsiConfig config;
    return iSCSI().GetLunConf(lun.name, config) && config.luns != nullptr && config.luns->lid == lun.lid &&
           std::string_view(config.luns->uuid) == lun.uuid;
}

/// Finishes the tasks that the creation of a LUN in service left behind, as its end does: each names a target
/// that serves the LUN, and stays. A creation still at its closing steps, which no longer shows on the space,
/// finds its task finished already, and ends as it would.
void FinishCreationTasks(const _tag_iscsi_lun_& lun, const Json::Value& listed)
{
    const Json::Value& served = Member(listed, "mapped_targets");
    if (!served.isArray()) {
        return;
    }
    PXM::TaskMgr manager("@system");
    std::vector<PXM::Task*> left;
    ForEachCreationTask(manager, lun.lid, [&](PXM::Task& task) {
        const int tid = task.getIntProperty("tid", kNoId);
        if (std::any_of(served.begin(), served.end(),
                        [&](const Json::Value& target) { return target.isInt() && target.asInt() == tid; })) {
            left.push_back(&task);
        }
    });
    // Without the LUN the tasks of its id may be another LUN's.
    if (StillStands(lun)) {
        std::for_each(left.begin(), left.end(), [](PXM::Task* task) { task->finish(true); });
    }
}

/// The tasks that the creations of a LUN recorded, and the targets that they name, read while the LUN still
/// holds its id. Once it has gone, the id may be given to another LUN, whose creation's task names it too:
/// only what was read here is acted on after.
class CreationTargets {
public:
    explicit CreationTargets(const _tag_iscsi_lun_& lun)
    {
        ForEachCreationTask(manager_, lun.lid, [&](PXM::Task& task) {
            const int tid = task.getIntProperty("tid", kNoId);
            if (tid == kNoId) {
                return;
            }
            IscsiConfig config;
            const bool found = iSCSI().GetTargetConf(tid, config) && config.targets != nullptr;
            // The task manager drops a task once its target's id is given out again, so a task that is still
            // there after the target was read vouches that the target is the one it names. One that has gone
            // was finished by whoever took its target away.
            if (task.getIntProperty("tid", kNoId) == tid) {
                recorded_.push_back({&task, found ? std::optional(*config.targets) : std::nullopt});
            }
        });
        // In the same way the LUN vouches for the tasks of its id; without it they may be another LUN's.
        if (!StillStands(lun)) {
            recorded_.clear();
        }
    }

    /// Removes the targets, and finishes their tasks also where a target was not found. False when a target
    /// stays: the cancel must not be told as done while the target that it was to take away is still there.
    /// Its task stays too, by which the next cancel finds it.
    bool CancelTarget()
    {
        bool removed = true;
        for (const auto& [task, target] : recorded_) {
            if (target && !RemoveTarget(&*target, __func__)) {
                removed = false;
                continue;
            }
            task->finish(true);
        }
        return removed;
    }

private:
    struct Recorded {
        PXM::Task* task;
        std::optional<_tag_iscsi_target_> target;
    };

    PXM::TaskMgr manager_{"@system"};
    std::vector<Recorded> recorded_;
};

bool RefuseToCancel(const _tag_iscsi_lun_& lun)
{
    LogError("[INFO] user failed to cancel [%s] creation", lun.name);
    return false;
}

/// For a cancel whose LUN has gone since the request, or whose name another LUN has been given: that one is
/// not touched.
bool RefuseAnother(const _tag_iscsi_lun_& lun)
{
    LogError("Lun [%s] is another since the request, or has gone", lun.name);
    return false;
}

/// Removes the targets that the creation made, before the LUN: a cancel that is killed on the way leaves the
/// LUN, through which its retry finds what is left.
bool TakeTargetsFirst(const _tag_iscsi_lun_& lun)
{
    CreationTargets targets(lun);
    if (!targets.CancelTarget()) {
        LogError("Failed to remove target for lun [%s]", lun.name);
        return false;
    }
    return true;
}

bool CancelByName(const std::string& name)
{
    LogError("[INFO] user cancel [%s] creation", name.c_str());
    IscsiConfig config;
    if (!iSCSI().GetLunConf(name, config)) {
        LogError("Failed to get iSCSI Lun:%s", name.c_str());
        return false;
    }
    const _tag_iscsi_lun_* lun = config.luns;
    if (lun == nullptr) {
        LogError("Failed to find Lun of name:%s", name.c_str());
        return false;
    }
    if ((lun->type == ISCSI_LUN_TYPE_BLOCK && !iSCSILunHandler::CancelBlockLunCreate(lun)) ||
        (lun->IsFile() && !iSCSILunHandler::CancelFileLunCreate(lun))) {
        return false;
    }
    LogError("[INFO] success to cancel [%s] creation", name.c_str());
    return true;
}

/// Removes a file LUN, or only its configuration while it is no more than that.
bool RemoveFileLun(const _tag_iscsi_lun_& lun, int phase, const char* method)
{
    if (phase == ISCSI_LUN_PHASE_CONFIGURED) {
        if (const int code = KOVAiSCSILunConfRemove(&lun); code != ISCSI_OK) {
            LogIscsiError(method, code, "KOVAiSCSILunConfRemove(%p) failed, err=%s", &lun);
            LogError(
                "Failed to remove configuration of lid: %d, lun_name = %s\n lun_object still exists path:%s",
                lun.lid, lun.name, lun.spacePath);
            return false;
        }
    } else if (const int code = KOVAiSCSILunDelete(&lun); code != ISCSI_OK) {
        LogIscsiError(method, code, "KOVAiSCSILunDelete(%p) failed, err=%s", &lun);
        LogError("Failed to remove lun [%s]", lun.name);
        return false;
    }
    return true;
}

} // namespace

bool iSCSILunHandler::CancelLunCreate(const char* id, Json::Value&)
{
    std::string name;
    const bool valid = StorageUtil::ValidSpacePath(id, name);
    if (valid) {
        actionLog_.CancelCreate(Started(), name, SPACE_REF_ISCSI_LUN);
    } else {
        LogError("bad parameters");
    }
    const bool cancelled = valid && CancelByName(name);
    actionLog_.CancelCreate(Finished(cancelled), name, SPACE_REF_ISCSI_LUN);
    return cancelled;
}

bool iSCSILunHandler::CancelBlockLunCreate(const _tag_iscsi_lun_* lun)
{
    if (lun == nullptr) {
        return false;
    }
    // Only the creation of the LUN that the request found is stopped, not that of one given its name since.
    Space space(SPACE_REF_ISCSI_LUN, lun->name);
    const bool stopped = space.Cancel(*lun);
    if (!stopped) {
        // No creation of the LUN was left to stop: one was killed, or it has ended since the request came.
        // Only now is it looked at, after the cancel, so that work that ends meanwhile, the creation's
        // included, cannot make a LUN that was made look unfinished. Work of any kind on the space keeps it.
        if (!StillStands(*lun)) {
            return RefuseAnother(*lun);
        }
        if (space.IsActing()) {
            return RefuseToCancel(*lun);
        }
        if (const Json::Value listed = Listed(*lun); !IsLeftUnfinished(listed)) {
            FinishCreationTasks(*lun, listed);
            return RefuseToCancel(*lun);
        }
    }
    if (!TakeTargetsFirst(*lun)) {
        return false;
    }
    const iSCSI library;
    // The library removes only the LUN that the record was read from.
    if (!stopped && !library.RemoveLun(*lun) && !StillStands(*lun)) {
        return RefuseAnother(*lun);
    }
    library.RemoveBlockLunConf(*lun);
    return true;
}

bool iSCSILunHandler::IsLeftByItsCreation(const _tag_iscsi_lun_& lun)
{
    // Work on the space, the creation's own included, keeps what the creation made.
    return lun.type == ISCSI_LUN_TYPE_BLOCK && !Space(SPACE_REF_ISCSI_LUN, lun.name).IsActing() &&
           IsLeftUnfinished(Listed(lun));
}

bool iSCSILunHandler::TakeCreationTargets(const _tag_iscsi_lun_& lun)
{
    return TakeTargetsFirst(lun);
}

bool iSCSILunHandler::CancelFileLunCreate(const _tag_iscsi_lun_* lun)
{
    if (lun == nullptr) {
        return false;
    }
    bool cancelled = true;
    _tag_iscsi_lun_progress_ progress{};
    // The library's word that the LUN is being written holds once its writer is stopped, or when it names
    // none. It is the word of the LUN that the record was read from: the process that it names writes that
    // LUN, and none that has been given its name since.
    bool stopped = KOVAiSCSILunProgressGet(lun, &progress) > 0;
    if (stopped && progress.pid > 1) {
        // An id is given out again once its process has gone: the writer is killed through a handle opened
        // before the record is seen to name it still, and a writer that has ended meanwhile is killed by
        // none.
        const KOVA::ProcessHandle writer(progress.pid);
        _tag_iscsi_lun_progress_ again{};
        const bool named =
            writer.Opened() && KOVAiSCSILunProgressGet(lun, &again) > 0 && again.pid == progress.pid;
        const int killed = named ? writer.Kill() : 0;
        if (killed < 0) {
            LogError("failed to kill pid: %d for [%s], errno=%m", progress.pid, lun->name);
            cancelled = false;
        }
        stopped = killed > 0;
    }
    if (!stopped && !StillStands(*lun)) {
        return RefuseAnother(*lun);
    }
    // A writer that was not there to be stopped has ended, well or not: only what shows unfinished goes.
    if (!stopped && !IsLeftUnfinished(Listed(*lun))) {
        return RefuseToCancel(*lun);
    }
    if (!TakeTargetsFirst(*lun)) {
        return false;
    }
    return RemoveFileLun(*lun, progress.phase, __func__) && cancelled;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
