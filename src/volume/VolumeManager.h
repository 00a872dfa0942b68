// The back end of KOVA.Storage.CGI.Volume, which the system's own programs call too. A member that starts a
// job returns true once the job is on its way; how it ends shows in the overview and the action log.
#pragma once

#include "common/Api.h"
#include "common/Job.h"
#include "common/Records.h"
#include "kova/manager/ActionLog.h"
#include "kova/manager/Space.h"
#include "volume/VolumeLuns.h"

#include <map>
#include <optional>
#include <vector>

namespace KOVA {
class StoppedServices;
} // namespace KOVA

namespace KOVA::Storage::CGI {

struct CREATE_VOLUME_INPUT {
    CREATE_SPACE_INPUT space; ///< its disk list is the caller's to free
    _tag_FSTYPE fsType = FSTYPE_DEFAULT;
    std::string atimeOption;
    _tag_VOL_ATTRIBUTE attribute = VOL_ATTR_NORMAL;
};

struct CREATE_VOLUME_ON_POOL_INPUT {
    std::string poolSpacePath;
    std::string poolPath; ///< the pool's id, as the client sent it
    std::string poolUuid; ///< of the pool that the request found: the volume is made on no other
    std::string desc;
    uint64_t size = 0;
    _tag_FSTYPE fsType = FSTYPE_DEFAULT;
    std::string volumePath; ///< empty: the next free one
    std::string atimeOption;
    _tag_VOL_ATTRIBUTE attribute = VOL_ATTR_NORMAL;
};

struct DEPOLY_UNSED_INPUT {
    std::string volumePath; ///< empty: the next free one
    std::string spacePath;
    std::string desc;
    _tag_FSTYPE fsType = FSTYPE_DEFAULT;
    std::string atimeOption;
    _tag_VOL_ATTRIBUTE attribute = VOL_ATTR_NORMAL;
};

/// The volumes that a deletion's request named, each with the uuid of the space that it found there: the job
/// deletes only a volume whose space is still that one.
using NamedVolumes = std::map<std::string, std::string>;

struct EXPAND_VOLUME_UNALLOC_INPUT {
    std::string spacePath;
    std::string spaceId;
    std::string poolId;
    bool convertToPool = false;
    /// Of the space that the request found at the path, which alone the job changes.
    std::string spaceUuid;
};

/// The "fs_type" of a request: the system's default when absent, nothing for a value that names no type.
std::optional<_tag_FSTYPE> ReadFsType(const Json::Value& params);
/// The "vol_attr" of a request.
_tag_VOL_ATTRIBUTE ReadVolumeAttribute(const Json::Value& params);

class KOVA_EXPORT VolumeManager {
public:
    // Creation from disks: VolumeManager.cpp

    static bool CreateVolumeInputValidate(const Json::Value& params, CREATE_VOLUME_INPUT& input, bool& force);
    static bool CreateVolumeInputValidate(const Json::Value& params, CREATE_SPACE_INPUT& space, bool& force,
                                          _tag_FSTYPE& fsType);
    static bool CreateFeasibilityCheck(bool force, _tag_FSTYPE fsType, Json::Value& out);
    /// `CreateFeasibilityCheck` with the request's force and type, for a creation's job to make again once it
    /// holds the lock.
    static StillFeasible CreationStillFeasible(bool force, _tag_FSTYPE fsType);
    /// `feasible` is made again once the job holds the lock; the job creates nothing when it refuses.
    bool CreateVolume(CREATE_VOLUME_INPUT& input, const StillFeasible& feasible, Json::Value& error);
    bool CreateVolume(CREATE_SPACE_INPUT& space, _tag_FSTYPE fsType, Json::Value& error);
    /// Gives the services and the database that waited for a volume their turn.
    static void CreateVolumePostAction(const std::string& volume);
    static bool HasOneVolume();

    // Creation on a pool or an unused space, the estimate and the cancel: VolumeOnSpace.cpp

    static bool CreateVolumeOnPoolInputValidate(const Json::Value& params, std::string& poolSpacePath,
                                                std::string& poolUuid, uint64_t& size);
    bool CreateVolumeOnPool(const CREATE_VOLUME_ON_POOL_INPUT& input, const StillFeasible& feasible,
                            Json::Value& error);
    bool DeployUnused(const DEPOLY_UNSED_INPUT& input, const StillFeasible& feasible, Json::Value& error);
    static bool EstimateSize(const _space_estimate_size_params_& params, Json::Value& out);
    /// `uuid` is the space's that the request found at the path, empty when it had none yet.
    bool CancelVolumeCreate(const std::string& path, const std::string& uuid);

    // Growth, repair, migration and conversion: VolumeExpand.cpp

    static bool ExpandFeasibilityCheck(bool force, Json::Value& out, const std::string& path);
    // Each job changes only the space that the input's validator found, told by its uuid. `feasible` makes
    // the request's feasibility check again, which the job does once it holds the lock, and changes nothing
    // when it refuses.
    bool ExpandVolumeByAddDisk(EXPAND_SPACE_INPUT& input, const std::string& spaceId,
                               const StillFeasible& feasible, Json::Value& error);
    bool ExpandVolumeUnalloc(const EXPAND_VOLUME_UNALLOC_INPUT& input, const StillFeasible& feasible,
                             Json::Value& error);
    bool ExpandVolumeUnalloc(const std::string& path, const std::string& spaceId, const std::string& poolId,
                             Json::Value& error);
    /// `force` is the request's, for the feasibility check that the job makes again under its lock.
    bool ExpandVolumePoolChild(const EXPAND_POOL_CHILD_INPUT& input, const std::string& desc, bool force,
                               Json::Value& error);
    bool ExpandUnfinishedVKZ(const EXPAND_UNFINISHED_VKZ_INPUT& input, Json::Value& error);
    bool RepairVolume(REPAIR_SPACE_INPUT& input, const std::string& spaceId, const StillFeasible& feasible,
                      Json::Value& error);
    bool MigrateVolume(MIGRATE_SPACE_INPUT& input, const StillFeasible& feasible, Json::Value& error);
    /// Does nothing; kept for the programs that are linked against it.
    static bool MigrateVolume(MIGRATE_SPACE_INPUT& input, const std::string& spaceId, Json::Value& error);
    bool ConvertVKZToPool(CONVERT_VKZ_TO_POOL_INPUT& input);
    /// The conversion as the last step of another job, under that job's lock and progress record.
    bool ConvertVKZToPoolPrivate(const std::string& path, const std::string& spaceId);

    // Deletion: VolumeDelete.cpp

    /// Lists the reasons against the deletion under result["check"]. Their number, or -1 on failure.
    static int FeasibilityCheckDeleteVolume(Json::Value& result, const Json::Value& shares,
                                            const Json::Value& luns, const std::string& volume);
    static bool DeleteFeasibilityCheck(bool force, const std::set<std::string>& paths, Json::Value& out);
    static bool CheckVolumeCrashed(const char* path);
    static bool UnmountFeasibilityCheck(bool force, const char* path, Json::Value& out);
    /// The uuids of the spaces that the ids name, each read in the look that resolves its id. Nothing when an
    /// id names no space that can be told.
    static std::optional<std::set<std::string>> SpacesNamedBy(const Json::Value& ids);
    /// The volumes with the uuids of their spaces, each one of `named`: a volume whose space is another than
    /// the one that the request's first look found is no volume that it named. Nothing when one of them
    /// cannot be read or is another.
    static std::optional<NamedVolumes> NameVolumes(const std::set<std::string>& paths,
                                                   const std::set<std::string>& named);
    /// `force` is the request's, for the checks that the job makes again under its lock.
    bool DeleteVolume(const NamedVolumes& volumes, bool deleteSpace, bool force);
    /// `progress` holds a record for each volume of the job; `index` is this volume's.
    static bool DeleteVolumeByPath(const std::string& path, bool deleteSpace, StorageUtil* progress,
                                   int index);

    // Scrubbing, trim and the extent size: VolumeMaintenance.cpp

    /// Starts only the scrubbing of the space with `uuid`.
    static bool DataScrubbing(const std::string& path, const std::string& uuid);
    /// Stops only the scrubbing of the space with `uuid`.
    static bool CancelDataScrubbing(const std::string& path, const std::string& uuid, bool pause);
    /// Only on the volume whose space has `uuid`; false when it is another or cannot be told.
    static bool SetDataScrubbingSchedule(const std::string& path, const std::string& schedule,
                                         const std::string& uuid);
    static bool SsdTrimInputValidate(const Json::Value& params);
    static bool SsdTrimSave(const Json::Value& params, Json::Value& out);
    static bool SsdTrimGet(const Json::Value& params, Json::Value& out);
    static bool iSCSIExtentSizeGet(const std::string& path, Json::Value& out);
    static bool iSCSIExtentSizeSet(const std::string& path, unsigned size);

    // What the system's programs do with no request behind it: AutoVolume.cpp

    bool CreateVolumeForAssistantInstall();
    /// `diskPaths` is null at boot-up, or the hot-added disks with commas between them.
    bool CreateVolumeForVPXM(const char* diskPaths);
    /// Makes the volumes on the `candidates` that are empty under the space lock, their disks claimed by this
    /// process: the `empty` ones before the lock (false when another job holds one of them), the `marked`
    /// ones, which carried the system's storage as they were sorted, once they are found empty under it.
    bool CreateOnClaimedDisks(const QLIBSZLIST* empty, const QLIBSZLIST* candidates,
                              const std::vector<std::string>& marked, Json::Value& error);
    /// Adds to `claimed` the marked disks that it claims.
    bool DoVPXMCreateVolumes(const QLIBSZLIST* disks, const std::vector<std::string>& marked,
                             std::vector<std::string>& claimed, Json::Value& error);
    /// Leaves no action-log entry or progress record when there is nothing to grow.
    bool ResizeVolumeForVPXMAtBootup(const char* disk);
    bool ResizeVolumeForVPXM(const char* disk);
    int GetDefaultVolumeDesc(char* buffer, int size, _tag_FSTYPE fsType);

    // The disks that those programs work on: AutoVolumeDisks.cpp

    /// Appends the disks of the more common sector size, since an array cannot mix the two.
    static bool GetDiskPath(QLIBSZLIST** disks, int containers);
    /// 0 with a list of devices that the caller frees, or -1.
    static int ValidVolumeCreateDiskPath(const char* diskPaths, QLIBSZLIST** out);
    static bool ValidVolumeResizeDiskPath(const char* disk, std::string& device, std::string& volume);
    static bool IsDiskUsedByBatchJob(const QLIBSZLIST* disks);
    static bool HasDataVolume(const QLIBSZLIST* disks);
    static bool VeyPXMLimitCheck(const char* disk);
    static bool IsSpaceSizeLessThanMaxFSSize(_space_building_task_ task, _space_dev_type_ devType,
                                             QLIBSZLIST* disks, unsigned count);

private:
    void CreateVolumeJob(CREATE_VOLUME_INPUT& input, const std::string& volume,
                         const StillFeasible& feasible);
    bool BuildVolume(CREATE_VOLUME_INPUT& input, const std::string& volume, StoppedServices& owed);
    void CreateOnPoolJob(const CREATE_VOLUME_ON_POOL_INPUT& input, const std::string& volume,
                         const StillFeasible& feasible);
    void DeployUnusedJob(const DEPOLY_UNSED_INPUT& input, SpaceInfo& space, const std::string& volume,
                         const StillFeasible& feasible);

    void BeginProgress(_space_building_task_ task, const std::string& path,
                       const QLIBSZLIST* disks = nullptr);
    void ExpandPoolChildJob(const EXPAND_POOL_CHILD_INPUT& input, const std::string& desc, bool force);
    bool GrowFileSystem(const std::string& path);
    bool GrowFileSystemUnlessCached(const std::string& path, CacheConfig& cache, bool showStep);
    bool ConvertIfAsked(bool asked, const std::string& path, const std::string& spaceId);

    void DeleteVolumeJob(const NamedVolumes& named, const LunsOnVolumes& luns, bool deleteSpace, bool force);
    bool MoveServiceData(const std::set<std::string>& paths);

    bool CreateOnVirtualDisk(CREATE_SPACE_INPUT& input, const std::string& disk);

    StorageUtil util_;
    ActionLog actionLog_;
    /// The last grow at boot-up failed after it had taken its volume away, or found its disk held by another
    /// job.
    bool growFailureTold_ = false;
};

} // namespace KOVA::Storage::CGI
