// The jobs that change the layout of an existing volume.
#include "common/DiskClaims.h"
#include "common/Job.h"
#include "common/SpaceIdentity.h"
#include "common/SpaceSteps.h"
#include "common/Text.h"
#include "frame/include/Utils.h"
#include "kova/manager/Volume.h"
#include "volume/PoolPath.h"
#include "volume/StoppedServices.h"
#include "volume/VolumeManager.h"

namespace KOVA::Storage::CGI {
namespace {

/// The seconds between the growth of a pool's child and that of its file system.
constexpr unsigned kSettleTime = 10;

/// Growing a damaged file system would damage it further. `refusal` is the line to log, if there is one.
bool HasSoundFileSystem(Space& space, Json::Value& error, const char* refusal = nullptr)
{
    const _space_info_* current = space.GetCurrent();
    if (current == nullptr) {
        LogError("The space holds no volume");
        return false;
    }
    if (!Volume::IsFSError(current->path, current->referencePath)) {
        return true;
    }
    if (refusal != nullptr) {
        LogError("%s", refusal);
    }
    StorageUtil::CGIErrno(error, "volume", "volume_filesystem_error_deny", 0);
    return false;
}

bool SetDescription(const _space_info_* space, const std::string& path, const std::string& desc)
{
    SpaceMeta old;
    if (KOVASpaceMetaGet(space, old.Out()) < 0 && QLIBCErrGet() != QLIBC_ERR_NOT_FOUND) {
        LogError("Can't find space meta data of space path [%s]", path.c_str());
        return false;
    }
    _space_meta_ fresh{};
    CopyText(fresh.desc, desc);
    if (!CopyName(fresh.id, old ? old->id : "") || KOVASpaceMetaSet(space, &fresh) < 0) {
        LogError("Set description of [%s] error", path.c_str());
        return false;
    }
    return true;
}

void SetAccessTimeOption(const std::string& volume, const std::string& option)
{
    VolumeConfig config{};
    CopyText(config.atimeOpt, option);
    if (KOVAVolumeConfSet(volume.c_str(), &config, VOLUME_CONF_ATIME_OPT) < 0) {
        LogLibraryError("failed to set volume conf ");
    }
    if (KOVAVolumeAtimeOptApply(volume.c_str(), option == "noatime" ? 0 : 1) < 0) {
        LogLibraryError("failed to apply volume atime option ");
    }
}

/// With a uuid in the input, only the volume whose space has it is converted, in the step that converts it.
bool Convert(const CONVERT_VKZ_TO_POOL_INPUT& input)
{
    if (!Space(SPACE_REF_VOLUME, input.spacePath, input.spaceUuid).ConvertVKZToPool(input)) {
        LogError("Failed to convert vkz to pool: %s", input.spacePath.c_str());
        return false;
    }
    return true;
}

} // namespace

bool VolumeManager::ExpandFeasibilityCheck(bool force, Json::Value& out, const std::string& path)
{
    return FeasibilityCheck(FEAS_VOLUME_EXPAND, force, out, path.c_str());
}

void VolumeManager::BeginProgress(_space_building_task_ task, const std::string& path,
                                  const QLIBSZLIST* disks)
{
    util_.ProgressBegin(task, BUILD_STEP_BEGIN, SPACE_REF_VOLUME, path, disks, kProgressEntry, "", "",
                        nullptr);
}

bool VolumeManager::GrowFileSystem(const std::string& path)
{
    if (!Volume::ExpandFSUnallocated(path, util_)) {
        LogError("failed to expand unallocated file system: %s", path.c_str());
        return false;
    }
    return true;
}

bool VolumeManager::GrowFileSystemUnlessCached(const std::string& path, CacheConfig& cache, bool showStep)
{
    const auto cached = HasAttachedCache(SPACE_REF_VOLUME, path, cache);
    if (!cached || *cached) {
        return cached.has_value();
    }
    if (showStep) {
        util_.ProgressUpdate(BUILD_STEP_EXPAND_FS, kProgressEntry);
    }
    return GrowFileSystem(path);
}

bool VolumeManager::ConvertIfAsked(bool asked, const std::string& path, const std::string& spaceId)
{
    if (asked && !ConvertVKZToPoolPrivate(path, spaceId)) {
        LogError("Failed to ConvertVKZToPoolPrivate");
        return false;
    }
    return true;
}

bool VolumeManager::ExpandVolumeByAddDisk(EXPAND_SPACE_INPUT& input, const std::string& spaceId,
                                          const StillFeasible& feasible, Json::Value& error)
{
    const std::string& path = input.spacePath;
    const std::string& uuid = input.spaceUuid;
    Space space(SPACE_REF_VOLUME, path);
    if (!PeerAgrees(error, HA_CHECK_ADD_DISKS, input.disks, path.c_str()) ||
        !HasSoundFileSystem(space, error)) {
        return false;
    }
    return RunOnClaimedDisks(input.disks, [&] {
        SpaceLock lock;
        CacheConfig cache;
        const bool expanded = Attempt([&] {
            if (!StillTheSpace(path, uuid)) {
                return false;
            }
            BeginProgress(BUILD_TASK_EXPAND_ADD_DISK, path, input.disks);
            if (!lock.TakeFor(path, uuid) || !feasible()) {
                return false;
            }
            util_.ProgressUpdate(BUILD_STEP_OPERATE, kProgressEntry);
            actionLog_.ExpandByAddDisk(Started(), input);
            input.progress = util_.GetProgressRecord();
            if (!space.Expand(input)) {
                LogError("failed to expand space: %s", path.c_str());
                return false;
            }
            return GrowFileSystemUnlessCached(path, cache, true) &&
                   ConvertIfAsked(input.convertToPool, path, spaceId);
        });
        Close({
            [&] { util_.ProgressEnd(kProgressEntry); },
            TuneStripeCache,
            [&] { actionLog_.ExpandByAddDisk(Finished(expanded), input); },
            [&] { cache.Reset(); },
            [&] { lock.Release(); },
            StartServicesLeftStopped,
        });
    });
}

bool VolumeManager::RepairVolume(REPAIR_SPACE_INPUT& input, const std::string& spaceId,
                                 const StillFeasible& feasible, Json::Value&)
{
    const std::string& path = input.spacePath;
    const std::string& uuid = input.spaceUuid;
    input.referenceType = SPACE_REF_VOLUME;
    return RunOnClaimedDisks(input.disks, [&] {
        SpaceLock lock;
        CacheConfig cache;
        const bool repaired = Attempt([&] {
            if (!StillTheSpace(path, uuid)) {
                return false;
            }
            BeginProgress(BUILD_TASK_REPAIR, path, input.disks);
            if (!lock.TakeFor(path, uuid) || !feasible()) {
                return false;
            }
            util_.ProgressUpdate(BUILD_STEP_OPERATE, kProgressEntry);
            actionLog_.Repair(Started(), input);
            input.progress = util_.GetProgressRecord();
            if (!Space(input.referenceType, path).Repair(input)) {
                LogError("failed to repair space: %s", path.c_str());
                return false;
            }
            return GrowFileSystemUnlessCached(path, cache, false) &&
                   ConvertIfAsked(input.convertToPool, path, spaceId);
        });
        Close({
            [&] { util_.ProgressEnd(kProgressEntry); },
            [&] { actionLog_.Repair(Finished(repaired), input); },
            [&] { cache.Reset(); },
            [&] { lock.Release(); },
            StartServicesLeftStopped,
        });
    });
}

bool VolumeManager::MigrateVolume(MIGRATE_SPACE_INPUT& input, const StillFeasible& feasible,
                                  Json::Value& error)
{
    const std::string& path = input.spacePath;
    const std::string& uuid = input.spaceUuid;
    Space space(SPACE_REF_VOLUME, path);
    if (!HasSoundFileSystem(space, error, "Failed to migrate volume due to filesystem issue") ||
        !PeerAgrees(error, HA_CHECK_ADD_DISKS, input.disks, path.c_str())) {
        return false;
    }
    return RunOnClaimedDisks(input.disks, [&] {
        SpaceLock lock;
        CacheConfig cache;
        const bool migrated = Attempt([&] {
            if (!StillTheSpace(path, uuid)) {
                return false;
            }
            BeginProgress(input.task, path, input.disks);
            if (!lock.TakeFor(path, uuid) || !feasible()) {
                return false;
            }
            util_.ProgressUpdate(BUILD_STEP_OPERATE, kProgressEntry);
            actionLog_.Migrate(Started(), input);
            input.progress = util_.GetProgressRecord();
            if (!space.Migrate(input)) {
                LogError("failed to migrate space: %s", path.c_str());
                return false;
            }
            return GrowFileSystemUnlessCached(path, cache, false);
        });
        Close({
            [&] { util_.ProgressEnd(kProgressEntry); },
            TuneStripeCache,
            [&] { actionLog_.Migrate(Finished(migrated), input); },
            [&] { cache.Reset(); },
            [&] { lock.Release(); },
            StartServicesLeftStopped,
        });
    });
}

bool VolumeManager::MigrateVolume(MIGRATE_SPACE_INPUT&, const std::string&, Json::Value&)
{
    return true;
}

bool VolumeManager::ExpandVolumeUnalloc(const EXPAND_VOLUME_UNALLOC_INPUT& input,
                                        const StillFeasible& feasible, Json::Value& error)
{
    const std::string& path = input.spacePath;
    Space space(SPACE_REF_VOLUME, path);
    if (!PeerAgrees(error, HA_CHECK_EXPAND_UNALLOC, nullptr, path.c_str()) ||
        !HasSoundFileSystem(space, error, "Failed to ExpandVolumeUnalloc due to filesystem issue")) {
        return false;
    }
    return RunInBackground([&] {
        SpaceLock lock;
        const bool expanded = Attempt([&] {
            if (!StillTheSpace(path, input.spaceUuid)) {
                return false;
            }
            BeginProgress(BUILD_TASK_EXPAND_UNALLOC, path);
            if (!lock.TakeFor(path, input.spaceUuid) || !feasible()) {
                return false;
            }
            actionLog_.ExpandUnalloc(Started(), path, SPACE_REF_VOLUME);
            if (!space.IsPoolChild()) {
                util_.ProgressUpdate(BUILD_STEP_EXPAND_SPACE, kProgressEntry);
                if (!space.ExpandUnalloc({util_.GetProgressRecord()})) {
                    return false;
                }
            }
            util_.ProgressUpdate(BUILD_STEP_EXPAND_FS, kProgressEntry);
            return GrowFileSystem(path) && ConvertIfAsked(input.convertToPool, path, input.spaceId);
        });
        Close({
            [&] { actionLog_.ExpandUnalloc(Finished(expanded), path, SPACE_REF_VOLUME); },
            [&] { util_.ProgressEnd(kProgressEntry); },
            [&] { lock.Release(); },
            StartServicesLeftStopped,
        });
    });
}

bool VolumeManager::ExpandVolumeUnalloc(const std::string& path, const std::string& spaceId,
                                        const std::string& poolId, Json::Value& error)
{
    const auto uuid = SpaceUuidAt(path);
    // Asked without a feasibility check, so there is none to make again.
    return uuid && ExpandVolumeUnalloc(
                       {path, spaceId, poolId, false, *uuid}, [] { return true; }, error);
}

bool VolumeManager::ExpandVolumePoolChild(const EXPAND_POOL_CHILD_INPUT& input, const std::string& desc,
                                          bool force, Json::Value& error)
{
    Space space(SPACE_REF_VOLUME, input.spacePath);
    return PeerAgrees(error, HA_CHECK_EXPAND_POOL_CHILD, nullptr, input.spacePath.c_str()) &&
           HasSoundFileSystem(space, error, "Failed to ExpandVolumePoolChild due to filesystem issue") &&
           RunInBackground([&] { ExpandPoolChildJob(input, desc, force); });
}

void VolumeManager::ExpandPoolChildJob(const EXPAND_POOL_CHILD_INPUT& input, const std::string& desc,
                                       bool force)
{
    const std::string& path = input.spacePath;
    const std::string& uuid = input.spaceUuid;
    SpaceLock lock;
    CacheConfig cache;
    // Read under the lock: the record that the request read may be of a volume that has gone since.
    Space space(SPACE_REF_VOLUME, path);
    const bool done = Attempt([&] {
        if (!StillTheSpace(path, uuid)) {
            return false;
        }
        BeginProgress(BUILD_TASK_EXPAND_UNALLOC, path);
        if (!lock.TakeFor(path, uuid)) {
            return false;
        }
        // A cache holds the volume at the size that it was made for, and one, or a reason against the change,
        // may have come while the job waited for the lock.
        if (input.newSize != 0 && HasAttachedCache(SPACE_REF_VOLUME, path, cache).value_or(true)) {
            LogError("Volume [%s] has an SSD cache attached, or it cannot be told: not grown", path.c_str());
            return false;
        }
        if (!StillAllows(
                path, [&](Json::Value& reasons) { return ExpandFeasibilityCheck(force, reasons, path); })) {
            return false;
        }
        MinimizeResyncSpeed();
        const _space_info_* current = space.GetCurrent();
        if (current == nullptr || !SetDescription(current, path, desc)) {
            return false;
        }
        SetAccessTimeOption(current->referencePath, input.atimeOption);
        if (input.newSize == 0) {
            return true;
        }
        util_.ProgressUpdate(BUILD_STEP_POOL_CHILD, kProgressEntry);
        actionLog_.ExpandPoolChild(Started(), input, SPACE_REF_VOLUME);
        if (!space.ExpandPoolChild(input.newSize)) {
            LogError("failed to expand lv volume: %s", path.c_str());
            return false;
        }
        util_.ProgressUpdate(BUILD_STEP_EXPAND_FS, kProgressEntry);
        os::sleep(kSettleTime);
        return GrowFileSystem(path);
    });
    Close({
        RestoreResyncSpeed,
        [&] { util_.ProgressEnd(kProgressEntry); },
        [&] {
            // A change of the settings alone is worth an entry only when it failed.
            if (input.newSize != 0 || !done) {
                actionLog_.ExpandPoolChild(Finished(done), input, SPACE_REF_VOLUME);
            }
        },
        [&] { lock.Release(); },
        StartServicesLeftStopped,
    });
}

bool VolumeManager::ExpandUnfinishedVKZ(const EXPAND_UNFINISHED_VKZ_INPUT& input, Json::Value& error)
{
    const std::string& path = input.spacePath;
    const std::string& uuid = input.spaceUuid;
    Space space(SPACE_REF_VOLUME, path);
    if (!HasSoundFileSystem(space, error, "Failed to ExpandUnfinishedVKZ due to filesystem issue")) {
        return false;
    }
    return RunInBackground([&] {
        SpaceLock lock;
        const bool expanded = Attempt([&] {
            if (!StillTheSpace(path, uuid)) {
                return false;
            }
            BeginProgress(BUILD_TASK_EXPAND_UNFINISHED_VKZ, path);
            if (!lock.TakeFor(path, uuid, "failed to lock volume expand unfinished, kovaerr=")) {
                return false;
            }
            util_.ProgressUpdate(BUILD_STEP_OPERATE, kProgressEntry);
            actionLog_.ExpandUnfinishedVKZ(Started(), input);
            if (!space.ExpandUnfinishedVKZ(input.action, input.disks, util_.GetProgressRecord())) {
                LogError("failed to expand unfinished space: %s", path.c_str());
                return false;
            }
            util_.ProgressUpdate(BUILD_STEP_EXPAND_FS, kProgressEntry);
            return GrowFileSystem(path) && ConvertIfAsked(input.convertToPool, path, input.spaceId);
        });
        Close({
            [&] { actionLog_.ExpandUnfinishedVKZ(Finished(expanded), input); },
            [&] { lock.Release(); },
            [&] { util_.ProgressEnd(kProgressEntry); },
            StartServicesLeftStopped,
        });
    });
}

bool VolumeManager::ConvertVKZToPool(CONVERT_VKZ_TO_POOL_INPUT& input)
{
    const bool started = RunInBackground([&] {
        SpaceLock lock;
        const bool converted = Attempt([&] {
            if (!StillTheSpace(input.spacePath, input.spaceUuid)) {
                return false;
            }
            BeginProgress(BUILD_TASK_CONVERT_TO_POOL, input.spacePath);
            if (!lock.TakeFor(input.spacePath, input.spaceUuid, "Failed to get lock: ")) {
                return false;
            }
            actionLog_.ConvertVKZToPool(Started(), input);
            input.progress = util_.GetProgressRecord();
            return Convert(input);
        });
        Close({
            [&] { actionLog_.ConvertVKZToPool(Finished(converted), input); },
            [&] { util_.ProgressEnd(kProgressEntry); },
            [&] { lock.Release(); },
            StartServicesLeftStopped,
        });
    });
    if (!started) {
        LogError("Failed to fork: [%m]");
    }
    return started;
}

bool VolumeManager::ConvertVKZToPoolPrivate(const std::string& path, const std::string& spaceId)
{
    const StringList noDisks(QLIBCSzListAlloc(kMediumList));
    if (!noDisks) {
        LogError("Failed to alloc list: %m");
        return false;
    }
    return Convert({path, spaceId, noDisks.Get(), util_.GetProgressRecord()});
}

} // namespace KOVA::Storage::CGI
