// The three ways of creating a block LUN: on disks, on a pool and on an unused space.
#include "common/DiskClaims.h"
#include "common/Params.h"
#include "common/SpaceIdentity.h"
#include "common/SpaceSteps.h"
#include "common/Text.h"
#include "iscsi/NewBlockLun.h"
#include "iscsi/iscsihandler.h"
#include "kova/manager/Pool.h"
#include "volume/StoppedServices.h"

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

/// Runs a step of a creation, in the request or in its job, and takes the LUN back when the step fails.
bool AttemptOrRollBack(NewBlockLun& lun, const std::function<bool()>& step)
{
    if (Attempt(step)) {
        return true;
    }
    lun.RollBack();
    return false;
}

/// Runs the request's last steps and forks the job. The task that ties a new target to the LUN is recorded
/// just before the fork, so that the job, killed at any of its calls, leaves a target that the cancel finds;
/// a task that cannot be recorded takes the creation back. When the job cannot start, nothing else would
/// finish the task.
bool StartJob(NewBlockLun& lun, const std::function<bool()>& prepare, const std::function<void()>& job)
{
    if (AttemptOrRollBack(lun, [&] { return prepare() && lun.BeginTargetTask() && RunInBackground(job); })) {
        return true;
    }
    lun.FinishTargetTask();
    return false;
}

bool FindUnusedSpace(const std::string& path, SpaceInfo& space)
{
    const int found = KOVASpaceInfoGet(path.c_str(), space.Out());
    if (found < 0) {
        LogError("Get space info error");
    } else if (found == 0) {
        LogError("Can't get %s space info", path.c_str());
    }
    return found > 0 && space;
}

bool FindMeta(const std::string& path, SpaceMeta& meta)
{
    const _space_meta_filter_ filter{.path = path.c_str()};
    const int found = KOVASpaceMetaEnum(&filter, meta.Out());
    if (found == 0) {
        SetLibraryError(QLIBC_ERR_NOT_FOUND);
    }
    return found > 0 && meta;
}

bool DeploySpace(const std::string& path, const std::string& name)
{
    const _space_deploy_request_ request{path.c_str(), name.c_str(), 0, SPACE_REF_ISCSI_LUN, FSTYPE_NO_FS};
    char deployed[SPACE_PATH_SIZE] = {};
    if (KOVASpaceUnusedRAIDDeploy(&request, deployed, sizeof deployed) < 0) {
        LogLibraryError("failed to deploy unused space [%s]. ", path.c_str());
        return false;
    }
    return true;
}

} // namespace

bool iSCSILunHandler::CreateBlockLunInputValidate(const Json::Value& params, CREATE_SPACE_INPUT& space,
                                                  CREATE_ISCSILUN_BLK_INPUT& lun)
{
    return Space::CreateSpaceInputValidate(SPACE_REF_ISCSI_LUN, params, space) &&
           iSCSI().CreateBlockLunInputValidate(params, lun);
}

bool iSCSILunHandler::CreateBlockLunInputValidate(const Json::Value& params, CREATE_ISCSILUN_BLK_INPUT& lun,
                                                  std::string& poolPath, uint64_t& size)
{
    return iSCSI().CreateBlockLunInputValidate(params, lun) &&
           Pool().AllocInputValidate(params, poolPath, size);
}

bool iSCSILunHandler::CreateISCSILunBlock(const Json::Value& params, Json::Value& extra)
{
    OwnedInput<CREATE_SPACE_INPUT> space;
    CREATE_ISCSILUN_BLK_INPUT input;
    if (!CreateBlockLunInputValidate(params, space, input)) {
        return RefuseInput(extra);
    }
    NewBlockLun lun(std::move(input));
    // Claimed before the LUN's configuration is written, so that a disk that another job has changes nothing;
    // the job keeps the claim.
    const auto devices = Items(space.disks);
    if (!PeerAgrees(extra, HA_CHECK_NEW_DISKS, space.disks, nullptr) ||
        !ClaimDisks(devices, DISK_CLAIM_ARRAY)) {
        return false;
    }
    const bool started = lun.Configure() && StartJob(
                                                lun,
                                                [&] {
                                                    std::string poolPath;
                                                    if (space.isPoolChild) {
                                                        Pool::FindUnsedPoolPath(poolPath);
                                                    }
                                                    return CopyName(space.poolPath, poolPath);
                                                },
                                                [&] { CreateJob(space, lun); });
    UnclaimDisks(devices);
    return started;
}

void iSCSILunHandler::CreateJob(CREATE_SPACE_INPUT& space, NewBlockLun& lun)
{
    SpaceLock lock(SPACE_LOCK_BLOCK_LUN);
    const bool created = AttemptOrRollBack(lun, [&] {
        util_.ProgressBegin(BUILD_TASK_CREATE, BUILD_STEP_BEGIN, space.devType, SPACE_REF_ISCSI_LUN,
                            space.raidType, space.disks->count, space.disks, lun.Name(), space.poolPath, "",
                            "");
        return lock.Take() && BuildOnDisks(space, lun);
    });
    Close({
        [&] { util_.ProgressEnd(kProgressEntry); },
        TuneStripeCache,
        [&] { actionLog_.Create(Finished(created), lun.Name(), space); },
        [&] { lock.ReleaseAlways(); },
        [&] { util_.ProgressEnd(kProgressEntry); },
        [&] { lun.FinishTargetTask(); },
        StartServicesLeftStopped,
    });
}

bool iSCSILunHandler::BuildOnDisks(CREATE_SPACE_INPUT& space, NewBlockLun& lun)
{
    // Only under the lock is this known for sure: another job may have been given the same disks.
    if (!StorageUtil::IsDiskUnused(space.disks, os::getpid())) {
        LogError("Create block lun failed. Disk is already used.");
        return false;
    }
    if (!lun.TargetsStand()) {
        return false;
    }
    util_.ProgressUpdate(BUILD_STEP_OPERATE, kProgressEntry);
    actionLog_.Create(Started(), lun.Name(), space);
    space.progress = util_.GetProgressRecord();
    const bool remap = TakeOverRemap(space);

    std::string spacePath;
    if (!Space::Create(space, lun.Name(), FSTYPE_NO_FS, spacePath)) {
        return false;
    }
    lun.OwnSpace(spacePath, space.poolPath);
    return lun.AttachOwnSpace() && lun.Publish() &&
           (!remap || Space::DoBadSectorRemap(space.raidType, space.disks->count, lun.SpacePath(), util_));
}

bool iSCSILunHandler::CreateISCSILunBlockOnPool(const Json::Value& params, Json::Value& extra)
{
    CREATE_ISCSILUN_BLK_INPUT input;
    std::string poolPath;
    uint64_t size = 0;
    if (!CreateBlockLunInputValidate(params, input, poolPath, size)) {
        return RefuseInput(extra);
    }
    NewBlockLun lun(std::move(input));
    if (!PeerAgrees(extra, HA_CHECK_ON_POOL, nullptr, poolPath.c_str()) || !lun.Configure()) {
        return false;
    }
    const std::string poolId = StringMember(params, "pool_path").value_or("");
    return StartJob(
        lun, [] { return true; }, [&] { CreateOnPoolJob(lun, poolId, poolPath, size); });
}

void iSCSILunHandler::CreateOnPoolJob(NewBlockLun& lun, const std::string& poolId,
                                      const std::string& poolPath, uint64_t size)
{
    SpaceLock lock(SPACE_LOCK_BLOCK_LUN);
    const bool created = AttemptOrRollBack(lun, [&] {
        // Naming the pool keeps it acting, so that no cancel of the pool takes it away under the creation.
        util_.ProgressBegin(BUILD_TASK_CREATE_ON_POOL, BUILD_STEP_BEGIN, SPACE_REF_ISCSI_LUN, lun.Name(),
                            nullptr, kProgressEntry, "", poolPath, nullptr);
        actionLog_.CreateOnPool(Started(), lun.Name(), SPACE_REF_ISCSI_LUN, poolId);
        std::string spacePath;
        if (!Space::Allocate(poolPath, size, lun.Name(), SPACE_REF_ISCSI_LUN, FSTYPE_NO_FS, spacePath)) {
            return false;
        }
        lun.OwnSpace(spacePath);
        if (!lock.Take()) {
            return false;
        }
        util_.ProgressUpdate(BUILD_STEP_POOL_CHILD, kProgressEntry);
        return lun.TargetsStand() && lun.AttachOwnSpace() && lun.Publish();
    });
    Close({
        [&] { actionLog_.CreateOnPool(Finished(created), lun.Name(), SPACE_REF_ISCSI_LUN, poolId); },
        [&] { lock.ReleaseAlways(); },
        [&] { util_.ProgressEnd(kProgressEntry); },
        [&] { lun.FinishTargetTask(); },
        StartServicesLeftStopped,
    });
}

bool iSCSILunHandler::DeployUnused(const Json::Value& params, Json::Value& extra)
{
    const auto path = StringMember(params, "space_path");
    CREATE_ISCSILUN_BLK_INPUT input;
    if (!path || !iSCSI().CreateBlockLunInputValidate(params, input)) {
        LogError("Invalid inputs");
        return false;
    }
    NewBlockLun lun(std::move(input));
    if (!PeerAgrees(extra, HA_CHECK_ON_POOL, nullptr, path->c_str()) || !lun.ConfigureWithoutTarget()) {
        return false;
    }
    SpaceInfo space;
    return StartJob(
        lun, [&] { return FindUnusedSpace(*path, space) && lun.Attach(space->path); },
        [&] { DeployJob(lun, *path, space); });
}

void iSCSILunHandler::DeployJob(NewBlockLun& lun, const std::string& path, SpaceInfo& space)
{
    SpaceLock lock(SPACE_LOCK_BLOCK_LUN);
    SpaceMeta meta;
    const bool deployed = AttemptOrRollBack(lun, [&] {
        if (!FindMeta(path, meta)) {
            return false;
        }
        const _tag_raid_info_ raid = space->raids != nullptr ? *space->raids : _tag_raid_info_{};
        util_.ProgressBegin(BUILD_TASK_DEPLOY_UNUSED, BUILD_STEP_BEGIN, space->devType, SPACE_REF_ISCSI_LUN,
                            raid.type, raid.diskCount, nullptr, lun.Name(), path, meta->id, "");
        actionLog_.CreateOnPool(Started(), lun.Name(), SPACE_REF_ISCSI_LUN, meta->id);
        if (!lock.Take()) {
            return false;
        }
        util_.ProgressUpdate(BUILD_STEP_DEPLOY, path);
        // The request found the unused space and the targets; another may have taken the path or an id since.
        return StillTheSpace(path, lun.SpaceUuid()) && lun.TargetsStand() && DeploySpace(path, lun.Name()) &&
               lun.Publish();
    });
    Close({
        [&] {
            if (meta) {
                Close({
                    [&] {
                        actionLog_.CreateOnPool(Finished(deployed), lun.Name(), SPACE_REF_ISCSI_LUN,
                                                meta->id);
                    },
                    [&] { meta.Reset(); },
                });
            }
        },
        [&] { util_.ProgressEnd(kProgressEntry); },
        [&] { space.Reset(); },
        [&] { lock.ReleaseAlways(); },
        StartServicesLeftStopped,
    });
}

} // namespace KOVA::QRT::STORAGE_MANAGER
