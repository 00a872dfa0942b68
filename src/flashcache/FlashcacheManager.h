// The back end of the SSD-cache methods.
#pragma once

#include "common/Api.h"
#include "common/Job.h"
#include "common/Records.h"
#include "flashcache/CacheSettingsNote.h"
#include "kova/manager/StorageUtil.h"

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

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

/// What of a cache and of its target is never given out again, as a request found them: the uuid of the
/// cache's RAID, and that of the target. Empty for what was not there, or not named.
struct CacheIdentity {
    std::string raidUuid;
    std::string targetUuid;
};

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

    /// Reads the uuid of the RAID at the cache's device into `identity`, empty when none is there: the first
    /// look of a request at the cache that it names. False, after a log line, when that cannot be told.
    static bool IdentifyCache(const std::string& cachePath, CacheIdentity& identity);
    /// Whether the cache's device and the target are still what the request found: asked under the lock,
    /// since a device, a path and an SSD id go to the next cache or space once theirs has gone.
    static bool StillTheCache(const std::string& cachePath, const _space_info_* target,
                              const CacheIdentity& identity);

    // Removal: FlashcacheRemove.cpp

    /// `targetUuid` gets the uuid of the target, when one is named.
    static bool ValidateRemoveInput(const Json::Value& params, _space_info_** target, std::string& ssdPath,
                                    std::string& ssdId, std::string& targetUuid);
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
    bool RemoveCache(const _space_info_* target, const std::string& ssdPath, const std::string& ssdId,
                     const CacheIdentity& identity);

    // Configuration and repair: FlashcacheRepair.cpp

    static bool UpdateConfiguration(const char* cacheDevicePath, bool skipSeqIO);
    static bool FindTargetPath(const std::string& spaceId, std::string& targetDevice);
    /// Whether the cache at the device serves the target whose device FindTargetPath found. False, after a
    /// log line, when it serves another or that cannot be told.
    static bool ServesTarget(const char* cacheDevicePath, const std::string& targetDevice);
    static bool ValidateRepairInput(const Json::Value& params, QLIBSZLIST** disks, std::string& ssdId,
                                    _space_info_** target, _space_info_** cacheSpace,
                                    std::string& targetUuid);
    static bool RepairFeasibilityCheck(bool force, Json::Value& out, const std::string& cacheDevicePath,
                                       const std::string& disks);
    bool RepairCache(const QLIBSZLIST* disks, const std::string& ssdId, const _space_info_* target,
                     const _space_info_* cacheSpace, const std::string& targetUuid, Json::Value& out);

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
    void RemoveCacheJob(const _space_info_* target, const std::string& ssdPath, const std::string& ssdId,
                        const CacheIdentity& identity);
    void RepairCacheJob(const QLIBSZLIST* disks, const std::string& ssdId, const _space_info_& target,
                        const std::string& cachePath, const CacheIdentity& identity);

    /// 0, or -1 on failure.
    static int GetTargetDevPath(const char* cacheDevicePath, char* out, int size);
    static void GetFlagFilePath(const char* cacheDevicePath, char* out, int size);
    static bool IsCacheSynchronizingToDisk(const char* cache, const char* target);
    /// 0, or -1 on failure. `before` gets what each setting was before it changed, and `note` notes them
    /// all before the first change; none is changed when one cannot be read or noted.
    static int SetCacheRecoveryMode(const char* cache, const char* target, CacheSettings& before,
                                    CacheSettingsNote& note);
    /// True when the flag file is there, for ChangeQolvdToNormalState to remove.
    static bool StopFlushBeforeAddSSD(const char* cacheDevicePath, const char* flagFile,
                                      CacheSettings& before, CacheSettingsNote& note);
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
