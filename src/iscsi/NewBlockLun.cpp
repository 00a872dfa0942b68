#include "iscsi/NewBlockLun.h"

#include "common/Job.h"
#include "common/SpaceIdentity.h"
#include "iscsi/Failure.h"

#include <string_view>

namespace KOVA::QRT::STORAGE_MANAGER {

bool NewBlockLun::IsNameFree() const
{
    bool exists = false;
    if (const int code = KOVAiSCSILunIsNameExist(Name().c_str(), &exists); code != ISCSI_OK) {
        LogIscsiError(method_, code, "KOVAiSCSILunIsNameExist(%s, %p) failed, err=%s", Name().c_str(),
                      &exists);
        return false;
    }
    if (exists) {
        throw Failure("Duplicated LUN name(" + Name() + ") found");
    }
    return true;
}

bool NewBlockLun::Configure()
{
    if (!IsNameFree() || !library_.CreateBlockLunConf(Name(), lun_)) {
        return false;
    }
    // A target that could not be made, for whatever reason, leaves the creation without one; an exception
    // must not leave the configuration behind.
    if (input_.mapping.createTarget && !Attempt([&] { return library_.CreateTarget(target_); })) {
        LogError("failed to create target");
    }
    return true;
}

bool NewBlockLun::ConfigureWithoutTarget()
{
    input_.mapping.createTarget = false;
    return library_.CreateBlockLunConf(Name(), lun_);
}

bool NewBlockLun::BeginTargetTask()
{
    if (!input_.mapping.createTarget) {
        return true;
    }
    task_ = util_.CreateTargetTask(target_.tid);
    const bool recorded = task_ != nullptr && task_->setProperty("tid", target_.tid) &&
                          task_->setProperty("lid", lun_.lid) && task_->setProperty("progressing", 0) &&
                          task_->setProperty("task", "creating");
    // Without the task no cancel finds the target, which would then stay, serving nothing.
    if (!recorded && target_.tid != 0) {
        LogError("Failed to record the task of target %d", target_.tid);
        return false;
    }
    return true;
}

void NewBlockLun::FinishTargetTask()
{
    if (task_ != nullptr) {
        task_->finish(true);
    }
}

void NewBlockLun::OwnSpace(std::string spacePath, std::string newPool)
{
    spacePath_ = std::move(spacePath);
    newPool_ = std::move(newPool);
}

bool NewBlockLun::AttachOwnSpace()
{
    const _space_filter_ filter{.referencePath = Name().c_str()};
    SpaceInfo space;
    if (KOVASpaceInfoFilter(&filter, space.Out()) <= 0 || !space) {
        LogError("Fail to get space info of [%s]", Name().c_str());
        return false;
    }
    spacePath_ = space->path;
    return Attach(spacePath_);
}

bool NewBlockLun::Attach(const std::string& spacePath)
{
    auto uuid = SpaceUuidAt(spacePath);
    if (!uuid) {
        return false;
    }
    spaceUuid_ = std::move(*uuid);
    return library_.UpdateBlockLunConf(spacePath, lun_);
}

bool NewBlockLun::TargetsStand() const
{
    const auto& [lid, createTarget, targets, iqns] = input_.mapping;
    for (size_t index = 0; index < targets.size(); ++index) {
        IscsiConfig config;
        if (!library_.GetTargetConf(targets[index], config)) {
            LogError("Failed to get target %d", targets[index]);
            return false;
        }
        if (config.targets == nullptr || index >= iqns.size() ||
            std::string_view(config.targets->iqn) != iqns[index]) {
            LogError("Target %d is another since the request, or has gone", targets[index]);
            return false;
        }
    }
    return true;
}

bool NewBlockLun::Publish()
{
    // By the name, the space is found as the LUN's own: one that a cancel has taken back, or given back as
    // unused, is not.
    if (!StillTheSpace(Name(), spaceUuid_)) {
        LogError("Lun [%s] has lost its space: its creation was cancelled", Name().c_str());
        return false;
    }
    input_.mapping.lid = lun_.lid;
    // The library maps to no target that has been given the id of one since the request; this says why.
    if (!library_.AddLunToTarget(input_.mapping)) {
        TargetsStand();
        return false;
    }
    if (const int code = input_.mapping.createTarget ? KOVAiSCSITargetEnable(&target_) : ISCSI_OK;
        code != ISCSI_OK) {
        LogIscsiError(method_, code, "KOVAiSCSITargetEnable(%p) failed, err=%s", &target_);
        return false;
    }
    if (const int code = KOVAiSCSILunUpdate(&lun_); code != ISCSI_OK) {
        LogIscsiError(method_, code, "KOVAiSCSILunUpdate(%p) failed, err=%s", &lun_);
        return false;
    }
    return true;
}

void NewBlockLun::RollBack()
{
    // The configuration goes first: the library deletes no space that a LUN still claims. Only this
    // creation's LUN goes, should a cancel have taken it away already.
    library_.RemoveBlockLunConf(lun_);
    for (const std::string& path : {spacePath_, newPool_}) {
        if (!path.empty()) {
            Space::Delete(path);
        }
    }
    if (target_.tid != 0) {
        RemoveTarget(&target_, method_);
    }
}

bool RemoveTarget(const _tag_iscsi_target_* target, const char* method)
{
    const int code = KOVAiSCSITargetRemove(target);
    if (code != ISCSI_OK) {
        LogIscsiError(method, code, "KOVAiSCSITargetRemove(%p) failed, err=%s", target);
    }
    return code == ISCSI_OK || code == ISCSI_ERR_NO_SUCH_TARGET;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
