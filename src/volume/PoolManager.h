// The back end of KOVA.Storage.CGI.Pool. A member that starts a job returns true once the job is on its way;
// how it ends shows in the overview and the action log.
#pragma once

#include "common/Api.h"
#include "common/Job.h"
#include "common/SpaceIdentity.h"
#include "kova/manager/ActionLog.h"
#include "kova/manager/Space.h"
#include "kova/manager/iSCSIUtil.h"
#include "volume/VolumeLuns.h"

#include <functional>

namespace KOVA::Storage::CGI {

enum pool_stripe_cache_size_type : int {
    POOL_STRIPE_CACHE_DEFAULT = 0,
    POOL_STRIPE_CACHE_SMALL = 1,
};

/// A block LUN as the request to remove it found it.
struct NamedLun;

class PoolManager {
public:
    // The feasibility checks, which also serve volumes and block LUNs: PoolManager.cpp

    static bool CreateFeasibilityCheck(bool force, Json::Value& out);
    /// `CreateFeasibilityCheck` with the request's force, for the creation's job to make again once it holds
    /// the lock.
    static StillFeasible CreationStillFeasible(bool force);
    static bool DeleteFeasibilityCheck(bool force, Json::Value& out, const std::string& path);
    static bool AddDiskFeasibilityCheck(bool force, Json::Value& out, const std::string& path);
    static bool ExpandUnallocFeasibilityCheck(bool force, Json::Value& out, const std::string& path);
    static bool MigrateFeasibilityCheck(bool force, Json::Value& out, const std::string& path);
    static bool RepairFeasibilityCheck(bool force, Json::Value& out, const std::string& path,
                                       const std::string& disks);

    // Creation: PoolManager.cpp

    static bool CreatePoolInputValidate(const Json::Value& params, CREATE_SPACE_INPUT& input);
    /// `feasible` is made again once the job holds the lock; the job creates nothing when it refuses.
    bool CreatePool(CREATE_SPACE_INPUT& input, const StillFeasible& feasible, Json::Value& error);
    /// Done in the request. A pool that is already finished is deleted, as long as it is empty and still the
    /// space of `uuid`, which the request found at the path (nothing when no space was there yet).
    bool CancelPoolCreate(const std::string& path, const std::string& id,
                          const std::optional<std::string>& uuid);

    // Deletion: PoolDelete.cpp

    /// Deletes the pool at `path` only while it is the space of `uuid`, which the request found there, and
    /// holds no volume but those that stood there as `seen`, nor a LUN on them but those that stand there as
    /// it starts the job; `force` is the request's, for the check that the job makes again under its lock.
    bool DeletePool(const std::string& path, const std::string& uuid, const SpacesSeen& seen, bool force);
    /// Removes a block LUN together with its space.
    bool DeleteLun(const Json::Value& params, int lid);

    // Expansion, repair and migration: PoolExpand.cpp

    /// Each changes the pool only while it is the space of `uuid`, which the request found at its path, and
    /// only when `feasible`, the request's feasibility check made again under the lock, still allows it.
    bool ExpandPoolByAddDisk(EXPAND_SPACE_INPUT& input, Json::Value& error, const std::string& uuid,
                             const StillFeasible& feasible);
    bool ExpandPoolUnalloc(const std::string& path, Json::Value& error, const std::string& uuid,
                           const StillFeasible& feasible);
    bool ExpandUnfinishedVKZ(EXPAND_UNFINISHED_VKZ_INPUT& input, Json::Value& error, const std::string& uuid);
    bool RepairPool(REPAIR_SPACE_INPUT& input, Json::Value& error, const std::string& uuid,
                    const StillFeasible& feasible);
    bool MigratePool(MIGRATE_SPACE_INPUT& input, Json::Value& error, const std::string& uuid,
                     const StillFeasible& feasible);

    // Deprecated: these only log that they were called.
    bool ExpandPoolByAddDisk(EXPAND_SPACE_INPUT&, const std::string&, Json::Value&);
    bool ExpandPoolUnalloc(const std::string&, const std::string&, Json::Value&);
    bool RepairPool(REPAIR_SPACE_INPUT&, const std::string&, Json::Value&);
    bool MigratePool(MIGRATE_SPACE_INPUT&, const std::string&, Json::Value&);

    // Settings, scrubbing and the size estimate: PoolSettings.cpp

    /// With a `uuid`, these change the space at `path` only while it is that one.
    bool EditDesc(const std::string& path, const std::string& desc,
                  const std::optional<std::string>& uuid = std::nullopt);
    bool GetStripeCacheSizeConfig(const std::string& path, Json::Value& out);
    bool SetStripeCacheSize(const std::string& path, pool_stripe_cache_size_type type,
                            const std::optional<std::string>& uuid = std::nullopt);
    /// These act on the pool at `path` only while it is the space of `uuid`.
    bool DataScrubbing(const std::string& path, const std::string& uuid);
    /// Stops only the scrubbing of the pool with `uuid`.
    bool CancelDataScrubbing(const std::string& path, const std::string& uuid, bool pause);
    bool SetDataScrubbingSchedule(const std::string& path, const std::string& schedule,
                                  const std::string& uuid);
    bool EstimateSize(const _space_estimate_size_params_& request, Json::Value& out);

private:
    /// What tells one job on an existing pool from another.
    struct Change {
        _space_building_task_ task;
        std::string path;
        /// What the request found at the path.
        std::string uuid;
        const QLIBSZLIST* disks = nullptr;
        _space_building_step_ firstStep = BUILD_STEP_OPERATE;
        bool retunesStripeCache = false;
        std::function<void(const LOG_PARAMETER&)> writeEntry;
        std::function<bool(_space_build_obj_* progress)> operate;
        /// The request's feasibility check, made again once the job holds the lock; a change that its request
        /// did not check has none.
        StillFeasible feasible = [] { return true; };
    };

    void CreatePoolJob(CREATE_SPACE_INPUT& input, const std::string& poolPath, const StillFeasible& feasible);
    bool BuildPool(CREATE_SPACE_INPUT& input, std::string poolPath);
    void DeletePoolJob(const std::string& path, const std::string& uuid, const SpacesSeen& seen,
                       const LunsOnVolumes& luns, bool force);
    bool MoveServiceData(const std::set<std::string>& volumes, const std::string& path);
    void DeleteLunJob(iSCSIUtil& iscsi, int lid, const NamedLun& named);
    bool StartChange(const Change& change);

    StorageUtil util_;
    ActionLog actionLog_;
};

/// Switches off the trim of the pool at `path` and removes its task. A trim is kept by the path, which is
/// given out again once the pool has gone, so a job that deletes a pool calls this before the space goes.
bool RemoveTrimTask(const std::string& path);

} // namespace KOVA::Storage::CGI
