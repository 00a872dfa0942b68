// The back end of the storage overview and of the storage-wide settings.
#pragma once

#include "common/Api.h"
#include "kova/manager/ActionLog.h"
#include "kova/manager/Space.h"

namespace KOVA::Storage::CGI {

class StorageManager {
public:
    // The overview: StorageManager.cpp

    /// A list that cannot be read stays empty; the overview is answered all the same.
    bool LoadInfo(Json::Value& out);
    bool IsSupportSSDCache() const { return isSupportSSDCache; }

    static bool LoadPools(Space& space, Json::Value& out);
    static bool LoadUnDeployed(Space& space, Json::Value& out);
    static bool LoadDeployed(Space& space, _space_reference_type_ kind, Json::Value& out);
    static bool LoadDisks(Space& space, Json::Value& out, bool onlySsds);
    bool LoadVolumes(Space& space, Json::Value& out);
    static bool LoadISCSILuns(Space& space, Json::Value& out);
    static bool LoadISCSITargets(Json::Value& out);
    static bool LoadSpares(Json::Value& out);
    static bool LoadSpareConf(Json::Value& out);
    static bool LoadCaches(Space& space, Json::Value& out);
    static bool LoadFlashcaches(Space& space, Json::Value& out);
    /// Expansion units are listed under "env"; there is nothing to add.
    static bool LoadEnclosures(Json::Value&) { return true; }

    // What the machine is and can do: StorageEnvironment.cpp

    bool LoadEnv(Space& space, const Json::Value& disks, Json::Value& env);
    static bool LoadPorts(Json::Value& out);

    // The state of the system's own partitions: SystemStatus.cpp

    /// "normal", "degraded" or "crashed"; false when the system RAID cannot be read.
    static bool CheckSystemStatus(std::string& status);
    /// The ids of the disks that the warning file lists, joined by commas. Reading uses the file up.
    static bool WarnDiskContainsCrashedSpace(std::string& ids);

    // The settings: StorageSettings.cpp

    static bool InputValidRepairSysPartition(const Json::Value& params, std::string& path,
                                             _space_reference_type_& kind);
    static bool SetDataScrubbingSchedulePlan(const std::string& startTime, const std::string& plan,
                                             const std::string& interval, const std::string& enabled,
                                             const std::string& runTimeOption);
    static bool GetDataScrubbingSchedulePlan(Json::Value& out);
    static bool ResetDataScrubbingSchedule();
    static bool SetResyncSpeed(const std::string& option, int max, int min);
    static bool GetResyncSpeed(Json::Value& out);

private:
    static void CachesInfoToVolumes(const Json::Value& caches, Json::Value& volumes);
    static bool IsAnyVolumeDoingFSExpand(const Json::Value& volumes);

    void EnvToJsonSupport(Json::Value& out);
    bool EnvToJsonEBoxs(Json::Value& out);
    static void EnvToJsonBatchTask(Json::Value& out);
    static void EnvToJsonScrubbing(Json::Value& out);
    static void EnvToJsonSpaceSizeLimit(Json::Value& out);
    static bool IsShowPoolTab();

    void EnvToJsonSysStatus(Json::Value& out, const Json::Value& disks);
    void EnvToJsonRAIDSystemDiskGet(std::string& names);
    void ToJsonDiskStr(const _tag_disk_id_& id, std::string& name, Json::Value& container);

    StorageUtil util_;
    ActionLog actionLog_;
    bool isSupportSSDCache = QLIBCSupportGet("support_ssd_cache") != 0;
    bool isSupportRAIDGroup = QLIBCSupportRAIDGroup() != 0;
    bool isSupportSAS = QLIBCSupportSAS() != 0;
};

} // namespace KOVA::Storage::CGI
