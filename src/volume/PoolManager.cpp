#include "volume/PoolManager.h"

#include "common/DiskClaims.h"
#include "common/Job.h"
#include "common/Records.h"
#include "common/SpaceIdentity.h"
#include "common/SpaceSteps.h"
#include "common/Text.h"
#include "frame/include/Utils.h"
#include "kova/manager/Pool.h"
#include "volume/PoolPath.h"
#include "volume/StoppedServices.h"

namespace KOVA::Storage::CGI {
namespace {

/// The seconds that a cancelled job is given to notice.
constexpr unsigned kCancelDelay = 1;

bool FindUnusedSpacePath(char (&path)[SPACE_PATH_SIZE])
{
    StringList paths(QLIBCSzListAlloc(kSmallList));
    if (!paths) {
        LogLibraryError("Failed to allocate list ");
        return false;
    }
    const char* first = KOVASpacePathUnusedGet(SPACE_NAME_SPACE_ID, 1, paths.Address()) >= 0
                            ? QLIBCSzListGet(paths.Get(), 0)
                            : nullptr;
    if (first == nullptr || !CopyName(path, first)) {
        LogError("failed to find unused space path");
        return false;
    }
    return true;
}

void ForgetMeta(const std::string& path)
{
    if (KOVASpaceMetaUnregister(path.c_str()) < 0) {
        LogLibraryError("Remove space meta data error");
    }
}

/// Forgets the pool's meta record and its trim while the path is still the pool's: once the space has gone,
/// the path may be another pool's at once. A pool that refuses to go gets its record back.
bool DeleteForgettingMeta(Space& space, const std::string& path)
{
    if (!RemoveTrimTask(path)) {
        return false;
    }
    SpaceMeta meta;
    if (KOVASpaceMetaGet(space.GetCurrent(), meta.Out()) < 0) {
        meta.Reset();
    }
    ForgetMeta(path);
    if (space.Delete()) {
        return true;
    }
    if (meta && KOVASpaceMetaSet(path.c_str(), meta.Get()) < 0) {
        LogLibraryError("Failed to restore the space meta data of [%s]", path.c_str());
    }
    return false;
}

/// Whether the finished pool may go: it is empty, nothing acts on it, and it is still the one of `uuid`.
bool MayTakeBack(Space& space, const std::string& path, const std::string& uuid)
{
    std::set<std::string> children;
    return !space.IsActing() && !space.GetReferencePath(SPACE_REF_ALL, children) && StillTheSpace(path, uuid);
}

/// Deletes a pool whose creation has finished. The lock keeps the pool what it was from the last look until
/// it has gone, with its meta record and trim, which are kept by the path. A pool that something acts on is
/// refused before the lock rather than waited for.
bool TakeBackFinishedPool(Space& space, const std::string& path, const std::string& uuid)
{
    if (!MayTakeBack(space, path, uuid)) {
        return false;
    }
    SpaceLock lock;
    return lock.Take() && MayTakeBack(space, path, uuid) && DeleteForgettingMeta(space, path);
}

/// `uuid` is the pool's that the request found at the path, or nothing when no space was there yet. A pool
/// that has taken the path since is another's, and is left alone: one that stood there before is no longer
/// there, and one that came after cannot be told from a creation that the cancel was not about.
bool TakeBackPool(const std::string& path, const std::optional<std::string>& uuid)
{
    if (uuid && !StillTheSpace(path, *uuid)) {
        LogError("[INFO] user failed to cancel [%s] creation", path.c_str());
        return false;
    }
    Space space = uuid ? Space(SPACE_REF_POOL, path, *uuid) : Space(SPACE_REF_POOL, path);
    if (space.Cancel()) {
        // The creation keeps the path until its process ends.
        ForgetMeta(path);
    } else if (!uuid || !TakeBackFinishedPool(space, path, *uuid)) {
        // A pool that holds volumes or LUNs refuses to be deleted, and must then keep its meta record.
        LogError("[INFO] user failed to cancel [%s] creation", path.c_str());
        return false;
    }
    LogError("[INFO] success to cancel [%s] creation", path.c_str());
    return true;
}

} // namespace

bool PoolManager::CreateFeasibilityCheck(bool force, Json::Value& out)
{
    return FeasibilityCheck(FEAS_POOL_CREATE, force, out);
}

bool PoolManager::DeleteFeasibilityCheck(bool force, Json::Value& out, const std::string& path)
{
    return FeasibilityCheck(FEAS_POOL_DELETE, force, out, path.c_str());
}

bool PoolManager::AddDiskFeasibilityCheck(bool force, Json::Value& out, const std::string& path)
{
    return FeasibilityCheck(FEAS_POOL_ADD_DISK, force, out, path.c_str());
}

bool PoolManager::ExpandUnallocFeasibilityCheck(bool force, Json::Value& out, const std::string& path)
{
    return FeasibilityCheck(FEAS_POOL_EXPAND_UNALLOC, force, out, path.c_str());
}

bool PoolManager::MigrateFeasibilityCheck(bool force, Json::Value& out, const std::string& path)
{
    return FeasibilityCheck(FEAS_POOL_MIGRATE, force, out, path.c_str());
}

bool PoolManager::RepairFeasibilityCheck(bool force, Json::Value& out, const std::string& path,
                                         const std::string& disks)
{
    return FeasibilityCheck(FEAS_POOL_REPAIR, force, out, path.c_str(), disks.c_str());
}

bool PoolManager::CreatePoolInputValidate(const Json::Value& params, CREATE_SPACE_INPUT& input)
{
    return Space::CreateSpaceInputValidate(SPACE_REF_POOL, params, input);
}

StillFeasible PoolManager::CreationStillFeasible(bool force)
{
    return [force] {
        return StillAllows("a new pool",
                           [&](Json::Value& reasons) { return CreateFeasibilityCheck(force, reasons); });
    };
}

bool PoolManager::CreatePool(CREATE_SPACE_INPUT& input, const StillFeasible& feasible, Json::Value& error)
{
    if (!PeerAgrees(error, HA_CHECK_NEW_DISKS, input.disks, nullptr)) {
        return false;
    }
    std::string poolPath;
    if (!(input.isUnusedSpace ? Pool::FindUnsedUnusedSpacePath(poolPath)
                              : Pool::FindUnsedPoolPath(poolPath))) {
        return false;
    }
    return RunOnClaimedDisks(input.disks, [&] { CreatePoolJob(input, poolPath, feasible); });
}

void PoolManager::CreatePoolJob(CREATE_SPACE_INPUT& input, const std::string& poolPath,
                                const StillFeasible& feasible)
{
    char spacePath[SPACE_PATH_SIZE] = {};
    SpaceLock lock;
    const bool created = Attempt([&] {
        if (!FindUnusedSpacePath(spacePath)) {
            return false;
        }
        input.spacePath = spacePath;
        util_.ProgressBegin(BUILD_TASK_CREATE, BUILD_STEP_BEGIN, input.devType, input.referenceType,
                            input.raidType, input.protectCount, input.disks, poolPath, "", spacePath, "");
        return lock.Take() && feasible() && BuildPool(input, poolPath);
    });
    Close({
        TuneStripeCache,
        RestoreResyncSpeed,
        [&] { actionLog_.Create(Finished(created), spacePath, input); },
        [&] { lock.Release(); },
        [&] { util_.ProgressEnd(kProgressEntry); },
        StartServicesLeftStopped,
    });
}

bool PoolManager::BuildPool(CREATE_SPACE_INPUT& input, std::string poolPath)
{
    MinimizeResyncSpeed();
    // Only under the lock is this known for sure: another job may have been given the same disks.
    if (!StorageUtil::IsDiskUnused(input.disks, os::getpid())) {
        LogError("Create pool failed. Disk is already used.");
        return false;
    }
    util_.ProgressUpdate(BUILD_STEP_OPERATE, kProgressEntry);
    actionLog_.Create(Started(), input.spacePath, input);
    input.progress = util_.GetProgressRecord();
    const bool remap = TakeOverRemap(input);
    if (!CopyName(input.poolPath, poolPath) || !Space::Create(input, "", FSTYPE_NO_FS, poolPath)) {
        return false;
    }
    if (remap) {
        Space::DoBadSectorRemap(input.raidType, input.disks->count, poolPath, util_);
    }
    return true;
}

bool PoolManager::CancelPoolCreate(const std::string& path, const std::string& id,
                                   const std::optional<std::string>& uuid)
{
    actionLog_.CancelCreate(Started(), id, SPACE_REF_POOL);
    LogError("[INFO] user cancel [%s] creation", path.c_str());
    const bool cancelled = TakeBackPool(path, uuid);
    os::sleep(kCancelDelay);
    actionLog_.CancelCreate(Finished(cancelled), id, SPACE_REF_POOL);
    return cancelled;
}

} // namespace KOVA::Storage::CGI
