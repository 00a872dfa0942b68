// The jobs that change an existing pool: expansion, repair and migration.
#include "common/DiskClaims.h"
#include "common/Job.h"
#include "common/Log.h"
#include "common/SpaceIdentity.h"
#include "common/SpaceSteps.h"
#include "volume/PoolManager.h"
#include "volume/StoppedServices.h"

namespace KOVA::Storage::CGI {
namespace {

// The true result stands for no job: the retired overloads at the end pass it on, so their callers
// see success and only the log shows the call.
bool Deprecated()
{
    LogError("deprecated function, do not call this.");
    return true;
}

} // namespace

// Runs what the five changes below have in common, while `change` supplies what differs as values
// and callables. The job's outcome goes into the closing log entry; the result is that of
// RunOnClaimedDisks. The job refers to `change` and to whatever its callables captured, so all of
// that must live as long as the job can use it.
bool PoolManager::StartChange(const Change& change)
{
    return RunOnClaimedDisks(change.disks, [&] {
        // Declared outside the attempt, so that leaving the attempt does not end the lock: the
        // finishing entry is still to be written under it.
        SpaceLock lock;
        const bool changed = Attempt([&] {
            // Before the record, which would show another pool at the path as changing.
            if (!StillTheSpace(change.path, change.uuid)) {
                return false;
            }
            util_.ProgressBegin(change.task, BUILD_STEP_BEGIN, SPACE_REF_POOL, change.path, change.disks,
                                kProgressEntry, "", "", nullptr);
            // Only the lock keeps the pool what it is from here to the end of the change, and a reason
            // against the change may have come while the job waited for it.
            if (!lock.Take() || !StillTheSpace(change.path, change.uuid) || !change.feasible()) {
                // The conditions run from left to right, so without the lock neither the uuid nor
                // the feasibility is looked at again. Giving up here means that the log gets a
                // finishing entry without a starting one.
                return false;
            }
            util_.ProgressUpdate(change.firstStep, kProgressEntry);
            change.writeEntry(Started());
            return change.operate(util_.GetProgressRecord());
        });
        // These steps are due however the attempt ended, even when it gave up before
        // ProgressBegin. The entry is listed before the release, so that no other change can come
        // between the work and its record.
        Close({
            [&] { change.writeEntry(Finished(changed)); },
            [&] { lock.Release(); },
            [&] { util_.ProgressEnd(kProgressEntry); },
            [&] {
                // Set by adding disks and by migrating; a repair names disks too but leaves it
                // off. Whether the change succeeded plays no part.
                if (change.retunesStripeCache) {
                    TuneStripeCache();
                }
            },
            StartServicesLeftStopped,
        });
    });
}

bool PoolManager::ExpandPoolByAddDisk(EXPAND_SPACE_INPUT& input, Json::Value& error, const std::string& uuid,
                                      const StillFeasible& feasible)
{
    // Asked before there is a job, because only now can a refusal still reach the request,
    // together with `error`.
    if (!PeerAgrees(error, HA_CHECK_ADD_DISKS, input.disks, input.spacePath.c_str())) {
        return false;
    }
    const auto expand = [&](_space_build_obj_* progress) {
        // The record exists only once the job has begun its progress, so it cannot be put into the
        // input before StartChange.
        input.progress = progress;
        if (!Space(input.referenceType, input.spacePath).Expand(input)) {
            LogError("failed to expand space: %s", input.spacePath.c_str());
            return false;
        }
        return true;
    };
    // The initialisers must keep the order in which Change declares its members. One left out
    // takes its default, as firstStep does here with BUILD_STEP_OPERATE.
    return StartChange({
        .task = BUILD_TASK_EXPAND_ADD_DISK,
        .path = input.spacePath,
        .uuid = uuid,
        .disks = input.disks,
        .retunesStripeCache = true,
        .writeEntry = [&](const LOG_PARAMETER& log) { actionLog_.ExpandByAddDisk(log, input); },
        .operate = expand,
        .feasible = feasible,
    });
}

bool PoolManager::ExpandPoolUnalloc(const std::string& path, Json::Value& error, const std::string& uuid,
                                    const StillFeasible& feasible)
{
    if (!PeerAgrees(error, HA_CHECK_EXPAND_UNALLOC, nullptr, path.c_str())) {
        return false;
    }
    const auto expand = [&](_space_build_obj_* progress) {
        return Space(SPACE_REF_POOL, path).ExpandUnalloc({.progress = progress});
    };
    // No disks are named, so `disks` stays null for both the claim and the progress record.
    return StartChange({
        .task = BUILD_TASK_EXPAND_UNALLOC,
        .path = path,
        .uuid = uuid,
        .firstStep = BUILD_STEP_EXPAND_SPACE,
        .writeEntry = [&](const LOG_PARAMETER& log) { actionLog_.ExpandUnalloc(log, path, SPACE_REF_POOL); },
        .operate = expand,
        .feasible = feasible,
    });
}

bool PoolManager::ExpandUnfinishedVKZ(EXPAND_UNFINISHED_VKZ_INPUT& input, Json::Value&,
                                      const std::string& uuid)
{
    const auto finish = [&](_space_build_obj_* progress) {
        if (!Space(SPACE_REF_POOL, input.poolPath).ExpandUnfinishedVKZ(input.action, input.disks, progress)) {
            LogError("failed to expand unfinished space: %s", input.poolPath.c_str());
            return false;
        }
        return true;
    };
    // Without `feasible` the default answers true, so once the lock is held only a different uuid
    // can still stop this change.
    return StartChange({
        .task = BUILD_TASK_EXPAND_UNFINISHED_VKZ,
        .path = input.poolPath,
        .uuid = uuid,
        .writeEntry = [&](const LOG_PARAMETER& log) { actionLog_.ExpandUnfinishedVKZ(log, input); },
        .operate = finish,
    });
}

bool PoolManager::RepairPool(REPAIR_SPACE_INPUT& input, Json::Value&, const std::string& uuid,
                             const StillFeasible& feasible)
{
    const auto repair = [&](_space_build_obj_* progress) {
        input.progress = progress;
        if (!Space(SPACE_REF_POOL, input.spacePath).Repair(input)) {
            LogError("failed to repair space: %s", input.spacePath.c_str());
            return false;
        }
        return true;
    };
    // No peer is asked for a repair, so nothing here fills the Json::Value, which is why it has no
    // name.
    return StartChange({
        .task = BUILD_TASK_REPAIR,
        .path = input.spacePath,
        .uuid = uuid,
        .disks = input.disks,
        .writeEntry = [&](const LOG_PARAMETER& log) { actionLog_.Repair(log, input); },
        .operate = repair,
        .feasible = feasible,
    });
}

bool PoolManager::MigratePool(MIGRATE_SPACE_INPUT& input, Json::Value& error, const std::string& uuid,
                              const StillFeasible& feasible)
{
    if (!PeerAgrees(error, HA_CHECK_ADD_DISKS, input.disks, input.spacePath.c_str())) {
        return false;
    }
    const auto migrate = [&](_space_build_obj_* progress) {
        input.progress = progress;
        if (!Space(SPACE_REF_POOL, input.spacePath).Migrate(input)) {
            LogError("failed to migrate space: %s", input.spacePath.c_str());
            return false;
        }
        return true;
    };
    // The task is taken from the input instead of being fixed here, so whoever fills the input
    // decides what the progress shows.
    return StartChange({
        .task = input.task,
        .path = input.spacePath,
        .uuid = uuid,
        .disks = input.disks,
        .retunesStripeCache = true,
        .writeEntry = [&](const LOG_PARAMETER& log) { actionLog_.Migrate(log, input); },
        .operate = migrate,
        .feasible = feasible,
    });
}

// The order of the arguments picks the overload: with the string before the Json::Value a call
// lands here, and neither the input nor the pool is touched.
bool PoolManager::ExpandPoolByAddDisk(EXPAND_SPACE_INPUT&, const std::string&, Json::Value&)
{
    return Deprecated();
}

bool PoolManager::ExpandPoolUnalloc(const std::string&, const std::string&, Json::Value&)
{
    return Deprecated();
}

bool PoolManager::RepairPool(REPAIR_SPACE_INPUT&, const std::string&, Json::Value&)
{
    return Deprecated();
}

bool PoolManager::MigratePool(MIGRATE_SPACE_INPUT&, const std::string&, Json::Value&)
{
    return Deprecated();
}

} // namespace KOVA::Storage::CGI
