// The back end of block LUNs: LUNs whose storage is a space of their own. A member that starts a job returns
// true once the job is on its way; how it ends shows in the overview and the action log.
#pragma once

#include "common/Api.h"
#include "common/Job.h"
#include "common/Log.h"
#include "common/Records.h"
#include "common/SpaceIdentity.h"
#include "kova/manager/iSCSI.h"

#include <functional>

namespace KOVA::QRT::STORAGE_MANAGER {

class NewBlockLun;

class iSCSILunHandler {
public:
    // Creation: BlockLunCreate.cpp. The first two throw for a name that is taken.

    bool CreateISCSILunBlock(const Json::Value& params, Json::Value& extra);
    bool CreateISCSILunBlockOnPool(const Json::Value& params, Json::Value& extra);
    bool DeployUnused(const Json::Value& params, Json::Value& extra);
    static bool CreateBlockLunInputValidate(const Json::Value& params, CREATE_SPACE_INPUT& space,
                                            CREATE_ISCSILUN_BLK_INPUT& lun);
    static bool CreateBlockLunInputValidate(const Json::Value& params, CREATE_ISCSILUN_BLK_INPUT& lun,
                                            std::string& poolPath, uint64_t& size);

    // Cancelling a creation, that of a file LUN too: LunCancel.cpp

    bool CancelLunCreate(const char* id, Json::Value& extra);
    static bool CancelBlockLunCreate(const _tag_iscsi_lun_* lun);
    static bool CancelFileLunCreate(const _tag_iscsi_lun_* lun);
    /// Whether the block LUN is one that its creation left unfinished, with no work on it: what the creation
    /// made for it is nobody else's. Once a job of its own shows on the LUN this can no longer be told.
    static bool IsLeftByItsCreation(const _tag_iscsi_lun_& lun);
    /// Removes the targets that the LUN's creation made for it and finishes the creation's tasks, as long as
    /// they are still the LUN's. False, the reason logged, when a target stays.
    static bool TakeCreationTargets(const _tag_iscsi_lun_& lun);

    // Work on the space of an existing LUN: iscsihandler.cpp. `uuid` tells the space that the request named,
    // which alone the job changes: a LUN given its name since is left alone. `feasible` makes the request's
    // feasibility check again, which the job does once it holds the lock, and changes nothing when it
    // refuses.

    bool ExpandLunBlockByAddDisk(const Json::Value& params, const std::string& uuid,
                                 const StillFeasible& feasible, Json::Value& extra);
    bool ExpandLunBlockUnalloc(const Json::Value& params, const std::string& uuid,
                               const StillFeasible& feasible, Json::Value& extra);
    bool RepairLunBlock(REPAIR_SPACE_INPUT& input, const std::string& uuid, const StillFeasible& feasible,
                        Json::Value& extra);
    bool MigrateLunBlock(const Json::Value& params, const std::string& uuid, const StillFeasible& feasible,
                         Json::Value& extra);
    bool DataScrubbing(const Json::Value& params, Json::Value& extra);
    bool CancelDataScrubbing(const char* id, Json::Value& extra, bool pause);
    bool EstimateSize(const Json::Value& params, Json::Value& out);

private:
    /// Logs the refusal of a request's parameters and names its text in `extra`. Always false.
    static bool RefuseInput(Json::Value& extra, SourceLine at = SourceLine());

    /// Opens the job's progress record, then waits for the lock; false, with the record left unopened where
    /// it can be, once the space at the path is not the one with the uuid.
    bool BeginJob(_space_building_task_ task, const std::string& path, const std::string& uuid,
                  const QLIBSZLIST* disks, SpaceLock& lock, const StillFeasible& feasible);

    void CreateJob(CREATE_SPACE_INPUT& space, NewBlockLun& lun);
    bool BuildOnDisks(CREATE_SPACE_INPUT& space, NewBlockLun& lun);
    void CreateOnPoolJob(NewBlockLun& lun, const std::string& poolId, const NamedSpace& pool, uint64_t size);
    void DeployJob(NewBlockLun& lun, const std::string& path, SpaceInfo& space);
    void AddDiskJob(EXPAND_SPACE_INPUT& input, const std::string& uuid, const StillFeasible& feasible);
    void ExpandUnallocJob(const std::string& path, const std::string& uuid, const StillFeasible& feasible);
    void RepairJob(REPAIR_SPACE_INPUT& input, const std::string& uuid, const StillFeasible& feasible);
    void MigrateJob(MIGRATE_SPACE_INPUT& input, const std::string& uuid, const StillFeasible& feasible);

    StorageUtil util_;
    ActionLog actionLog_;
};

} // namespace KOVA::QRT::STORAGE_MANAGER
