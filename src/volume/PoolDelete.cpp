// The deletion of a pool, and of a block LUN with its space.
#include "common/Job.h"
#include "common/Log.h"
#include "common/Records.h"
#include "common/SpaceIdentity.h"
#include "common/SpaceSteps.h"
#include "common/Text.h"
#include "kova/ha.h"
#include "kova/manager/Pool.h"
#include "kova/manager/Volume.h"
#include "kova/scheduler.h"
#include "kova/webutils.h"
#include "volume/PoolManager.h"
#include "volume/StoppedServices.h"
#include "volume/VolumeLuns.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace KOVA::Storage::CGI {
namespace {

/// A pool's deletion has a progress entry apart from those of other jobs.
constexpr int kDeletionEntry = -1;

bool DeleteSpace(Space& space, const std::string& path)
{
    if (!space.Delete()) {
        LogError("failed to delete space: %s", path.c_str());
        return false;
    }
    return true;
}

/// Whether `holds` is true of every space of `kind` that the machine lists; false, the reason logged, when
/// the list cannot be read.
bool AllListed(_space_reference_type_ kind, const char* what, const std::string& path,
               const std::function<bool(const _space_info_&)>& holds)
{
    SpaceInfo spaces;
    if (KOVASpaceInfoEnum(kind, spaces.Out()) < 0) {
        LogLibraryError("Failed to list the %s of pool '%s'", what, path.c_str());
        return false;
    }
    for (const _space_info_* space = spaces.Get(); space != nullptr; space = space->next) {
        if (!holds(*space)) {
            return false;
        }
    }
    return true;
}

/// Whether every volume that the machine lists on the pool is among those named. The reference paths tell a
/// failed look-up from a pool without volumes by nothing, and a volume that is not named would go with its
/// services running and its data, the database's among them, still on it.
bool NamesAllItsVolumes(const std::string& path, const std::set<std::string>& volumes)
{
    return AllListed(SPACE_REF_VOLUME, "volumes", path, [&](const _space_info_& space) {
        const bool deployed = space.referencePath != space.path;
        if (space.poolPath == path && space.path != path && deployed &&
            !volumes.contains(space.referencePath)) {
            LogError("Volume '%s' of pool '%s' is not known to the deletion", space.referencePath.c_str(),
                     path.c_str());
            return false;
        }
        return true;
    });
}

/// Whether every volume on the pool is one that stood there when the request came: a volume made since, or
/// one that took the path of one that the request saw, is not the request's to delete.
bool OnlyVolumesSeen(const std::string& path, const std::set<std::string>& volumes, const SpacesSeen& seen)
{
    return std::all_of(volumes.begin(), volumes.end(), [&](const std::string& volume) {
        const auto uuid = seen.UuidAt(volume);
        if (!uuid) {
            LogError("Volume [%s] came to pool '%s' after the request", volume.c_str(), path.c_str());
            return false;
        }
        return StillTheSpace(volume, *uuid);
    });
}

/// Whether every block LUN on the pool, or deployed on the space itself, is one that stood there when the
/// request came: a LUN made there since, until the job's progress record named the space, is not the
/// request's to delete.
bool OnlyLunsSeen(const std::string& path, const SpacesSeen& seen)
{
    return AllListed(SPACE_REF_ISCSI_LUN, "LUNs", path, [&](const _space_info_& space) {
        const bool deployed = space.referencePath != space.path;
        if (!deployed || (space.poolPath != path && space.path != path)) {
            return true;
        }
        const auto uuid = seen.UuidAt(space.referencePath);
        if (!uuid || !IsTheSpace(space, *uuid)) {
            LogError("LUN [%s] came to pool '%s' after the request", space.referencePath.c_str(),
                     path.c_str());
            return false;
        }
        return true;
    });
}

/// Whether the volumes on the pool may still go with it, now that nothing else can change them: the services
/// are not to stop, nor the database to move, for a deletion that the pool would refuse.
bool StillDeletable(const std::string& path, const std::set<std::string>& volumes, bool force)
{
    Json::Value reasons;
    if (!PoolManager::DeleteFeasibilityCheck(force, reasons, path)) {
        LogError("The deletion of pool '%s' is no longer feasible: %s", path.c_str(),
                 JsonText(reasons).c_str());
        return false;
    }
    for (const auto& volume : volumes) {
        CacheConfig cache;
        if (HasAttachedCache(SPACE_REF_VOLUME, volume, cache).value_or(true)) {
            LogError("Volume [%s] of pool '%s' has an SSD cache attached, or it cannot be told",
                     volume.c_str(), path.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

bool RemoveTrimTask(const std::string& path)
{
    int enabled = 0;
    int task = -1;
    if (KOVASpaceTrimEnableGet(path.c_str(), &enabled, &task) < 0) {
        LogError("Failed to get %s trim enable status. kovaerr=0x%04X", path.c_str(), QLIBCErrGet());
        return false;
    }
    if (enabled == 0) {
        return true;
    }
    if (KOVASchedTaskRemove(task) < 0) {
        return false;
    }
    if (KOVASpaceTrimEnableSet(path.c_str(), 0, task) < 0) {
        LogError("Failed to set %s trim enable status. kovaerr=0x%04X", path.c_str(), QLIBCErrGet());
        return false;
    }
    return true;
}

bool PoolManager::DeletePool(const std::string& path, const std::string& uuid, const SpacesSeen& seen,
                             bool force)
{
    // Until the job's progress record names the pool, the library still takes LUNs on its volumes: the job
    // deletes them only with the LUNs that stand there now.
    std::set<std::string> volumes;
    Space(path).GetReferencePath(SPACE_REF_VOLUME, volumes);
    const auto luns = LunsOn(volumes);
    return luns && RunInBackground([&] { DeletePoolJob(path, uuid, seen, *luns, force); });
}

void PoolManager::DeletePoolJob(const std::string& path, const std::string& uuid, const SpacesSeen& seen,
                                const LunsOnVolumes& luns, bool force)
{
    std::set<std::string> volumes;
    bool servicesStopped = false;
    StoppedServices note;
    SpaceLock lock;
    const bool deleted = Attempt([&] {
        Space space(path);
        const std::string id = QRT::STORAGE_WEBUTILS::Volume::ToUISpaceID(SPACE_REF_POOL, path);
        // Before the record, which would show another pool at the path as being deleted.
        if (!StillTheSpace(path, uuid)) {
            return false;
        }
        util_.ProgressBegin(BUILD_TASK_DELETE, BUILD_STEP_BEGIN, SPACE_REF_POOL, path, nullptr,
                            kDeletionEntry, id, "", nullptr);
        if (!lock.Take()) {
            return false;
        }
        MinimizeResyncSpeed();
        actionLog_.Delete(Started(), path, SPACE_REF_POOL);
        // Only the lock keeps the pool what it is, and what the request found allowed so.
        if (!StillTheSpace(path, uuid)) {
            return false;
        }
        if (!space.GetReferencePath(SPACE_REF_VOLUME, volumes) && !NamesAllItsVolumes(path, volumes)) {
            return false;
        }
        if (!OnlyVolumesSeen(path, volumes, seen) || !OnlyLunsSeen(path, seen) ||
            !StillDeletable(path, volumes, force) || !NoLunMadeSince(luns, volumes)) {
            return false;
        }
        if (!volumes.empty()) {
            util_.ProgressUpdate(BUILD_STEP_STOP_SERVICES, kDeletionEntry);
            if (!note.Note(volumes)) {
                return false;
            }
            servicesStopped = StorageUtil::StopAllServices(volumes);
            if (!servicesStopped) {
                LogError("Failed to stop all services for removing '%s'", path.c_str());
                note.Clear();
                return false;
            }
            if (!MoveServiceData(volumes, path)) {
                return false;
            }
        }
        util_.ProgressUpdate(BUILD_STEP_REMOVE, kDeletionEntry);
        if (!Pool::RemoveChildOnPool(space)) {
            LogError("Failed to remove child of pool '%s'", path.c_str());
            // The children that stay keep the pool, and with it its trim.
            return DeleteSpace(space, path) && RemoveTrimTask(path);
        }
        // The path is given out again once the space has gone, and the next pool there must not be trimmed on
        // this one's schedule: the trim goes first, so that a deletion killed on the way leaves the pool for
        // its retry to finish.
        return RemoveTrimTask(path) && DeleteSpace(space, path);
    });
    Close({
        [&] { actionLog_.Delete(Finished(deleted), path, SPACE_REF_POOL); },
        [&] {
            if (servicesStopped) {
                Close({
                    [&] { util_.ProgressUpdate(BUILD_STEP_START_SERVICES, kDeletionEntry); },
                    [&] {
                        if (StorageUtil::StartAllServices(volumes)) {
                            note.Clear();
                        }
                    },
                });
            }
        },
        [&] { util_.ProgressEnd(kDeletionEntry); },
        TuneStripeCache,
        RestoreResyncSpeed,
        [&] { lock.Release(); },
        StartServicesLeftStopped,
    });
}

bool PoolManager::MoveServiceData(const std::set<std::string>& volumes, const std::string& path)
{
    if (!Volume::CheckAndMovePgSQL(volumes, util_)) {
        LogError("Failed to move pgsql of pool '%s'", path.c_str());
        return false;
    }
    if (KOVAHAIsRunning() != 0 && !Volume::CheckAndMoveEPJournal(volumes, util_)) {
        LogError("Failed to check and move EP Journal");
        return false;
    }
    return true;
}

/// Its uuid, and the path and uuid of its space. The lid, the space's path and the LUN's name go to the next
/// LUN once it has gone. Without a path for a file LUN or none, whose record names no space of its own.
struct NamedLun {
    std::string uuid;
    std::string path;
    std::string spaceUuid;
};

namespace {

std::string Text(const char* field, size_t size)
{
    return {field, strnlen(field, size)};
}

NamedLun FindLun(const iSCSIUtil& iscsi, int lid)
{
    const _tag_iscsi_lun_ lun = iscsi.GetLun(lid);
    const std::string path = Text(lun.spacePath, sizeof lun.spacePath);
    // The path in a file LUN's record is the volume that it lives on, which is not the LUN's to delete.
    if (lun.IsFile() || path.empty()) {
        return {};
    }
    return {Text(lun.uuid, sizeof lun.uuid), path, SpaceUuidAt(path).value_or("")};
}

bool StillTheLun(const iSCSIUtil& iscsi, int lid, const NamedLun& named)
{
    const _tag_iscsi_lun_ lun = iscsi.GetLun(lid);
    const std::string uuid = Text(lun.uuid, sizeof lun.uuid);
    if (uuid != named.uuid) {
        LogError("LUN [%d] is another since the request: [%s], was [%s]", lid, uuid.c_str(),
                 named.uuid.c_str());
        return false;
    }
    return StillTheSpace(named.path, named.spaceUuid);
}

} // namespace

bool PoolManager::DeleteLun(const Json::Value& params, int lid)
{
    iSCSIUtil iscsi(params);
    const NamedLun named = FindLun(iscsi, lid);
    return RunInBackground([&] { DeleteLunJob(iscsi, lid, named); });
}

void PoolManager::DeleteLunJob(iSCSIUtil& iscsi, int lid, const NamedLun& named)
{
    SpaceMeta meta;
    std::string id;
    SpaceLock lock;
    const bool deleted = Attempt([&] {
        iscsi.SetEnableLog(false);
        const std::string& path = named.path;
        Space space(path);
        if (KOVASpaceMetaGet(space.GetCurrent(), meta.Out()) < 0 || !meta) {
            LogError("Get space meta data of space [%s] error", path.c_str());
            return false;
        }
        // Read before the look, so that the record read is of the space that the look finds.
        if (!StillTheLun(iscsi, lid, named)) {
            return false;
        }
        id = meta->id;
        util_.ProgressBegin(BUILD_TASK_DELETE, BUILD_STEP_BEGIN, SPACE_REF_POOL, path, nullptr,
                            kProgressEntry, id, "", nullptr);
        if (!lock.Take()) {
            return false;
        }
        MinimizeResyncSpeed();
        actionLog_.Delete(Started(), id, SPACE_REF_POOL);
        if (!StillTheLun(iscsi, lid, named)) {
            return false;
        }
        iscsi.RemoveLun(lid);
        return DeleteSpace(space, path);
    });
    Close({
        [&] { actionLog_.Delete(Finished(deleted), id, SPACE_REF_POOL); },
        [&] { util_.ProgressEnd(kProgressEntry); },
        RestoreResyncSpeed,
        TuneStripeCache,
        [&] { meta.Reset(); },
        [&] { lock.Release(); },
        StartServicesLeftStopped,
    });
}

} // namespace KOVA::Storage::CGI
