// The iSCSI operations that a request asks for. They read their arguments from the parameter object, and
// fail by throwing unless they return a result. Parameters that cannot be read always throw.
#pragma once

#include "kova/iscsi.h"
#include "kova/taskmanager.h"

#include <json/value.h>
#include <optional>

namespace KOVA::QRT::STORAGE_MANAGER {

class iSCSIUtil {
public:
    explicit iSCSIUtil(Json::Value params) : params_(std::move(params)) {}

    static Json::Value GetISNSJson();

    /// Whether the operations write action-log entries of their own.
    void SetEnableLog(bool enable);
    /// An all-zero record when there is no such LUN.
    _tag_iscsi_lun_ GetLun(int lid) const;
    /// A block LUN's space goes back to its pool, or stays as an unused space.
    bool RemoveLun(int lid) const;
    /// Shows the LUNs of an array of ids as being deleted, for as long as this process lives.
    bool RemoveLunWriteProgress(const Json::Value& lids) const;

    /// These return 0, an ISCSI_ERR_INFEASIBLE_ code with the reasons in `check`, or below 0 on failure.
    int CreateLunFeasibilityCheck(Json::Value& check, bool ignoreSoft) const;
    int CloneLunFeasibilityCheck(Json::Value& check, bool ignoreSoft) const;
    int UpdateLunFeasibilityCheck(Json::Value& check, bool ignoreSoft) const;

    /// These return 0 or an ISCSI_ERROR. A thick LUN is written by a background process after the call.
    /// A caller that has looked things up before it asks for the change names what it found, and each is
    /// checked again in the step that makes the change, which refuses unless it still holds: "uuid" (beside
    /// "lid"; for a clone in "parent_lun") is the LUN's, ISCSI_ERR_NO_SUCH_LUN otherwise; "target_iqns" holds
    /// by tid the IQN of each target that "mapped_targets" may name, ISCSI_ERR_NO_SUCH_TARGET otherwise; with
    /// "check_hard_feasibility" true no hard reason of the change's feasibility type stands against it,
    /// ISCSI_ERR_INFEASIBLE_HARD otherwise; "location_uuid" (beside "location") is the uuid of the volume's
    /// space, ISCSI_ERR_NO_SUCH_VOLUME otherwise. A file LUN is not put on, nor grown on, a volume while a
    /// deletion of the volume or of its pool runs (from its progress record's start to its end):
    /// ISCSI_ERR_NO_SUCH_VOLUME.
    int CreateLun() const;
    int CloneLun() const;
    int SnapShot() const;
    /// The "errinfo" of an answer that reports an ISCSI_ERROR.
    static Json::Value ConvertErrCodeToRespErrInfo(int code);
    /// Adds the LUN's "lid" and "size" to `out`. Takes the same names, and throws where they refuse.
    void UpdateLun(Json::Value& out) const;

    /// The LUN's snapshots; without `details` only their ids.
    Json::Value LoadSnapShot(int lid, bool details) const;
    /// Store and read when the LUN's snapshots are to be taken.
    void SetSchedSnapTask() const;
    Json::Value LoadSchedSnapTask(int lid) const;
    /// Appends the LUNs that are backed up, and their backup tasks, to the arrays.
    void LoadTaskLuns(Json::Value& luns, Json::Value& tasks) const;

    /// The CHAP secrets are checked for presence and not kept.
    void CreateTarget() const;
    void UpdateTarget() const;
    void EnableTarget(int tid, bool enable) const;
    /// Removes the target, and those of its LUNs that "lids" names, as a background task.
    void RemoveTarget();

    /// Records a task for work on a target; null on failure. The object lives as long as this one.
    PXM::Task* CreateTargetTask(int tid);
    /// Whether CreateTargetTask gave out that id.
    static bool IsTargetTaskID(const std::string& id);
    /// The task that the last operation recorded and left unfinished, or null.
    PXM::Task* GetBGTask();

    /// Switches the registration with a name server on or off.
    void UpdateISNS() const;
    /// The plug-ins of the iSCSI service.
    Json::Value LoadPlugin() const;

private:
    Json::Value params_;
    bool logEnabled_ = true;
    std::optional<PXM::Task> task_;
};

} // namespace KOVA::QRT::STORAGE_MANAGER
