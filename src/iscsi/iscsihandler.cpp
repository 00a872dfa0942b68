#include "iscsi/iscsihandler.h"

#include "common/DiskClaims.h"
#include "common/Params.h"
#include "common/SpaceSteps.h"
#include "volume/StoppedServices.h"

#include <cstdlib>

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

constexpr const char* kCannotGrow = "failed to expand unallocated file system";

bool GrowLun(const std::string& path, const char* failure)
{
    if (!iSCSI().ExpandLunBlockUnallocated(path)) {
        LogError("%s: %s", failure, path.c_str());
        return false;
    }
    return true;
}

/// A LUN under an SSD cache keeps its size, and that is no failure.
bool GrowUncachedLun(const std::string& path, CacheConfig& cache, const char* failure = kCannotGrow)
{
    const auto cached = HasAttachedCache(SPACE_REF_ISCSI_LUN, path, cache);
    return cached && (*cached || GrowLun(path, failure));
}

} // namespace

bool iSCSILunHandler::RefuseInput(Json::Value& extra, SourceLine at)
{
    os::syslog(LOG_ERR, "%s:%d bad parameters", at.file, at.line);
    StorageUtil::CGIErrno(extra, "error", "error_subject", at.line);
    return false;
}

bool iSCSILunHandler::BeginJob(_space_building_task_ task, const std::string& path, const std::string& uuid,
                               const QLIBSZLIST* disks, SpaceLock& lock, const StillFeasible& feasible)
{
    // A LUN that has been given the name since the request is another, which the record must not show as
    // acting either; only under the lock is it known for sure.
    if (!StillTheSpace(path, uuid)) {
        return false;
    }
    util_.ProgressBegin(task, BUILD_STEP_BEGIN, SPACE_REF_ISCSI_LUN, path, disks, kProgressEntry, "", "",
                        nullptr);
    // What the request's check found may have changed while the job waited, and only the lock holds it now.
    return lock.Take() && StillTheSpace(path, uuid) && feasible();
}

bool iSCSILunHandler::ExpandLunBlockByAddDisk(const Json::Value& params, const std::string& uuid,
                                              const StillFeasible& feasible, Json::Value& extra)
{
    OwnedInput<EXPAND_SPACE_INPUT> input;
    if (!Space::ValidInputExpand(params, input)) {
        return RefuseInput(extra);
    }
    input.referenceType = SPACE_REF_ISCSI_LUN;
    return PeerAgrees(extra, HA_CHECK_ADD_DISKS, input.disks, input.spacePath.c_str()) &&
           RunOnClaimedDisks(input.disks, [&] { AddDiskJob(input, uuid, feasible); });
}

void iSCSILunHandler::AddDiskJob(EXPAND_SPACE_INPUT& input, const std::string& uuid,
                                 const StillFeasible& feasible)
{
    SpaceLock lock(SPACE_LOCK_BLOCK_LUN);
    CacheConfig cache;
    const bool expanded = Attempt([&] {
        if (!BeginJob(BUILD_TASK_EXPAND_ADD_DISK, input.spacePath, uuid, nullptr, lock, feasible)) {
            return false;
        }
        util_.ProgressUpdate(BUILD_STEP_OPERATE, kProgressEntry);
        actionLog_.ExpandByAddDisk(Started(), input);
        input.progress = util_.GetProgressRecord();
        if (!Space(SPACE_REF_ISCSI_LUN, input.spacePath).Expand(input)) {
            LogError("failed to expand space: %s", input.spacePath.c_str());
            return false;
        }
        return GrowUncachedLun(input.spacePath, cache);
    });
    Close({
        [&] { actionLog_.ExpandByAddDisk(Finished(expanded), input); },
        [&] { cache.Reset(); },
        [&] { lock.ReleaseAlways(); },
        [&] { util_.ProgressEnd(kProgressEntry); },
        TuneStripeCache,
        StartServicesLeftStopped,
    });
}

bool iSCSILunHandler::ExpandLunBlockUnalloc(const Json::Value& params, const std::string& uuid,
                                            const StillFeasible& feasible, Json::Value& extra)
{
    std::string path;
    if (!Space::ValidInputExpandUnalloc(params, path)) {
        return RefuseInput(extra);
    }
    return PeerAgrees(extra, HA_CHECK_EXPAND_UNALLOC, nullptr, path.c_str()) &&
           RunInBackground([&] { ExpandUnallocJob(path, uuid, feasible); });
}

void iSCSILunHandler::ExpandUnallocJob(const std::string& path, const std::string& uuid,
                                       const StillFeasible& feasible)
{
    SpaceLock lock(SPACE_LOCK_BLOCK_LUN);
    const bool expanded = Attempt([&] {
        if (!BeginJob(BUILD_TASK_EXPAND_UNALLOC, path, uuid, nullptr, lock, feasible)) {
            return false;
        }
        util_.ProgressUpdate(BUILD_STEP_EXPAND_SPACE, kProgressEntry);
        actionLog_.ExpandUnalloc(Started(), path, SPACE_REF_ISCSI_LUN);
        if (!Space(SPACE_REF_ISCSI_LUN, path).ExpandUnalloc({util_.GetProgressRecord()})) {
            LogError("failed to expand unallocated space: %s", path.c_str());
            return false;
        }
        return GrowLun(path, kCannotGrow);
    });
    Close({
        [&] { util_.ProgressEnd(kProgressEntry); },
        [&] { actionLog_.ExpandUnalloc(Finished(expanded), path, SPACE_REF_ISCSI_LUN); },
        [&] { lock.ReleaseAlways(); },
        StartServicesLeftStopped,
        [] { os::exit(EXIT_SUCCESS); },
    });
}

bool iSCSILunHandler::RepairLunBlock(REPAIR_SPACE_INPUT& input, const std::string& uuid,
                                     const StillFeasible& feasible, Json::Value&)
{
    input.referenceType = SPACE_REF_ISCSI_LUN;
    return RunOnClaimedDisks(input.disks, [&] { RepairJob(input, uuid, feasible); });
}

void iSCSILunHandler::RepairJob(REPAIR_SPACE_INPUT& input, const std::string& uuid,
                                const StillFeasible& feasible)
{
    SpaceLock lock(SPACE_LOCK_BLOCK_LUN);
    CacheConfig cache;
    const bool repaired = Attempt([&] {
        if (!BeginJob(BUILD_TASK_REPAIR, input.spacePath, uuid, input.disks, lock, feasible)) {
            return false;
        }
        util_.ProgressUpdate(BUILD_STEP_OPERATE, kProgressEntry);
        actionLog_.Repair(Started(), input);
        input.progress = util_.GetProgressRecord();
        if (!Space(SPACE_REF_ISCSI_LUN, input.spacePath).Repair(input)) {
            LogError("failed to repair space: %s", input.spacePath.c_str());
            return false;
        }
        return GrowUncachedLun(input.spacePath, cache);
    });
    Close({
        [&] { actionLog_.Repair(Finished(repaired), input); },
        [&] { cache.Reset(); },
        [&] { lock.ReleaseAlways(); },
        [&] { util_.ProgressEnd(kProgressEntry); },
        StartServicesLeftStopped,
    });
}

bool iSCSILunHandler::MigrateLunBlock(const Json::Value& params, const std::string& uuid,
                                      const StillFeasible& feasible, Json::Value& extra)
{
    OwnedInput<MIGRATE_SPACE_INPUT> input;
    if (!Space::ValidInputMigrate(params, input)) {
        LogError("bad parameters");
        return false;
    }
    return PeerAgrees(extra, HA_CHECK_ADD_DISKS, input.disks, input.spacePath.c_str()) &&
           RunOnClaimedDisks(input.disks, [&] { MigrateJob(input, uuid, feasible); });
}

void iSCSILunHandler::MigrateJob(MIGRATE_SPACE_INPUT& input, const std::string& uuid,
                                 const StillFeasible& feasible)
{
    SpaceLock lock(SPACE_LOCK_BLOCK_LUN);
    CacheConfig cache;
    const bool migrated = Attempt([&] {
        if (!BeginJob(input.task, input.spacePath, uuid, input.disks, lock, feasible)) {
            return false;
        }
        util_.ProgressUpdate(BUILD_STEP_OPERATE, kProgressEntry);
        actionLog_.Migrate(Started(), input);
        input.progress = util_.GetProgressRecord();
        if (!Space(SPACE_REF_ISCSI_LUN, input.spacePath).Migrate(input)) {
            LogError("failed to migrate space: %s", input.spacePath.c_str());
            return false;
        }
        return GrowUncachedLun(input.spacePath, cache, "failed to expand unallocated of iSCSI Lun");
    });
    Close({
        [&] { actionLog_.Migrate(Finished(migrated), input); },
        [&] { cache.Reset(); },
        [&] { lock.ReleaseAlways(); },
        [&] { util_.ProgressEnd(kProgressEntry); },
        TuneStripeCache,
        StartServicesLeftStopped,
    });
}

bool iSCSILunHandler::DataScrubbing(const Json::Value& params, Json::Value& extra)
{
    // The space is told by its uuid from the first look at "space_id" on, and the scrubbing, which takes no
    // lock, starts on it alone: a LUN that is given the name meanwhile is another.
    const auto named = SpaceNamedBy(Member(params, "space_id"));
    std::string path;
    if (!named || !Space::ValidInputDataScrubbing(params, path)) {
        LogError("Bad parameters");
        StorageUtil::CGIErrno(extra, "error", "error_subject", __LINE__);
        return false;
    }
    if (Space(SPACE_REF_ISCSI_LUN, path, named->uuid).DoDataScrubbing()) {
        return true;
    }
    // Logs why, where a LUN given the name meanwhile is why.
    StillTheSpace(path, named->uuid);
    return false;
}

bool iSCSILunHandler::CancelDataScrubbing(const char* id, Json::Value&, bool pause)
{
    // As with its start: the scrubbing that stops is that of the space that the id named as it was looked up.
    const auto named = SpaceNamedBy(Json::Value(id));
    if (!named) {
        LogError("Bad parameters");
        return false;
    }
    return StopDataScrubbing(SPACE_REF_ISCSI_LUN, named->path, named->uuid, pause);
}

bool iSCSILunHandler::EstimateSize(const Json::Value& params, Json::Value& out)
{
    OwnedInput<_space_estimate_size_params_> request;
    uint64_t size = 0;
    int stopType = 0;
    if (!Space::ValidInputEstimateSize(params, request) || !Space::EstimateSize(request, size, stopType)) {
        LogError("bad parameters");
        return false;
    }
    out["size"] = StorageUtil::StrSize(size);
    out["stop_service_type"] = Space::ToJsonStopServiceType(request.spacePath, request.task, stopType);
    return true;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
