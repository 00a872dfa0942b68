// Cancelling the creation of a LUN, and of the target that was being made for it.
#include "common/Params.h"
#include "iscsi/NewBlockLun.h"
#include "iscsi/iscsihandler.h"

#include <algorithm>
#include <csignal>

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

constexpr int kNoId = -1;

/// The statuses in which the LUN list shows a LUN that its creation has not finished.
constexpr const char* kUnfinishedStatuses[] = {"unavailable", "crashed"};

struct IscsiConfig : _tag_iscsi_config_ {
    IscsiConfig() : _tag_iscsi_config_{} {}
    IscsiConfig(const IscsiConfig&) = delete;
    ~IscsiConfig() { KOVAiSCSIConfFree(this); }
};

/// The task with that id, when a creation recorded it for the LUN.
PXM::Task* CreationTask(PXM::TaskMgr& manager, const std::string& id, int lid)
{
    PXM::Task* task = iSCSIUtil::IsTargetTaskID(id) ? manager.getTask(id) : nullptr;
    return task != nullptr && task->getIntProperty("lid", kNoId) == lid ? task : nullptr;
}

bool HasCreationTask(int lid)
{
    PXM::TaskMgr manager("@system");
    const auto ids = manager.getAllTaskId();
    return std::any_of(ids.begin(), ids.end(),
                       [&](const std::string& id) { return CreationTask(manager, id, lid) != nullptr; });
}

/// Whether the LUN list shows the LUN unfinished or at work. A list that cannot be read, or that leaves the
/// LUN out, shows nothing.
bool IsListedAsUnfinished(const _tag_iscsi_lun_& lun)
{
    Json::Value luns(Json::arrayValue);
    if (!iSCSI().DumpLuns(Space(), luns, true)) {
        LogError("Failed to list luns.");
        return false;
    }
    const auto entry = std::find_if(luns.begin(), luns.end(), [&](const Json::Value& listed) {
        return IntMember(listed, "lid") == lun.lid && StringMember(listed, "name") == lun.name;
    });
    if (entry == luns.end()) {
        return false;
    }
    const auto status = StringMember(*entry, "status");
    return BoolMember(*entry, "is_actioning").value_or(false) ||
           std::any_of(std::begin(kUnfinishedStatuses), std::end(kUnfinishedStatuses),
                       [&](const char* unfinished) { return status == unfinished; });
}

/// Whether what the system reports leaves the LUN's creation open: a creation job or task of its own, or a
/// LUN that is not listed whole and idle. Only then does a cancel take anything away, never on a guess.
bool IsCreationOpen(const _tag_iscsi_lun_& lun)
{
    _tag_iscsi_lun_progress_ progress{};
    return KOVAiSCSILunProgressGet(&lun, &progress) > 0 || HasCreationTask(lun.lid) ||
           IsListedAsUnfinished(lun);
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
    // A LUN whose creation has ended well is the user's, with its data and snapshots.
    if (!IsCreationOpen(*lun)) {
        LogError("[INFO] user failed to cancel [%s] creation", name.c_str());
        return false;
    }
    if ((lun->type == ISCSI_LUN_TYPE_BLOCK && !iSCSILunHandler::CancelBlockLunCreate(lun)) ||
        (lun->IsFile() && !iSCSILunHandler::CancelFileLunCreate(lun))) {
        return false;
    }
    LogError("[INFO] success to cancel [%s] creation", name.c_str());
    return true;
}

bool CancelTargetsOf(const _tag_iscsi_lun_& lun)
{
    if (!iSCSILunHandler::CancelTarget(lun.lid)) {
        LogError("Failed to remove target for lun [%s]", lun.name);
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
    const iSCSI library;
    if (Space space(SPACE_REF_ISCSI_LUN, lun->name); !space.Cancel()) {
        if (space.IsActing()) {
            LogError("[INFO] user failed to cancel [%s] creation", lun->name);
            return false;
        }
        // The creation has ended before the user's cancel arrived.
        library.RemoveLun(lun->name);
    }
    library.RemoveBlockLunConf(lun->name);
    return CancelTargetsOf(*lun);
}

bool iSCSILunHandler::CancelFileLunCreate(const _tag_iscsi_lun_* lun)
{
    if (lun == nullptr) {
        return false;
    }
    bool cancelled = true;
    _tag_iscsi_lun_progress_ progress{};
    if (KOVAiSCSILunProgressGet(lun, &progress) > 0 && progress.pid > 1 &&
        os::kill(progress.pid, SIGKILL) < 0) {
        LogError("failed to kill pid: %d for [%s], errno=%m", progress.pid, lun->name);
        cancelled = false;
    }
    if (progress.phase == ISCSI_LUN_PHASE_CONFIGURED) {
        if (const int code = KOVAiSCSILunConfRemove(lun); code != ISCSI_OK) {
            LogIscsiError(__func__, code, "KOVAiSCSILunConfRemove(%p) failed, err=%s", lun);
            LogError(
                "Failed to remove configuration of lid: %d, lun_name = %s\n lun_object still exists path:%s",
                lun->lid, lun->name, lun->spacePath);
            cancelled = false;
        }
    } else if (const int code = KOVAiSCSILunDelete(lun); code != ISCSI_OK) {
        LogIscsiError(__func__, code, "KOVAiSCSILunDelete(%p) failed, err=%s", lun);
        LogError("Failed to remove lun [%s]", lun->name);
        cancelled = false;
    }
    return CancelTargetsOf(*lun) && cancelled;
}

bool iSCSILunHandler::CancelTarget(int lid)
{
    PXM::TaskMgr manager("@system");
    for (const auto& id : manager.getAllTaskId()) {
        PXM::Task* task = CreationTask(manager, id, lid);
        if (task == nullptr) {
            continue;
        }
        const int tid = task->getIntProperty("tid", kNoId);
        if (tid == kNoId) {
            continue;
        }
        if (IscsiConfig config; iSCSI().GetTargetConf(tid, config) && config.targets != nullptr) {
            RemoveTarget(config.targets, __func__);
        }
        task->finish(true);
    }
    return true;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
