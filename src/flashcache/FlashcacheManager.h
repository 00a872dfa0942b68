// The back end of the SSD-cache methods.
#pragma once

#include "common/Api.h"
#include "common/Job.h"
#include "common/Records.h"
#include "kova/manager/StorageUtil.h"

#include <cstdlib>
#include <optional>

namespace KOVA::Storage::CGI {

inline void FreeText(char* text)
{
    std::free(text);
}
using HeapText = Owned<char, FreeText>;

struct CREATE_FLASHCACHE_INPUT {
    _tag_raid_type_ raidType = RAID_TYPE_NONE;
    FlashCacheWriteType cacheMode = FLASHCACHE_NONE;
    uint64_t size = 0;
    bool isMax = false; ///< a size beyond that of the RAID is cut to it
    bool skipSeqIO = false;
    StringList ssds;
    SpaceInfo target;
    HeapText targetUuid;
};

struct ESTIMATE_MEM_SIZE_INPUT {
    std::string referencePath;
    std::string spacePath;
    StringList devices;
    FlashCacheWriteType cacheMode = FLASHCACHE_NONE;
    _tag_raid_type_ raidType = RAID_TYPE_NONE;
};

/// What it means for the system's own RAIDs when some SSDs become a cache.
enum _tag_sys_raid_act_type : int {
    SYS_RAID_ACT_NONE = 1,
    SYS_RAID_ACT_REPAIR = 2,  ///< they are all the members of one
    SYS_RAID_ACT_WARNING = 3, ///< they are some of its members
};

/// Writes "sysRaidAct", and "sysRaidType" for a repair.
void DumpSysRaidAction(_tag_sys_raid_act_type action, const std::string& raidName, Json::Value& out);

inline FlashCacheConfigQuery ByCachePath(const char* path)
{
    return {.type = FLASHCACHE_QUERY_BY_CACHE_PATH, .cachePath = path};
}

/// Creation, removal and repair return true once their job has started.
class FlashcacheManager {
public:
    // Creation: FlashcacheManager.cpp

    static bool ValidateRaidLevel(const _tag_raid_type_& raidType);
    static bool ValidateCacheMode(const Json::Value& mode, FlashCacheWriteType& out);
    static bool ValidateSSD(const Json::Value& params, QLIBSZLIST** out);
    /// `uuid` may be null.
    static bool FindSpace(const Json::Value& params, _space_info_** out, char** uuid);
    static bool ValidateCreateInput(const Json::Value& params, CREATE_FLASHCACHE_INPUT& input);
    static bool CreateFeasibilityCheck(bool force, Json::Value& out, const std::string& referencePath,
                                       const std::string& ssds);
    static bool FindUnusedPathAndID(std::string& raidPath, std::string& ssdId);
    bool CreateCache(const CREATE_FLASHCACHE_INPUT& input, Json::Value& out);
    /// Leaves nothing behind when it fails.
    static bool CreateSSDConfAndRAID(FlashCacheConfig* config, const CREATE_FLASHCACHE_INPUT& input,
                                     const std::string& raidPath, const std::string& ssdId);
    static void DeleteSSDConfAndRAID(const _space_info_* target, const std::string& raidPath);

    // Removal: FlashcacheRemove.cpp

    static bool ValidateRemoveInput(const Json::Value& params, _space_info_** target, std::string& ssdPath,
                                    std::string& ssdId);
    static bool DeleteFeasibilityCheck(bool force, Json::Value& out, const std::string& ssdPath,
                                       const std::string& referencePath);
    /// Reads the configuration of the cache at `ssdPath`. When `target` is given, that has to be the cache
    /// called `ssdId` that serves it. 1 with it; after a log line, 0 when no configuration names the path,
    /// below 0 on failure or for another cache.
    static int ReadCacheConfig(const std::string& ssdPath, const std::string& ssdId,
                               const _space_info_* target, CacheConfig& config);
    /// Removes the flag of a repair of the cache at that path that did not live to remove it, before the
    /// cache's device is given back: it would keep the system from handling the next cache there when that
    /// degrades. False when the flag stays.
    static bool ForgetRepairFlag(const std::string& cacheDevicePath);
    /// `target` may be null.
    bool RemoveCache(const _space_info_* target, const std::string& ssdPath, const std::string& ssdId);

    // Configuration and repair: FlashcacheRepair.cpp

    static bool UpdateConfiguration(const char* cacheDevicePath, bool skipSeqIO);
    static bool FindTargetPath(const std::string& spaceId, std::string& targetDevice);
    static bool ValidateRepairInput(const Json::Value& params, QLIBSZLIST** disks, std::string& ssdId,
                                    _space_info_** target, _space_info_** cacheSpace);
    static bool RepairFeasibilityCheck(bool force, Json::Value& out, const std::string& cacheDevicePath,
                                       const std::string& disks);
    bool RepairCache(const QLIBSZLIST* disks, const std::string& ssdId, const _space_info_* target,
                     const _space_info_* cacheSpace, Json::Value& out);

    // Sizing and statistics: FlashcacheSizing.cpp

    static bool CheckPartitionStatus(const QLIBSZLIST* devices, _tag_sys_raid_act_type& action,
                                     std::string& raidName);
    static bool EstimateMemSize(const ESTIMATE_MEM_SIZE_INPUT& input, Json::Value& out);
    static void GetMemAllowedCacheSizeByte(Json::Value& out);
    static bool Get1GCacheMemComsuption(const std::string& volumeId, Json::Value& out);
    static void StatisticsCheck(Json::Value& out);
    static bool LoadStatistics(const std::string& volumeId, Json::Value& out);
    static bool LoadCaches(Json::Value& out);

private:
    bool BuildCache(const CREATE_FLASHCACHE_INPUT& input, SpaceLock& lock, CacheConfig& config);
    void RemoveCacheJob(const _space_info_* target, const std::string& ssdPath, const std::string& ssdId);
    void RepairCacheJob(const QLIBSZLIST* disks, const std::string& ssdId, const _space_info_& target,
                        const std::string& cachePath);

    /// 0, or -1 on failure.
    static int GetTargetDevPath(const char* cacheDevicePath, char* out, int size);
    static void GetFlagFilePath(const char* cacheDevicePath, char* out, int size);
    static bool IsCacheSynchronizingToDisk(const char* cache, const char* target);
    /// 0, or -1 on failure.
    static int SetCacheRecoveryMode(const char* cache, const char* target);
    /// True when the flag file is there, for ChangeQolvdToNormalState to remove.
    static bool StopFlushBeforeAddSSD(const char* cacheDevicePath, const char* flagFile);
    static void ChangeQolvdToNormalState(const char* flagFile);

    StorageUtil util_;
    ActionLog actionLog_;
};

// The progress entries of a creation or removal.
constexpr int kTargetEntry = 0;
constexpr int kCacheEntry = 1;

/// The items joined by commas, in a buffer that starts with `size` bytes. Nothing on failure.
std::optional<std::string> JoinList(const QLIBSZLIST* list, int size);

/// The number that a text starts with: 0 when there is none, the largest one when it is too large.
uint64_t LeadingNumber(std::string_view text);

} // namespace KOVA::Storage::CGI
