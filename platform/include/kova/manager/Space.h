// The operations on spaces, and the validators that read their inputs from a request's parameters.
#pragma once

#include "kova/flashcache.h"
#include "kova/manager/StorageUtil.h"
#include "kova/manager/inputs.h"

#include <memory>
#include <set>

struct _tag_iscsi_lun_;

namespace KOVA::QRT::STORAGE_MANAGER {

/// Either a scope over kinds of spaces, for listings, or one space. Operations return true when done.
class Space {
public:
    Space() = default;
    explicit Space(_space_reference_type_ kinds) : kinds_(kinds) {}
    /// The space at a device or reference path, whatever its kind.
    explicit Space(std::string path) : path_(std::move(path)) {}
    /// The same, only if it is of that kind. Every space with disks of its own counts as a pool, but only
    /// under its device path.
    Space(_space_reference_type_ kind, std::string path) : kinds_(kind), path_(std::move(path)) {}

    static bool CreateSpaceInputValidate(_space_reference_type_ kind, const Json::Value& params,
                                         CREATE_SPACE_INPUT& input);
    static bool ValidInputExpand(const Json::Value& params, EXPAND_SPACE_INPUT& input);
    static bool ValidInputRepair(const Json::Value& params, REPAIR_SPACE_INPUT& input);
    static bool ValidInputMigrate(const Json::Value& params, MIGRATE_SPACE_INPUT& input);
    static bool ValidInputExpandUnalloc(const Json::Value& params, std::string& path);
    static bool ValidInputExpandPoolChild(const Json::Value& params, EXPAND_POOL_CHILD_INPUT& input);
    static bool ValidInputExpandUnfinished(const Json::Value& params, EXPAND_UNFINISHED_VKZ_INPUT& input,
                                           _space_reference_type_ kind);
    static bool ValidInputDataScrubbing(const Json::Value& params, std::string& path);
    static bool ValidInputEstimateSize(const Json::Value& params, _space_estimate_size_params_& request);
    /// The paths of the volumes that "space_id" names, as one id or as an array of them.
    static bool ValidInputSpaceID(const Json::Value& params, std::set<std::string>& volumes);
    static bool ValidInputDelete(const Json::Value& params, std::set<std::string>& volumes);
    /// The device path of the pool that "space_id" names.
    static bool ValidInputDelete(const Json::Value& params, std::string& poolPath);
    /// False when packages live on the volumes, or on the pool's; the two texts then name both.
    static bool ValidCanBeDelete(const std::set<std::string>& volumes, const char* language,
                                 std::string& volumeNames, std::string& packageNames);
    static bool ValidCanBeDelete(const std::string& poolPath, const char* language, std::string& volumeNames,
                                 std::string& packageNames);

    /// Builds a space on disks for a volume path or a LUN name, or a pool for the empty reference.
    static bool Create(const CREATE_SPACE_INPUT& input, const std::string& reference, _tag_FSTYPE fsType,
                       std::string& spacePath);
    /// Makes the first partition of the input's one disk the space of a volume.
    static bool CreateForVPXM(const CREATE_SPACE_INPUT& input, const std::string& volumePath);
    /// Carves a space out of a pool; a size of 0 takes all that is free.
    static bool Allocate(const std::string& poolPath, uint64_t size, const std::string& reference,
                         _space_reference_type_ kind, _tag_FSTYPE fsType, std::string& spacePath);
    static bool DoBadSectorRemap(_tag_raid_type_ raidType, int diskCount, const std::string& spacePath,
                                 StorageUtil& util);
    /// Stops the space's creation and takes back what was built. False when it is too late for that.
    bool Cancel();
    /// The same for the space of a block LUN, only while the LUN of the space's name is the one that the
    /// record was read from: the creation of a LUN that has been given the name since goes on.
    bool Cancel(const _tag_iscsi_lun_& lun);
    /// Refuses a space that still holds pool children, a mounted volume, a LUN or a cache.
    bool Delete();
    static bool Delete(const std::string& spacePath);

    /// On a pool's child, the operations that concern disks work on the pool.
    bool Expand(const EXPAND_SPACE_INPUT& input);
    bool Repair(const REPAIR_SPACE_INPUT& input);
    bool Migrate(const MIGRATE_SPACE_INPUT& input);
    bool ExpandUnalloc(const EXPAND_UNALLOC_SPACE_INPUT& input);
    bool ExpandUnfinishedVKZ(_tag_enum_space_vkz_action_ action, const QLIBSZLIST* disks,
                             _space_build_obj_* progress);
    bool ExpandPoolChild(uint64_t newSize);
    /// Turns a volume's own hybrid RAID, grown by the input's disks, into a pool that holds the volume.
    bool ConvertVKZToPool(const CONVERT_VKZ_TO_POOL_INPUT& input);

    /// Copies the system to those of the space's disks whose system partitions have failed.
    bool RepairSystemPartition();

    /// Starts a scrubbing, or resumes a paused one; it runs on after the call.
    bool DoDataScrubbing();
    /// False when there is nothing to cancel or pause.
    bool CancelDataScrubbing(bool pause);
    /// Whether the scheduled scrubbing covers this space: any text but "no", "none", "false", "0" or none.
    bool SetDataScrubbingSchedule(const char* schedule);

    /// Writes "support" and "enable", and the trim's "schedule" while it is on.
    static void ToJsonSsdTrim(Json::Value& out, const _space_info_* space);

    /// The size that the request would give; 0 for a space that has nothing to grow into.
    static bool EstimateSize(const _space_estimate_size_params_& request, uint64_t& size, int& stopType);
    /// Which services the task stops: "none", "volume" or "all".
    static std::string ToJsonStopServiceType(const std::string& path, _space_building_task_ task,
                                             int stopType);

    /// The names that answers give to a kind of space and to a cache's write mode.
    static std::string ToJsonSpaceType(_space_reference_type_ kind);
    static std::string ToJsonCacheMode(FlashCacheWriteType mode);
    /// Sets `user` to the reference path of the one of `spaces` that has the disk; empty when none has.
    static void GetDiskStatus(const std::string& device, const _space_info_* spaces,
                              const _tag_raid_for_system_* system, std::string& user, std::string& status);

    /// The space's record, which lives as long as this object; null when there is no such space.
    const _space_info_* GetCurrent();
    bool GetReferencePath(std::string& reference) const;
    /// The reference paths of that kind on this space or pool. False when there are none.
    bool GetReferencePath(_space_reference_type_ kind, std::set<std::string>& references) const;
    /// The device that the space's file system is mounted from. False when there is no such space.
    bool GetMountDevPath(std::string& device) const;
    bool IsPoolChild() const;
    bool IsActing() const;
    bool HasSpaceActioning() const;

private:
    friend struct SpaceScope;

    _space_reference_type_ kinds_ = SPACE_REF_ALL;
    std::string path_;
    std::shared_ptr<_space_info_> current_;
};

} // namespace KOVA::QRT::STORAGE_MANAGER
