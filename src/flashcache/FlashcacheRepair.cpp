// Changing an SSD cache that stays in place: its configuration, and the repair of its RAID.
#include "common/DiskClaims.h"
#include "common/SpaceIdentity.h"
#include "common/Text.h"
#include "flashcache/FlashcacheManager.h"
#include "frame/include/Utils.h"
#include "kova/vspace.h"
#include "volume/StoppedServices.h"

namespace KOVA::Storage::CGI {
namespace {

/// While a cache's file of this name exists, the system event daemon leaves its degraded RAID alone.
constexpr const char* kFlagPrefix = "/tmp/qolvd-stop-handle-degrade";
constexpr int kPathSize = 4095;
constexpr int kDeviceSize = 512;
/// The seconds that a cache gets to stop writing back.
constexpr unsigned kSettleTime = 10;

constexpr std::pair<FlashCacheSysctl, int> kRecoverySettings[] = {
    {FLASHCACHE_SYSCTL_SYNC_PAUSED, 0},   {FLASHCACHE_SYSCTL_RECOVERY, 1},
    {FLASHCACHE_SYSCTL_IDLE_CLEANING, 0}, {FLASHCACHE_SYSCTL_WRITE_POLICY, 2},
    {FLASHCACHE_SYSCTL_SYNCING, 0},
};

/// Null when there is none, or on failure.
CacheConfig RunningConfig(const char* cacheDevicePath)
{
    const auto query = ByCachePath(cacheDevicePath);
    CacheConfig config;
    if (KOVAFlashCacheConfigTmpGet(&query, config.Out()) < 0) {
        LogError("Fail to get SSD cache config");
    }
    return config;
}

/// The target's record as it is now, once the cache and the target are found to be those of the request: a
/// conversion or an expansion that ran while the repair waited for the lock may have changed the record, or
/// given the path to another space.
bool FindAgain(const std::string& cachePath, const std::string& ssdId, const _space_info_& target,
               const CacheIdentity& identity, SpaceInfo& current)
{
    if (!FlashcacheManager::StillTheCache(cachePath, &target, identity)) {
        return false;
    }
    if (KOVASpaceInfoGet(target.referencePath.c_str(), current.Out()) <= 0 || !current) {
        LogLibraryError("Can't find space for %s ", target.referencePath.c_str());
        return false;
    }
    CacheConfig config;
    return FlashcacheManager::ReadCacheConfig(cachePath, ssdId, current.Get(), config) > 0;
}

} // namespace

bool FlashcacheManager::UpdateConfiguration(const char* cacheDevicePath, bool skipSeqIO)
{
    if (cacheDevicePath == nullptr) {
        LogError("Invalid paramters");
        return false;
    }
    const CacheConfig config = RunningConfig(cacheDevicePath);
    if (!config) {
        return false;
    }
    if ((config->skipSeqIO != 0) == skipSeqIO) {
        return true;
    }
    config->skipSeqIO = skipSeqIO;
    if (KOVAFlashCacheConfigSet(config.Get()) != 0) {
        LogError("Fail to update flashcache's config file");
        return false;
    }
    return true;
}

bool FlashcacheManager::FindTargetPath(const std::string& spaceId, std::string& targetDevice)
{
    // The id is resolved in the look that reads the uuid of its space, and the record found next is held
    // against it, so that the device is of the space that the id named, not of one that took its path.
    std::string spacePath;
    std::string uuid;
    if (!StorageUtil::ValidSpacePath(Json::Value(spaceId), spacePath, uuid)) {
        LogError("validate space reference path error");
        return false;
    }
    const _space_filter_ filter{.referencePath = spacePath.c_str()};
    SpaceInfo space;
    if (KOVASpaceInfoFilter(&filter, space.Out()) <= 0 || !space || !IsTheSpace(*space, uuid)) {
        LogError("failed to get space of %s", spacePath.c_str());
        return false;
    }
    char device[kDeviceSize] = "";
    if (QLIBVSpaceUnderDevPathGet(space.Get(), VSPACE_LAYER_CACHE, device, sizeof device) != 0) {
        LogError("Can't find under dever path");
        return false;
    }
    targetDevice = device;
    return true;
}

bool FlashcacheManager::ServesTarget(const char* cacheDevicePath, const std::string& targetDevice)
{
    const CacheConfig config = RunningConfig(cacheDevicePath);
    if (!config || config->targetPath == nullptr || targetDevice != config->targetPath) {
        LogError("SSD cache [%s] does not serve [%s]", cacheDevicePath, targetDevice.c_str());
        return false;
    }
    return true;
}

bool FlashcacheManager::ValidateRepairInput(const Json::Value& params, QLIBSZLIST** disks, std::string& ssdId,
                                            _space_info_** target, _space_info_** cacheSpace,
                                            std::string& targetUuid)
{
    const auto path = StringMember(params, "ssd_path");
    const auto id = StringMember(params, "ssd_id");
    if (!path || !id) {
        LogError("Invalid input");
        return false;
    }
    ssdId = *id;
    if (!ValidateSSD(params, disks)) {
        LogError("Illegal SSD path");
        return false;
    }
    HeapText uuid;
    if (!FindSpace(params, target, uuid.Out())) {
        LogError("Can't find space");
        return false;
    }
    targetUuid = uuid.Get();
    // The device's name goes into that of the flag file, and from there into the arguments of programs.
    const _space_filter_ filter{.devicePath = path->c_str()};
    if (KOVASpaceInfoFilter(&filter, cacheSpace) <= 0 || *cacheSpace == nullptr ||
        (*cacheSpace)->referenceType != SPACE_REF_SSD_CACHE || !DiskName(*path)) {
        LogError("failed to get space info of [%s]", path->c_str());
        return false;
    }
    CacheConfig config;
    return ReadCacheConfig(*path, ssdId, *target, config) > 0;
}

bool FlashcacheManager::RepairFeasibilityCheck(bool force, Json::Value& out,
                                               const std::string& cacheDevicePath, const std::string& disks)
{
    return FeasibilityCheck(FEAS_CACHE_REPAIR, force, out, cacheDevicePath.c_str(), disks.c_str());
}

bool FlashcacheManager::RepairCache(const QLIBSZLIST* disks, const std::string& ssdId,
                                    const _space_info_* target, const _space_info_* cacheSpace,
                                    const std::string& targetUuid, Json::Value& /*out*/)
{
    CacheIdentity identity{.raidUuid = "", .targetUuid = targetUuid};
    return IdentifyCache(cacheSpace->path, identity) && RunOnClaimedDisks(disks, [&] {
               RepairCacheJob(disks, ssdId, *target, cacheSpace->path, identity);
           });
}

void FlashcacheManager::RepairCacheJob(const QLIBSZLIST* disks, const std::string& ssdId,
                                       const _space_info_& target, const std::string& cachePath,
                                       const CacheIdentity& identity)
{
    const std::string& reference = target.referencePath;
    char flagFile[kPathSize] = "";
    bool flagged = false;
    SpaceLock lock;
    CacheSettings before{.cache = "", .target = "", .raidUuid = identity.raidUuid, .values = {}};
    CacheSettingsNote note;
    const bool repaired = Attempt([&] {
        os::setsid();
        StringList arrays(QLIBCSzListAlloc(kMediumList));
        if (!arrays) {
            LogLibraryError("Fail to allocate list. ");
            return false;
        }
        QLIBCSzListPush(arrays.Address(), cachePath.c_str());
        util_.ProgressBegin(BUILD_TASK_REPAIR, BUILD_STEP_BEGIN, SPACE_REF_SSD_CACHE, cachePath, nullptr,
                            kProgressEntry, ssdId, reference, nullptr);
        actionLog_.RepairFlashcache(Started(), ssdId, disks);
        util_.ProgressBegin(BUILD_TASK_REPAIR, BUILD_STEP_SYNC, SPACE_REF_SSD_CACHE, cachePath, nullptr,
                            kProgressEntry, ssdId, reference, arrays.Get());
        // A conversion or an expansion of the target changes what the repair works on, so it waits for them.
        SpaceInfo current;
        if (!lock.Take("failed to lock repair ssd cache, kovaerr=") ||
            !FindAgain(cachePath, ssdId, target, identity, current)) {
            return false;
        }
        // A repair that was killed before it put back what it changed left its note: this one reads the
        // settings as the cache has them of itself.
        if (!PutBackSettingsLeft()) {
            return false;
        }
        GetFlagFilePath(cachePath.c_str(), flagFile, sizeof flagFile);
        flagged = true; // stays so when an exception comes after the file was made
        flagged = StopFlushBeforeAddSSD(cachePath.c_str(), flagFile, before, note);

        const _vspace_repair_request_ request{current.Get(), disks, reference.c_str(), 0};
        char device[SPACE_PATH_SIZE] = "";
        if (KOVAVSpaceWrapperRepairFCache(&request, device, sizeof device) < 0) {
            LogError("failed to repair fcache of [%s]", reference.c_str());
            return false;
        }
        return true;
    });
    Close({
        [&] {
            // A cache left in recovery would stop writing back for good; what cannot be put back stays noted.
            if (repaired || PutBackSettings(before)) {
                note.Clear();
            }
        },
        [&] {
            if (flagged) {
                ChangeQolvdToNormalState(flagFile);
            }
        },
        [&] {
            if (KOVAIBlPathMounted(reference.c_str()) == 1) {
                actionLog_.RepairFlashcache(Finished(repaired), ssdId, disks);
            }
        },
        [&] { util_.ProgressEnd(kProgressEntry); },
        [&] { lock.Release(); },
        StartServicesLeftStopped,
    });
    // The ordinary exit, which runs the exit handlers, and not the immediate one that ends other jobs.
    os::exit(EXIT_SUCCESS);
}

int FlashcacheManager::GetTargetDevPath(const char* cacheDevicePath, char* out, int size)
{
    if (cacheDevicePath == nullptr || out == nullptr || size <= 0) {
        LogError("Incorrect parameter");
        return -1;
    }
    const CacheConfig config = RunningConfig(cacheDevicePath);
    if (!config) {
        return -1;
    }
    SpaceInfo space;
    if (KOVASpaceInfoGet(config->targetPath, space.Out()) <= 0) {
        LogError("Can't find space for %s", config->targetPath);
        return -1;
    }
    if (QLIBVSpaceUnderDevPathGet(space.Get(), VSPACE_LAYER_CACHE, out, size) != 0) {
        LogError("Find target space in vspace failed");
        return -1;
    }
    return 0;
}

void FlashcacheManager::GetFlagFilePath(const char* cacheDevicePath, char* out, int size)
{
    if (cacheDevicePath == nullptr || out == nullptr) {
        LogError("Parameter is null");
        return;
    }
    const char* slash = std::strrchr(cacheDevicePath, '/');
    std::snprintf(out, size, "%s-%s", kFlagPrefix, slash != nullptr ? slash + 1 : cacheDevicePath);
}

bool FlashcacheManager::IsCacheSynchronizingToDisk(const char* cache, const char* target)
{
    if (cache == nullptr || target == nullptr) {
        LogError("Bad paramter");
        return false;
    }
    int paused = 0;
    int syncing = 0;
    if (KOVAFlashCacheSysctlGet(FLASHCACHE_SYSCTL_SYNC_PAUSED, cache, target, &paused) < 0 ||
        KOVAFlashCacheSysctlGet(FLASHCACHE_SYSCTL_SYNCING, cache, target, &syncing) < 0) {
        LogError("Can't get sysctl result, cache=(%s+%s)", cache, target);
        return false;
    }
    return paused == 0 && syncing == 1;
}

int FlashcacheManager::SetCacheRecoveryMode(const char* cache, const char* target, CacheSettings& before,
                                            CacheSettingsNote& note)
{
    LogError("Handle the recovery state of cache (%s+%s)", cache, target);
    CacheSettings was{.cache = cache, .target = target, .raidUuid = before.raidUuid, .values = {}};
    for (const auto& setting : kRecoverySettings) {
        int value = 0;
        if (KOVAFlashCacheSysctlGet(setting.first, cache, target, &value) < 0) {
            LogError("Error in recovery cache=(%s+%s)", cache, target);
            return -1;
        }
        was.values.emplace_back(setting.first, value);
    }
    // Noted before the first change: a repair killed in the midst would otherwise leave the cache in
    // recovery, never to write back again.
    if (!note.Note(was)) {
        LogError("Error in recovery cache=(%s+%s)", cache, target);
        return -1;
    }
    before = was;
    before.values.clear();
    for (size_t item = 0; item < was.values.size(); ++item) {
        const auto& [setting, value] = kRecoverySettings[item];
        before.values.push_back(was.values[item]);
        if (KOVAFlashCacheDoSysctlSet(setting, value, cache, target) < 0) {
            LogError("Error in recovery cache=(%s+%s)", cache, target);
            return -1;
        }
    }
    return 0;
}

bool FlashcacheManager::StopFlushBeforeAddSSD(const char* cacheDevicePath, const char* flagFile,
                                              CacheSettings& before, CacheSettingsNote& note)
{
    if (cacheDevicePath == nullptr || flagFile == nullptr) {
        LogError("Parameter is null");
        return false;
    }
    if (QLIBCExec("/bin/touch", flagFile, nullptr, nullptr, nullptr) != 0) {
        LogError("Touch %s failed", kFlagPrefix);
        return false;
    }
    char target[kPathSize] = "";
    if (GetTargetDevPath(cacheDevicePath, target, sizeof target) < 0) {
        LogError("Can't get target path");
        ChangeQolvdToNormalState(flagFile);
        return false;
    }
    if (!IsCacheSynchronizingToDisk(cacheDevicePath, target)) {
        LogError("Cache is not synchronizing to disk, no need to stop synchronization");
        return true;
    }
    if (SetCacheRecoveryMode(cacheDevicePath, target, before, note) < 0) {
        LogError("Can't change to recover mode");
    }
    os::sleep(kSettleTime);
    return true;
}

bool FlashcacheManager::ForgetRepairFlag(const std::string& cacheDevicePath)
{
    char flagFile[kPathSize] = "";
    GetFlagFilePath(cacheDevicePath.c_str(), flagFile, sizeof flagFile);
    if (QLIBCFileExist(flagFile) == 0) {
        return true;
    }
    ChangeQolvdToNormalState(flagFile);
    return QLIBCFileExist(flagFile) == 0;
}

void FlashcacheManager::ChangeQolvdToNormalState(const char* flagFile)
{
    if (flagFile == nullptr) {
        LogError("Flag file path is NULL");
    } else if (!Attempt([&] { return QLIBCExec("/bin/rm", flagFile, nullptr, nullptr, nullptr) == 0; })) {
        LogError("Remove %s failed", flagFile);
    }
}

} // namespace KOVA::Storage::CGI
