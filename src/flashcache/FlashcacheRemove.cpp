// The removal of an SSD cache.
#include "flashcache/FlashcacheManager.h"
#include "frame/include/Utils.h"
#include "kova/ha_flashcache.h"
#include "kova/service.h"
#include "kova/vspace.h"
#include "volume/StoppedServices.h"
#include "volume/VolumeManager.h"

#include <charconv>

namespace KOVA::Storage::CGI {
namespace {

constexpr int kSystemLog = 1;
constexpr int kInformation = 1;

bool IsSpaceCrashed(const char* devicePath)
{
    const bool debug = KOVAFlashCacheIsDebug() != 0;
    if (devicePath == nullptr) {
        LogError("Incorrect Parameter");
        return false;
    }
    SpaceInfo space;
    if (KOVASpaceInfoGet(devicePath, space.Out()) <= 0 || !space) {
        LogError("Can't find space for %s", devicePath);
        return false;
    }
    if (debug) {
        LogError("Space path=%s status=%d", devicePath, space->status);
    }
    for (const auto& raid : Chain(space->raids)) {
        if (debug) {
            LogError("RAID status = %d", raid.status);
        }
        const int reason =
            raid.status == RAID_STATUS_CRASHED ? KOVASpaceCacheRAIDCrashedReasonGet(space.Get()) : 0;
        if (reason == CACHE_CRASH_DISK_LOST) {
            LogError("Detect space %s raid crash disk lost", devicePath);
            return true;
        }
        if (reason == CACHE_CRASH_DISK_ERROR) {
            LogError("Detect space %s raid crash disk error", devicePath);
        }
    }
    return space->status > 0 && (space->status & RAID_STATUS_CRASHED) != 0;
}

bool WriteRemovalEvent(int event, const std::string& ssdId)
{
    constexpr std::string_view kPrefix = "ssd_";
    int number = 0;
    if (!ssdId.starts_with(kPrefix) ||
        std::from_chars(ssdId.data() + kPrefix.size(), ssdId.data() + ssdId.size(), number).ec !=
            std::errc()) {
        LogError("Failed to parse SSD ID: %s", ssdId.c_str());
        return false;
    }
    if (KOVALogSet1(kSystemLog, kInformation, event, std::to_string(number).c_str(), "", "", "") < 0) {
        LogError("Failed to log cache %s remove", ssdId.c_str());
        return false;
    }
    return true;
}

void LogRemoveCache(bool withSync, const std::string& ssdId)
{
    const int event = withSync ? FLASHCACHE_EVENT_REMOVED_WITH_SYNC : FLASHCACHE_EVENT_REMOVED_WITHOUT_SYNC;
    if (!WriteRemovalEvent(event, ssdId)) {
        LogError("Failed to log remove cache %s syncing data", withSync ? "with" : "without");
    }
}

/// The work of a removal job under its lock, and what its closing steps need to know.
struct Removal {
    const _space_info_* target;
    const std::string& ssdPath;
    const std::string& ssdId;
    CacheConfig config;
    bool forced = false;
    bool cancelled = false;
    std::optional<int> savedAttribute;

    bool Run(StorageUtil& util);
    void RestoreAttribute() const;

private:
    bool RemoveLayer(StorageUtil& util);
    void ForceIfCrashed();
    bool RemoveOldStyle() const;
    bool RemoveLeftoverRaid() const;
    bool RemoveLeftoverCacheInfo() const;
    bool ForgetCache() const;
    bool ForgetTargetRecord() const;
    bool DeleteRaid() const;
    bool DeleteCacheInfo(const _space_info_* space) const;
    int ClearRecordOf(const _space_info_* space, const std::string& device) const;
};

/// Whether a cache is stacked on the space; true when that cannot be told.
bool MayHaveCacheLayer(const _space_info_* space)
{
    int layers = 0;
    return KOVAVSpaceLayerNumGet(space, &layers) < 0 || (layers & VSPACE_LAYER_CACHE) != 0;
}

/// 1 when there is a space at the device path, 0 when there is none, below 0 when that cannot be told.
int FindSpaceAt(const std::string& devicePath, SpaceInfo& space)
{
    const _space_filter_ filter{.devicePath = devicePath.c_str()};
    const int found = KOVASpaceInfoFilter(&filter, space.Out());
    return found > 0 && !space ? -1 : found;
}

bool Removal::Run(StorageUtil& util)
{
    const int found = FlashcacheManager::ReadCacheConfig(ssdPath, ssdId, target, config);
    if (found == 0) {
        return RemoveLeftoverRaid();
    }
    if (found < 0) {
        return false;
    }
    const bool newStyle = config->oldStyle == 0 && config->newStyle != 0 && target != nullptr;
    return newStyle ? RemoveLayer(util) : RemoveOldStyle();
}

bool Removal::RemoveLayer(StorageUtil& util)
{
    const char* reference = target->referencePath.c_str();
    char layerPath[SPACE_PATH_SIZE] = "";
    if (KOVAVSpaceLayerPathGet(VSPACE_LAYER_CACHE, &reference, layerPath, sizeof layerPath) < 0) {
        LogError("Failed to get cache device path");
        // A creation that was killed before it stacked its cache leaves it so. With no layer there is nothing
        // to flush, and the cache goes as it would without a target: the library destroys none that holds
        // data.
        if (MayHaveCacheLayer(target)) {
            return false;
        }
        LogError("SSD cache [%s] is not stacked on [%s]", ssdPath.c_str(), reference);
        return RemoveOldStyle();
    }
    util.ProgressUpdate(BUILD_STEP_STOP_SERVICES, kTargetEntry);
    util.ProgressUpdate(BUILD_STEP_STOP_SERVICES, kCacheEntry);
    if (IsWriteBack(config->mode)) {
        ForceIfCrashed();
        const int flushed = KOVAFlashCacheFlush(layerPath);
        if (flushed < 0) {
            LogLibraryError("Failed to flush flashcache on %s ", reference);
        }
        if (flushed <= 0) {
            cancelled = flushed == 0;
            return false;
        }
    }
    if (KOVAHAIsRunning() != 0) {
        KOVAHAFlashcacheRemoveDL(target);
    }
    if (KOVAFlashCachePinDeleteVolumeBitmap(config->targetReferencePath) != 0) {
        LogError("Can't delete volume (%s) bitmap", config->targetReferencePath);
    }
    if (!ForgetCache()) {
        return false;
    }
    // This takes the configuration and the RAID away with the layer, and gives the device back.
    const _vspace_delete_request_ request{VSPACE_LAYER_CACHE, target, 0};
    char device[SPACE_PATH_SIZE] = "";
    if (KOVAVSpaceWrapperDelete(&request, device, sizeof device) < 0) {
        LogLibraryError("Failed to DELETE flashcache on %s ", reference);
        if (QLIBSpaceCacheInfoSet(target, config.Get()) < 0) {
            LogError("Fail to set cache info");
        }
        return false;
    }
    // Only now has the cache left its target.
    if (config->mode != FLASHCACHE_READ_ONLY) {
        LogRemoveCache(!forced, ssdId);
    }
    return true;
}

/// A flush from or to a crashed device can never finish, so the cache could never go.
void Removal::ForceIfCrashed()
{
    const bool targetCrashed = IsSpaceCrashed(config->targetPath);
    const bool cacheCrashed = IsSpaceCrashed(config->cachePath);
    if (!targetCrashed && !cacheCrashed) {
        return;
    }
    LogError("Detect target crash = %d, cache crash = %d, do force remove", targetCrashed, cacheCrashed);
    if (const int attribute = KOVAFlashCacheAttributeGet(config->cachePath, config->targetPath);
        attribute != -1) {
        savedAttribute = attribute;
    } else {
        LogError("Failed to get original cache attribute");
    }
    forced = true;
    if (KOVAFlashCacheAttributeSet(config->cachePath, config->targetPath, FLASHCACHE_ATTR_FORCE_REMOVE) !=
        0) {
        LogError("Error: Unable to set the remove check");
    }
}

void Removal::RestoreAttribute() const
{
    if (savedAttribute &&
        KOVAFlashCacheAttributeSet(config->cachePath, config->targetPath, *savedAttribute) != 0) {
        LogError("Error: Failed to restore attribute");
    }
}

bool Removal::RemoveOldStyle() const
{
    if (KOVAFlashCacheDestroy(ssdPath.c_str()) != 0) {
        LogError("Failed to destory flashcache on %s", ssdPath.c_str());
        return false;
    }
    // Only now has the cache left its target, and with it what it had not written back.
    if (IsWriteBack(config->mode) || config->mode == FLASHCACHE_WRITE_THROUGH) {
        LogRemoveCache(!IsWriteBack(config->mode), ssdId);
    }
    // The configuration tells the target, whose record goes first; once the configuration has gone, a removal
    // that is killed finds the RAID as a creation's leftover.
    if (!ForgetCache()) {
        return false;
    }
    const auto query = ByCachePath(ssdPath.c_str());
    if (KOVAFlashCacheConfigDelete(&query) < 0) {
        LogLibraryError("Failed to delete config of SSD cache [%s] ", ssdPath.c_str());
        return false;
    }
    return DeleteRaid();
}

/// What names the cache's device and SSD id goes before the RAID gives them back: a new cache there would
/// otherwise be taken for this one, or inherit its records, and a removal killed on the way could not be
/// finished.
bool Removal::ForgetCache() const
{
    return ForgetTargetRecord() && FlashcacheManager::ForgetRepairFlag(ssdPath);
}

/// A removal without its target, and the old style of cache, are told the target by the configuration, and
/// clear its record only where that names this cache.
bool Removal::ForgetTargetRecord() const
{
    if (target != nullptr && config->oldStyle == 0) {
        return DeleteCacheInfo(target);
    }
    SpaceInfo found;
    const _space_info_* space = target;
    if (space == nullptr) {
        if (config->targetPath == nullptr || *config->targetPath == '\0' ||
            KOVASpaceInfoGet(config->targetPath, found.Out()) <= 0 || !found) {
            return true;
        }
        space = found.Get();
    }
    return ClearRecordOf(space, ssdPath) >= 0;
}

/// A cache RAID that no configuration names is what a creation left when it was killed before it wrote one. A
/// creation builds its RAID and writes its configuration under the space lock, which this job holds, so none
/// is still at work on it; and nothing is stacked without a configuration, which the library checks again as
/// it deletes the RAID.
bool Removal::RemoveLeftoverRaid() const
{
    SpaceInfo raid;
    const int found = FindSpaceAt(ssdPath, raid);
    if (found == 0) {
        return RemoveLeftoverCacheInfo();
    }
    if (found < 0 || raid->referenceType != SPACE_REF_SSD_CACHE) {
        return false;
    }
    SpaceMeta meta;
    if (KOVASpaceMetaGet(raid.Get(), meta.Out()) < 0 || !meta || ssdId != meta->id) {
        LogError("SSD cache RAID [%s] is not %s", ssdPath.c_str(), ssdId.c_str());
        return false;
    }
    LogError("SSD cache RAID [%s] has no config, remove what its creation left", ssdPath.c_str());
    return (target == nullptr || ClearRecordOf(target, ssdPath) >= 0) &&
           FlashcacheManager::ForgetRepairFlag(ssdPath) && DeleteRaid();
}

/// A removal of an earlier version that was killed once it had taken the cache away, with its configuration
/// and its RAID, left only the target's record of it, which names the cache's device still.
bool Removal::RemoveLeftoverCacheInfo() const
{
    if (target == nullptr || ClearRecordOf(target, ssdPath) <= 0) {
        return false;
    }
    LogError("SSD cache [%s] had gone, removed what [%s] recorded of it", ssdPath.c_str(),
             target->path.c_str());
    return true;
}

/// A RAID that has gone already counts as deleted, so that a removal that was killed after it can be run
/// again.
bool Removal::DeleteRaid() const
{
    if (KOVASpaceSSDCacheDelete(ssdPath.c_str()) >= 0) {
        return true;
    }
    LogLibraryError("Failed to delete SSD cache [%s] ", ssdPath.c_str());
    SpaceInfo raid;
    return FindSpaceAt(ssdPath, raid) == 0;
}

bool Removal::DeleteCacheInfo(const _space_info_* space) const
{
    if (QLIBSpaceCacheInfoDelete(space) < 0) {
        LogError("Fail to delete cache info of space [%s]", space->path.c_str());
        return false;
    }
    return true;
}

/// Clears the space's record of a cache where it names the device. 1 when it did, 0 when none names it, below
/// 0 when that cannot be told or the record stays.
int Removal::ClearRecordOf(const _space_info_* space, const std::string& device) const
{
    char recorded[SPACE_PATH_SIZE] = "";
    const int has = QLIBSpaceCacheInfoGet(space, recorded, sizeof recorded);
    if (has < 0) {
        LogError("Fail to get cache info of space [%s]", space->path.c_str());
        return -1;
    }
    if (has == 0 || device != recorded) {
        return 0;
    }
    return DeleteCacheInfo(space) ? 1 : -1;
}

} // namespace

bool FlashcacheManager::ValidateRemoveInput(const Json::Value& params, _space_info_** target,
                                            std::string& ssdPath, std::string& ssdId)
{
    const auto id = StringMember(params, "ssd_id");
    if (!id) {
        LogError("Input has no SSD ID");
        return false;
    }
    const auto path = StringMember(params, "ssd_path");
    if (!path) {
        LogError("Input has no SSD path");
        return false;
    }
    ssdId = *id;
    ssdPath = *path;
    return !params.isMember("reference_path") || FindSpace(params, target, nullptr);
}

int FlashcacheManager::ReadCacheConfig(const std::string& ssdPath, const std::string& ssdId,
                                       const _space_info_* target, CacheConfig& config)
{
    const auto query = ByCachePath(ssdPath.c_str());
    if (const int found = KOVAFlashCacheConfigGet(&query, config.Out()); found <= 0 || !config) {
        LogError("Fail to get config of SSD cache [%s] ret=%d", ssdPath.c_str(), found);
        return found == 0 ? 0 : -1;
    }
    // Else a removal could take another space's cache away without its flush, and a repair could prepare one
    // cache and rebuild another.
    if (target != nullptr &&
        (config->targetReferencePath == nullptr || config->ssdId == nullptr ||
         target->referencePath != config->targetReferencePath || ssdId != config->ssdId)) {
        LogError("SSD cache %s [%s] is not the cache of [%s]", ssdId.c_str(), ssdPath.c_str(),
                 target->referencePath.c_str());
        return -1;
    }
    return 1;
}

bool FlashcacheManager::DeleteFeasibilityCheck(bool force, Json::Value& out, const std::string& ssdPath,
                                               const std::string& referencePath)
{
    const bool canUnmount =
        referencePath.empty() || VolumeManager::UnmountFeasibilityCheck(force, referencePath.c_str(), out);
    return FeasibilityCheck(FEAS_CACHE_DELETE, force, out, ssdPath.c_str()) && canUnmount;
}

bool FlashcacheManager::RemoveCache(const _space_info_* target, const std::string& ssdPath,
                                    const std::string& ssdId)
{
    const auto identity = IdentifyCache(ssdPath, target);
    return identity && RunInBackground([&] { RemoveCacheJob(target, ssdPath, ssdId, *identity); });
}

void FlashcacheManager::RemoveCacheJob(const _space_info_* target, const std::string& ssdPath,
                                       const std::string& ssdId, const CacheIdentity& identity)
{
    SpaceLock lock;
    Removal removal{.target = target, .ssdPath = ssdPath, .ssdId = ssdId, .config = CacheConfig()};
    const bool removed = Attempt([&] {
        if (target != nullptr) {
            util_.ProgressBegin(BUILD_TASK_UNMOUNT_CACHE, BUILD_STEP_BEGIN, target->referenceType,
                                target->referencePath, nullptr, kTargetEntry, "", "", nullptr);
            util_.ProgressBegin(BUILD_TASK_DELETE, BUILD_STEP_BEGIN, SPACE_REF_SSD_CACHE, ssdPath, nullptr,
                                kCacheEntry, ssdId, target->referencePath, nullptr);
        }
        actionLog_.UnmountFlashcache(Started(), target);
        return lock.Take("failed to lock unmount ssd cache, kovaerr=") &&
               StillTheCache(ssdPath, target, identity) && removal.Run(util_);
    });
    Close({
        [&] { util_.ProgressEnd(kCacheEntry); },
        [&] { util_.ProgressEnd(kTargetEntry); },
        [&] {
            actionLog_.UnmountFlashcache(Finished(removed || removal.cancelled),
                                         removal.cancelled ? nullptr : target);
        },
        [&] { lock.ReleaseAlways(); },
        [&] {
            if (!removed) {
                removal.RestoreAttribute();
            }
        },
        [&] { KOVAFlashCacheConfigFree(removal.config.Release()); },
        StartServicesLeftStopped,
    });
    // The ordinary exit, which runs the exit handlers, and not the immediate one that ends other jobs.
    os::exit(EXIT_SUCCESS);
}

} // namespace KOVA::Storage::CGI
