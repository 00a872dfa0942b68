// Volumes on a pool or an unused space, the size estimate, and the cancel of a creation.
#include "common/Job.h"
#include "common/Log.h"
#include "common/SpaceIdentity.h"
#include "common/SpaceSteps.h"
#include "common/Text.h"
#include "kova/manager/Pool.h"
#include "kova/manager/Volume.h"
#include "volume/StoppedServices.h"
#include "volume/VolumeManager.h"

namespace KOVA::Storage::CGI {
namespace {

struct Estimate {
    uint64_t size = 0;
    int stopType = 0;
    uint64_t limit = 0;
    bool unlimited = false;
};

/// Adds what the file system that is on the space already has to say.
void AskFileSystem(const std::string& device, const char* volumePath, Estimate& estimate, FsInfo& fs)
{
    constexpr int kStopsTheVolume = 1;
    if (estimate.size == 0) {
        estimate.size = Volume::IsFSExpansible(device);
        estimate.stopType = estimate.size != 0 ? kStopsTheVolume : estimate.stopType;
    }
    if (!Volume::IsFSOnlineResize(device)) {
        return;
    }
    uint64_t reserved = 0;
    if (!Volume::GetFSOnlineReservedSize(device, reserved, &estimate.unlimited)) {
        reserved = 0;
    }
    _tag_volume_usage usage{};
    if (!estimate.unlimited && Volume::GetVolumeFSInfo(volumePath, usage, fs.Out())) {
        estimate.limit = usage.totalBytes + std::min(reserved, UINT64_MAX - usage.totalBytes);
    }
}

/// Whether the volume never got its file system, which is all that a creation cut short leaves behind. One
/// that got it holds the user's data, whatever befell it since; so may one that cannot be looked up.
bool NeverGotItsFileSystem(const std::string& path)
{
    _tag_FSTYPE type = FSTYPE_UNKNOWN;
    const int made = KOVAVolumeFSTypeGet(path.c_str(), &type);
    if (made < 0) {
        LogLibraryError("Failed to get the file system of [%s]", path.c_str());
    }
    return made == 0;
}

bool TakeBackCreation(const std::string& path, const std::string& uuid)
{
    Space space(SPACE_REF_VOLUME, path);
    if (space.Cancel()) {
        return true;
    }
    // What a creation cut short left is taken away under the lock, which keeps another volume from taking the
    // path between the look and the removal.
    SpaceLock lock;
    // Removing a volume that was made is the delete's work, with its checks.
    if (uuid.empty() || !lock.TakeFor(path, uuid) || space.IsActing() || !NeverGotItsFileSystem(path)) {
        LogError("[INFO] user failed to cancel [%s] creation", path.c_str());
        return false;
    }
    Volume::Unmount(path);
    return !space.IsPoolChild() || space.Delete();
}

} // namespace

bool VolumeManager::CreateVolumeOnPoolInputValidate(const Json::Value& params, std::string& poolSpacePath,
                                                    std::string& poolUuid, uint64_t& size)
{
    return Pool().AllocInputValidate(params, poolSpacePath, size, poolUuid);
}

bool VolumeManager::CreateVolumeOnPool(const CREATE_VOLUME_ON_POOL_INPUT& input,
                                       const StillFeasible& feasible, Json::Value& error)
{
    std::string volume = input.volumePath;
    if (volume.empty() && !Volume::FindUnusedPath(volume)) {
        return false;
    }
    if (!PeerAgrees(error, HA_CHECK_ON_POOL, nullptr, input.poolSpacePath.c_str())) {
        return false;
    }
    return RunInBackground([&] { CreateOnPoolJob(input, volume, feasible); });
}

void VolumeManager::CreateOnPoolJob(const CREATE_VOLUME_ON_POOL_INPUT& input, const std::string& volume,
                                    const StillFeasible& feasible)
{
    SpaceLock lock;
    StoppedServices owed(StoppedServices::kCreated);
    std::string spacePath;
    const auto format = [&] {
        // A refusal here takes back the share that was carved out for the volume, as a failed format does.
        if (!lock.Take() || !feasible()) {
            return false;
        }
        MinimizeResyncSpeed();
        util_.ProgressUpdate(BUILD_STEP_POOL_CHILD, kProgressEntry);
        // From its file system on, the volume is owed the services' turn, which the next job that ends or the
        // host's start gives should this process end first.
        owed.Note({volume}, "", SpaceUuidAt(volume).value_or(""));
        return Volume::CreateWithFsType(spacePath, volume, input.desc, input.fsType, util_, input.atimeOption,
                                        input.attribute);
    };
    const bool created = Attempt([&] {
        // The record names the pool, which it keeps acting until the volume is made: until then the share
        // that the creation carves out, or is about to, is all that tells a cancel of the pool that it is in
        // use.
        if (!StillTheSpace(input.poolSpacePath, input.poolUuid)) {
            return false;
        }
        util_.ProgressBegin(BUILD_TASK_CREATE_ON_POOL, BUILD_STEP_BEGIN, SPACE_REF_VOLUME, volume, nullptr,
                            kProgressEntry, "", input.poolSpacePath, nullptr);
        actionLog_.CreateOnPool(Started(), volume, SPACE_REF_VOLUME, input.poolPath);
        if (!Space::Allocate(input.poolSpacePath, input.poolUuid, input.size, volume, SPACE_REF_VOLUME,
                             input.fsType, spacePath)) {
            return false;
        }
        if (!Attempt(format)) {
            Space::Delete(spacePath);
            return false;
        }
        util_.ProgressUpdate(BUILD_STEP_POST_CREATE, volume);
        CreateVolumePostAction(volume);
        KOVAVolFSCacheDump();
        return true;
    });
    Close({
        [&] { owed.Clear(); },
        RestoreResyncSpeed,
        [&] { lock.ReleaseAlways(); },
        [&] { util_.ProgressEnd(kProgressEntry); },
        [&] { actionLog_.CreateOnPool(Finished(created), volume, SPACE_REF_VOLUME, input.poolPath); },
        StartServicesLeftStopped,
    });
}

bool VolumeManager::DeployUnused(const DEPOLY_UNSED_INPUT& input, const StillFeasible& feasible,
                                 Json::Value& error)
{
    SpaceInfo space;
    const int found = KOVASpaceInfoGet(input.spacePath.c_str(), space.Out());
    if (found < 0) {
        LogError("Get space info error");
        return false;
    }
    if (found == 0 || !space) {
        LogError("Can't get %s space info", input.spacePath.c_str());
        return false;
    }
    std::string volume = input.volumePath;
    if (volume.empty() && !Volume::FindUnusedPath(volume)) {
        LogError("Volume::FindUnusedPath() failed");
        return false;
    }
    if (!StorageUtil::HAValidRemote(error, HA_CHECK_ON_POOL, nullptr, space->poolPath.c_str(), false, true)) {
        LogError("HAValidRemote() failed, pool path = %s", space->poolPath.c_str());
        return false;
    }
    return RunInBackground([&] { DeployUnusedJob(input, space, volume, feasible); });
}

void VolumeManager::DeployUnusedJob(const DEPOLY_UNSED_INPUT& input, SpaceInfo& space,
                                    const std::string& volume, const StillFeasible& feasible)
{
    SpaceLock lock;
    SpaceMeta meta;
    StoppedServices owed(StoppedServices::kCreated);
    const bool deployed = Attempt([&] {
        os::setsid();
        const _space_meta_filter_ filter{space->path.c_str(), "", ""};
        if (KOVASpaceMetaEnum(&filter, meta.Out()) == 0) {
            SetLibraryError(QLIBC_ERR_NOT_FOUND);
        }
        if (!meta) {
            return false;
        }
        const _tag_raid_info_ raid = space->raids != nullptr ? *space->raids : _tag_raid_info_{};
        util_.ProgressBegin(BUILD_TASK_DEPLOY_UNUSED, BUILD_STEP_BEGIN, space->devType, SPACE_REF_VOLUME,
                            raid.type, raid.diskCount, nullptr, volume, space->path, meta->id, "");
        actionLog_.CreateOnPool(Started(), volume, SPACE_REF_VOLUME, meta->id);
        if (!lock.Take() || !feasible()) {
            return false;
        }
        MinimizeResyncSpeed();
        // From its file system on, the volume is owed the services' turn, which the next job that ends or the
        // host's start gives should this process end first.
        owed.Note({volume}, "", SpaceUuidAt(space->path).value_or(""));
        // Whether the space is unused is known only now, under the lock; the library refuses any other.
        if (!Volume::DeployUnusedWithFsType(space.Get(), volume, input.fsType, util_, input.atimeOption,
                                            input.attribute)) {
            return false;
        }
        _space_meta_ described{};
        CopyText(described.desc, input.desc);
        if (!CopyName(described.id, meta->id) || KOVASpaceMetaSet(space->path.c_str(), &described) < 0) {
            LogError("Set description error");
        }
        CreateVolumePostAction(volume);
        KOVAVolFSCacheDump();
        if (KOVASpaceMapFileDump() < 0) {
            LogError("failed to dump space to file");
            return false;
        }
        return true;
    });
    Close({
        [&] { owed.Clear(); },
        [&] {
            if (meta) {
                Close({
                    [&] { actionLog_.CreateOnPool(Finished(deployed), volume, SPACE_REF_VOLUME, meta->id); },
                    [&] { meta.Reset(); },
                });
            }
        },
        RestoreResyncSpeed,
        [&] { util_.ProgressEnd(kProgressEntry); },
        [&] { space.Reset(); },
        [&] { lock.ReleaseAlways(); },
        StartServicesLeftStopped,
    });
}

bool VolumeManager::EstimateSize(const _space_estimate_size_params_& params, Json::Value& out)
{
    Estimate estimate;
    FsInfo fs;
    KOVAFSGetFSSizeLimit(&estimate.limit);
    if (!Space::EstimateSize(params, estimate.size, estimate.stopType)) {
        LogError("failed to estimate size (%s)", params.spacePath);
        return false;
    }
    if (params.spacePath[0] != '\0') {
        std::string device;
        if (!Space(params.spacePath).GetMountDevPath(device)) {
            LogError("Failed to get mounted device path: [%s]", params.spacePath);
            return false;
        }
        AskFileSystem(device, params.volumePath, estimate, fs);
    }
    out["size"] = StorageUtil::StrSize(estimate.size);
    out["stop_service_type"] = Space::ToJsonStopServiceType(params.spacePath, params.task, estimate.stopType);
    out["online_resize_limit"] = estimate.unlimited ? "0" : StorageUtil::StrSize(estimate.limit);
    out["ignore_resize_limit"] = estimate.unlimited;
    return true;
}

bool VolumeManager::CancelVolumeCreate(const std::string& path, const std::string& uuid)
{
    actionLog_.CancelCreate(Started(), path, SPACE_REF_VOLUME);
    LogError("[INFO] user cancel [%s] creation", path.c_str());
    const bool cancelled = TakeBackCreation(path, uuid);
    if (cancelled) {
        LogError("[INFO] success to cancel [%s] creation", path.c_str());
    }
    actionLog_.CancelCreate(Finished(cancelled), path, SPACE_REF_VOLUME);
    return cancelled;
}

} // namespace KOVA::Storage::CGI
