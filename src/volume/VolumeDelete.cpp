// The deletion of volumes, and the checks that come before it.
#include "common/Job.h"
#include "common/SpaceIdentity.h"
#include "common/SpaceSteps.h"
#include "common/Text.h"
#include "frame/include/Utils.h"
#include "kova/ha.h"
#include "kova/manager/Volume.h"
#include "volume/StoppedServices.h"
#include "volume/VolumeManager.h"

#include <algorithm>

namespace KOVA::Storage::CGI {
namespace {

bool StopServices(const std::set<std::string>& paths, StoppedServices& note)
{
    for (const auto& path : paths) {
        if (!Volume::RemoveConfigThirdParty(path)) {
            LogError("Failed to remove packages for volume '%s'", path.c_str());
            return false;
        }
    }
    if (!note.Note(paths)) {
        return false;
    }
    if (!StorageUtil::StopAllServices(paths)) {
        LogError("Failed to stop all services");
        note.Clear();
        return false;
    }
    return true;
}

/// Whether every volume still stands on the space that the request found there.
bool StillTheVolumes(const NamedVolumes& volumes)
{
    return std::all_of(volumes.begin(), volumes.end(),
                       [](const auto& volume) { return StillTheSpace(volume.first, volume.second); });
}

/// Whether the deletion is still allowed, now that nothing else can change the volumes: the services are not
/// to stop, nor the database to move, for a deletion that the volumes would refuse.
bool StillDeletable(const NamedVolumes& volumes, bool force)
{
    std::set<std::string> paths;
    for (const auto& [path, uuid] : volumes) {
        CacheConfig cache;
        const auto cached = HasAttachedCache(SPACE_REF_VOLUME, path, cache);
        if (cached.value_or(true)) {
            LogError("Volume [%s] has an SSD cache attached, or it cannot be told", path.c_str());
            return false;
        }
        paths.insert(path);
    }
    Json::Value reasons;
    if (!VolumeManager::DeleteFeasibilityCheck(force, paths, reasons)) {
        LogError("The deletion is no longer feasible: %s", JsonText(reasons).c_str());
        return false;
    }
    return true;
}

} // namespace

int VolumeManager::FeasibilityCheckDeleteVolume(Json::Value& result, const Json::Value& shares,
                                                const Json::Value& luns, const std::string& volume)
{
    int count = 0;
    Json::Value reasons;
    const auto note = [&](const char* group, const std::string& name, int found) {
        if (found > 0) {
            result["check"][group][name] = reasons;
            count += found;
        }
        reasons = Json::nullValue;
        return found >= 0;
    };
    for (const auto& share : shares) {
        const std::string name = share["name"].asString();
        if (!note("shares", name, CheckFeasibility(reasons, FEAS_SHARE, name))) {
            return -1;
        }
    }
    for (const auto& lun : luns) {
        const std::string lid = std::to_string(lun["lid"].asUInt());
        const int found = CheckFeasibility(reasons, FEAS_ISCSI_LUN, lid, lun["uuid"].asString());
        if (!note("iscsiluns", lun["name"].asString(), found)) {
            return -1;
        }
    }
    const int againstDeletion = CheckFeasibility(reasons, FEAS_VOLUME_DELETE, volume);
    const int againstUnmount = CheckFeasibility(reasons, FEAS_VOLUME_UNMOUNT, volume);
    if (againstDeletion < 0 || againstUnmount < 0) {
        return -1;
    }
    note("volumes", volume, againstDeletion + againstUnmount);
    return count;
}

bool VolumeManager::DeleteFeasibilityCheck(bool force, const std::set<std::string>& paths, Json::Value& out)
{
    for (const auto& path : paths) {
        if (CheckVolumeCrashed(path.c_str())) {
            LogError("Volume [%s] is crashed, skip feasibility check!", path.c_str());
        } else if (!FeasibilityCheck(FEAS_VOLUME_DELETE, force, out, path.c_str()) ||
                   !UnmountFeasibilityCheck(force, path.c_str(), out)) {
            return false;
        }
    }
    return true;
}

bool VolumeManager::CheckVolumeCrashed(const char* path)
{
    const _space_filter_ filter{.referencePath = path};
    SpaceInfo space;
    if (KOVASpaceInfoFilter(&filter, space.Out()) < 0) {
        LogError("Failed to get space info: [%s]", path);
    } else if (space && KOVASpaceIsCrashed(space.Get()) != 0) {
        return true;
    }
    FsInfo fs;
    const int mounted = FSInfoGet(path, fs.Out());
    if (mounted < 0) {
        // A look-up that failed tells nothing of the volume, and must not let it skip its checks.
        LogError("Failed to get the file system of [%s]", path);
        return false;
    }
    if (mounted == 0 && AwayForItsGrowth(path)) {
        LogError("[Info] Volume [%s] is away for its growth, and mounted again once that ends", path);
        return false;
    }
    return mounted == 0 || (fs && fs->status == FS_STATUS_CRASHED);
}

bool VolumeManager::UnmountFeasibilityCheck(bool force, const char* path, Json::Value& out)
{
    if (path == nullptr) {
        LogLibraryError("Bad Parameters. ");
        return false;
    }
    return FeasibilityCheck(FEAS_VOLUME_UNMOUNT, force, out, path);
}

std::optional<std::set<std::string>> VolumeManager::SpacesNamedBy(const Json::Value& ids)
{
    Json::Value each(Json::arrayValue);
    if (ids.isArray()) {
        each = ids;
    } else {
        each.append(ids);
    }
    std::set<std::string> uuids;
    for (const auto& id : each) {
        const auto named = SpaceNamedBy(id);
        if (!named) {
            return std::nullopt;
        }
        uuids.insert(named->uuid);
    }
    return uuids;
}

std::optional<NamedVolumes> VolumeManager::NameVolumes(const std::set<std::string>& paths,
                                                       const std::set<std::string>& named)
{
    NamedVolumes volumes;
    for (const auto& path : paths) {
        const auto uuid = SpaceUuidAt(path);
        if (!uuid) {
            return std::nullopt;
        }
        if (!named.contains(*uuid)) {
            LogError("Volume [%s] is another since the request named it: [%s]", path.c_str(), uuid->c_str());
            return std::nullopt;
        }
        volumes[path] = *uuid;
    }
    return volumes;
}

bool VolumeManager::DeleteVolume(const NamedVolumes& volumes, bool deleteSpace, bool force)
{
    if (volumes.empty()) {
        return false;
    }
    std::set<std::string> paths;
    for (const auto& entry : volumes) {
        paths.insert(entry.first);
    }
    const auto luns = LunsOn(paths);
    return luns && RunInBackground([&] { DeleteVolumeJob(volumes, *luns, deleteSpace, force); });
}

void VolumeManager::DeleteVolumeJob(const NamedVolumes& named, const LunsOnVolumes& luns, bool deleteSpace,
                                    bool force)
{
    std::set<std::string> paths;
    std::vector<std::string> volumes;
    for (const auto& entry : named) {
        paths.insert(entry.first);
        volumes.push_back(entry.first);
    }
    const int count = static_cast<int>(volumes.size());
    std::vector<StorageUtil> progress(count);
    std::vector<bool> removed(count);
    int opened = 0;
    bool servicesStopped = false;
    StoppedServices note;
    std::string spaceId;
    SpaceMeta meta;
    SpaceLock lock;
    const auto record = [&](const LOG_PARAMETER& log, int index) {
        actionLog_.Delete(log, deleteSpace ? spaceId : volumes[index],
                          deleteSpace ? SPACE_REF_POOL : SPACE_REF_VOLUME);
    };

    const bool ready = Attempt([&] {
        if (deleteSpace &&
            KOVASpaceMetaGet(Space(SPACE_REF_VOLUME, volumes[0]).GetCurrent(), meta.Out()) < 0) {
            LogError("Get space meta data of space [%s] error", volumes[0].c_str());
            return false;
        }
        spaceId = meta ? meta->id : "";
        // Read before the look, so that the record read is of the space that the look finds.
        if (!StillTheVolumes(named)) {
            return false;
        }
        for (; opened < count; ++opened) {
            progress[opened].ProgressBegin(deleteSpace ? BUILD_TASK_DELETE : BUILD_TASK_DELETE_VOLUME_ONLY,
                                           BUILD_STEP_BEGIN, SPACE_REF_VOLUME, volumes[opened], nullptr,
                                           opened, "", "", nullptr);
        }
        if (!lock.Take()) {
            return false;
        }
        MinimizeResyncSpeed();
        for (int index = 0; index < count; ++index) {
            progress[index].ProgressUpdate(BUILD_STEP_STOP_SERVICES, index);
            record(Started(), index);
        }
        // Only the lock keeps the volumes what they are, and what the request found allowed so.
        if (!StillTheVolumes(named) || !StillDeletable(named, force) || !NoLunMadeSince(luns, paths)) {
            return false;
        }
        servicesStopped = StopServices(paths, note);
        return servicesStopped && MoveServiceData(paths);
    });
    for (int index = 0; ready && index < count; ++index) {
        removed[index] = Attempt([&] {
            return StillTheSpace(volumes[index], named.at(volumes[index])) &&
                   DeleteVolumeByPath(volumes[index], deleteSpace, progress.data(), index);
        });
    }

    // A step for each volume, so that what befalls one volume's record or entry leaves the next one's alone.
    std::vector<ClosingStep> closing{RestoreResyncSpeed};
    if (servicesStopped) {
        for (int index = 0; index < count; ++index) {
            closing.emplace_back(
                [&, index] { progress[index].ProgressUpdate(BUILD_STEP_START_SERVICES, index); });
        }
        // Under the lock, so that no other deletion can have stopped them meanwhile for work that still runs.
        closing.emplace_back([&] {
            if (StorageUtil::StartAllServices(paths)) {
                note.Clear();
            }
        });
    }
    closing.emplace_back([&] { lock.Release(); });
    closing.emplace_back([&] { meta.Reset(); });
    for (int index = 0; index < opened; ++index) {
        closing.emplace_back([&, index] { progress[index].ProgressEnd(index); });
    }
    for (int index = 0; index < count; ++index) {
        closing.emplace_back([&, index] { record(Finished(removed[index]), index); });
    }
    closing.emplace_back(StartServicesLeftStopped);
    Close(closing);
}

bool VolumeManager::MoveServiceData(const std::set<std::string>& paths)
{
    if (!Volume::CheckAndMovePgSQL(paths, util_)) {
        LogError("Failed to check and move pgsql");
        return false;
    }
    if (KOVAHAIsRunning() != 0 && !Volume::CheckAndMoveEPJournal(paths, util_)) {
        LogError("Failed to check and move EP Journal");
        return false;
    }
    return true;
}

bool VolumeManager::DeleteVolumeByPath(const std::string& path, bool deleteSpace, StorageUtil* progress,
                                       int index)
{
    progress[index].ProgressUpdate(BUILD_STEP_REMOVE, index);
    return Volume::Delete(path, deleteSpace);
}

} // namespace KOVA::Storage::CGI
