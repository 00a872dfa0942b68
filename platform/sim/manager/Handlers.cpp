// Whatever can be known to fail is refused before the work starts: a caller that only watches the lists
// cannot tell an operation that failed from one that is done.
#include "kova/manager/Handlers.h"

#include "core/Gate.h"
#include "core/Process.h"
#include "kova/drive.h"
#include "kova/feasibility.h"
#include "kova/manager/Pool.h"
#include "kova/manager/Volume.h"
#include "kova/os.h"
#include "kova/service.h"
#include "sim/Names.h"
#include "sim/Spaces.h"
#include "sim/manager/Actions.h"
#include "sim/manager/StoppedNote.h"

#include <algorithm>
#include <set>
#include <syslog.h>
#include <unistd.h>

using namespace platform;

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

using List = std::unique_ptr<QLIBSZLIST, decltype([](QLIBSZLIST* list) { QLIBCSzListFree(list); })>;

struct Operation {
    const char* action; ///< its name in the action log
    _space_building_task_ task;
    _space_reference_type_ kind;
    std::string path;
    const QLIBSZLIST* disks = nullptr;
    std::string poolId;   ///< of a creation
    std::string hostPath; ///< the pool below a new volume
};

/// Claims the disks for the job about to be forked, which keeps them to its end. False when another job has
/// one.
bool ClaimFor(const std::vector<std::string>& devices)
{
    for (auto device = devices.begin(); device != devices.end(); ++device) {
        if (KOVADiskClaim(device->c_str(), DISK_CLAIM_ARRAY) != 1) {
            std::for_each(devices.begin(), device,
                          [](const std::string& held) { KOVADiskUnclaim(held.c_str()); });
            return false;
        }
    }
    return true;
}

bool Start(const Operation& operation, const std::function<bool(StorageUtil&)>& work)
{
    const auto devices = Items(operation.disks);
    if (!ClaimFor(devices)) {
        return false;
    }
    const bool started = StartBackground([&](const std::function<void()>& underWay) {
        StorageUtil util;
        if (!util.ProgressBegin(operation.task, BUILD_STEP_BEGIN, operation.kind, operation.path,
                                operation.disks, 0, operation.poolId, operation.hostPath, nullptr)) {
            return;
        }
        underWay();
        const int lock = KOVASpaceLock(SPACE_LOCK_OPERATION, SPACE_LOCK_WAIT_FOREVER);
        if (lock >= 0) {
            WriteAction(operation.action, {false, LOG_STAGE_START}, operation.path);
        }
        WriteAction(operation.action, {lock >= 0 && work(util), LOG_STAGE_END}, operation.path);
        util.ProgressEnd(0);
        // As the module's jobs do, so that no service stays stopped for a job that was killed meanwhile.
        if (lock >= 0) {
            sim::StoppedNote::StartLeftStopped();
        }
        KOVASpaceUnLock(lock);
    });
    for (const auto& device : devices) {
        KOVADiskUnclaim(device.c_str());
    }
    return started;
}

/// Only hard reasons count, since these operations have no way to be forced.
bool IsFeasible(KOVA_FEASIBILITY_TYPE type, const char* argument, Json::Value& out)
{
    QLIBSZLIST* reasons = NewList({});
    const int found = KOVAFeasibilityCheck(type, FEASIBILITY_HARD, &reasons, argument, nullptr);
    const List owner(reasons);
    if (found > 0) {
        out["feasibility"]["hard"] = JsonArray(Items(reasons));
    }
    return found == 0;
}

bool Refuse(Json::Value& out, const char* key, int line = __builtin_LINE())
{
    StorageUtil::CGIErrno(out, "volume", key, line);
    return false;
}

bool MayBuildOn(const QLIBSZLIST* disks, Json::Value& out)
{
    return (StorageUtil::IsDiskUnused(disks, getpid()) || Refuse(out, "disk_in_use")) &&
           StorageUtil::HAValidRemote(out, HA_CHECK_NEW_DISKS, disks, nullptr);
}

bool CheckDisks(const CREATE_SPACE_INPUT& input, const std::string& spacePath, StorageUtil& util)
{
    return !input.checkBadSectors ||
           Space::DoBadSectorRemap(input.raidType, input.disks->count, spacePath, util);
}

bool MakeFileSystem(const std::string& spacePath, const std::string& volume, StorageUtil& util)
{
    return Volume::CreateWithFsType(spacePath, volume, "", FSTYPE_DEFAULT, util, "", VOL_ATTR_NORMAL) &&
           KOVADatabaseStoreCreate() >= 0;
}

bool MayCreateVolume(Json::Value& out)
{
    return IsFeasible(FEAS_VOLUME_CREATE, rgszFsType[KOVAFSDefaultTypeGet()], out);
}

/// The path of the pool that Pool::DumpPools lists under "space_id"; empty when there is none.
std::string ListedPool(const Json::Value& in)
{
    const auto machine = sim::Read();
    const sim::Space* pool =
        Find(machine->spaces, &sim::Space::id, AsText(Member(in, "space_id")).value_or(""));
    return pool != nullptr && pool->kind == SPACE_REF_POOL ? pool->path : "";
}

bool RemovePool(const std::string& path, StorageUtil& util)
{
    Space pool(path);
    std::set<std::string> volumes;
    sim::StoppedNote note;
    // Noted before they stop, as the module's jobs do, so that a deletion killed before it starts them again
    // leaves them to the next job that ends, or to the host as it starts.
    const bool listed = pool.GetReferencePath(SPACE_REF_VOLUME, volumes);
    if (listed && !note.Leave(volumes)) {
        return false;
    }
    const bool stopped = listed && StorageUtil::StopAllServices(volumes);
    if (!stopped) {
        note.Clear();
    }
    // The pool's trim goes with its space.
    const bool removed = Volume::CheckAndMovePgSQL(volumes, util) &&
                         Volume::CheckAndMoveEPJournal(volumes, util) && Pool::RemoveChildOnPool(pool) &&
                         pool.Delete();
    if (stopped && StorageUtil::StartAllServices(volumes)) {
        note.Clear();
    }
    return removed;
}

/// What the request found may have changed while the job waited for the lock: the volume may be another,
/// or a cache may have been stacked on it, which holds the volume at the size that it was made for.
bool MayStillGrow(const std::string& volumePath, const std::string& uuid)
{
    const auto machine = sim::Read();
    const sim::Space* volume = Find(machine->spaces, &sim::Space::uuid, uuid);
    if (volume == nullptr || volume->reference != volumePath) {
        os::syslog(LOG_ERR, "volume [%s] is not the space [%s] any more, not grown", volumePath.c_str(),
                   uuid.c_str());
        return false;
    }
    if (HasAttachedCache(*machine, *volume)) {
        os::syslog(LOG_ERR, "volume [%s] not grown: ssd_cache_mounted", volumePath.c_str());
        return false;
    }
    return true;
}

/// The uuids of what lives on the pool at `path`: its volumes and block LUNs, and the file LUNs on its
/// volumes.
std::set<std::string> LivingOn(const sim::Machine& machine, const std::string& path)
{
    std::set<std::string> uuids;
    const sim::Space* pool = Find(machine.spaces, &sim::Space::path, path);
    if (pool == nullptr) {
        return uuids;
    }
    for (const sim::Space* child : DeployedOn(machine, *pool, SPACE_REF_ALL)) {
        uuids.insert(child->uuid);
        for (const sim::Lun& lun : machine.iscsi.luns) {
            if (!lun.IsBlock() && lun.location == child->reference) {
                uuids.insert(lun.uuid);
            }
        }
    }
    return uuids;
}

/// Until the deletion's progress record names the pool, volumes and LUNs can still be made on it, and one
/// made since the request is none that the user gave up with the pool.
bool NothingMadeSince(const std::string& path, const std::set<std::string>& before)
{
    const auto now = LivingOn(*sim::Read(), path);
    if (!std::includes(before.begin(), before.end(), now.begin(), now.end())) {
        os::syslog(LOG_ERR, "pool [%s] not deleted: a volume or LUN has been made on it since the request",
                   path.c_str());
        return false;
    }
    return true;
}

} // namespace

bool PoolHandler::CreatePool(const Json::Value& in, Json::Value& out)
{
    KOVA_GATE(false, in, out);
    CREATE_SPACE_INPUT input;
    if (!Space::CreateSpaceInputValidate(SPACE_REF_POOL, in, input)) {
        return Refuse(out, "bad_layout");
    }
    const List disks(input.disks);
    const int number = sim::ClaimSpaceNumber();
    const auto create = [&](StorageUtil& util) {
        std::string path;
        return Space::Create(input, "", FSTYPE_NO_FS, path) && CheckDisks(input, path, util);
    };
    return IsFeasible(FEAS_POOL_CREATE, nullptr, out) && MayBuildOn(input.disks, out) &&
           Start({"Create", BUILD_TASK_CREATE, SPACE_REF_POOL, sim::PoolPath(number), input.disks,
                  sim::SpaceId(number)},
                 create);
}

bool PoolHandler::ExpandPoolByAddDisk(const Json::Value& in, Json::Value& out)
{
    KOVA_GATE(false, in, out);
    const std::string path = ListedPool(in);
    EXPAND_SPACE_INPUT input;
    if (path.empty() || !Space::ValidInputExpand(in, input)) {
        return false;
    }
    const List disks(input.disks);
    return StorageUtil::IsDiskUnused(input.disks, getpid()) &&
           IsFeasible(FEAS_POOL_ADD_DISK, path.c_str(), out) &&
           StorageUtil::HAValidRemote(out, HA_CHECK_ADD_DISKS, input.disks, path.c_str()) &&
           Start({"ExpandByAddDisk", BUILD_TASK_EXPAND_ADD_DISK, SPACE_REF_POOL, path, input.disks},
                 [&](StorageUtil&) { return Space(path).Expand(input); });
}

bool PoolHandler::DeletePool(const Json::Value& in, Json::Value& out)
{
    KOVA_GATE(false, in, out);
    const std::string path = ListedPool(in);
    std::string volumes;
    std::string packages;
    if (path.empty() || !Space::ValidCanBeDelete(path, "", volumes, packages) ||
        !IsFeasible(FEAS_POOL_DELETE, path.c_str(), out)) {
        return false;
    }
    const std::set<std::string> living = LivingOn(*sim::Read(), path);
    // Whoever waits for this id to go must not meet a new pool under it.
    sim::KeepSpaceNumber(sim::SpaceNumber(path));
    return Start({"Delete", BUILD_TASK_DELETE, SPACE_REF_POOL, path},
                 [&](StorageUtil& util) { return NothingMadeSince(path, living) && RemovePool(path, util); });
}

bool VolumeHandler::CreateVolume(const Json::Value& in, Json::Value& out)
{
    KOVA_GATE(false, in, out);
    CREATE_SPACE_INPUT input;
    if (!Space::CreateSpaceInputValidate(SPACE_REF_VOLUME, in, input)) {
        return Refuse(out, "bad_layout");
    }
    const List disks(input.disks);
    const std::string volume = sim::ClaimVolumePath();
    const int number = sim::ClaimSpaceNumber();
    const auto create = [&](StorageUtil& util) {
        std::string path;
        return Space::Create(input, volume, FSTYPE_DEFAULT, path) && MakeFileSystem(path, volume, util) &&
               CheckDisks(input, path, util);
    };
    const std::string pool = input.isPoolChild ? sim::PoolPath(number) : "";
    return MayCreateVolume(out) && MayBuildOn(input.disks, out) &&
           Start({"Create", BUILD_TASK_CREATE, SPACE_REF_VOLUME, volume, input.disks, sim::SpaceId(number),
                  pool},
                 create);
}

bool VolumeHandler::CreateVolumeOnPool(const Json::Value& in, Json::Value& out)
{
    KOVA_GATE(false, in, out);
    std::string pool;
    uint64_t size = 0;
    if (!Pool().AllocInputValidate(in, pool, size)) {
        return Refuse(out, "bad_pool_or_size");
    }
    const std::string volume = sim::ClaimVolumePath();
    if (sim::Machine trial = *sim::Read(); AddChild(trial, pool, size, SPACE_REF_VOLUME, volume) == nullptr) {
        return Refuse(out, "no_room_on_pool");
    }
    const auto create = [&](StorageUtil& util) {
        std::string path;
        return Space::Allocate(pool, size, volume, SPACE_REF_VOLUME, FSTYPE_DEFAULT, path) &&
               MakeFileSystem(path, volume, util);
    };
    const std::string poolId = StorageUtil::ToUISpaceID(SPACE_REF_POOL, pool);
    return MayCreateVolume(out) && StorageUtil::HAValidRemote(out, HA_CHECK_ON_POOL, nullptr, pool.c_str()) &&
           Start({"CreateOnPool", BUILD_TASK_CREATE_ON_POOL, SPACE_REF_VOLUME, volume, nullptr, poolId, pool},
                 create);
}

bool VolumeHandler::ExpandVolumePoolChild(const Json::Value& in, Json::Value& out)
{
    KOVA_GATE(false, in, out);
    EXPAND_POOL_CHILD_INPUT input;
    const auto machine = sim::Read();
    const sim::Space* volume = Space::ValidInputExpandPoolChild(in, input)
                                   ? Find(machine->spaces, &sim::Space::reference, input.spacePath)
                                   : nullptr;
    // A caller that found the volume before gives its uuid: another that has taken its path is not grown.
    const Json::Value& named = in["space_uuid"];
    if (volume == nullptr || !volume->IsChild() || (named.isString() && named.asString() != volume->uuid)) {
        return Refuse(out, "bad_volume_or_size");
    }
    const std::string& path = volume->reference;
    const sim::Space& pool = HostOf(*machine, *volume);
    const uint64_t size = std::max(input.newSize, volume->size);
    const uint64_t room = pool.size - std::min(pool.size, UsedOf(*machine, pool));
    if (size - volume->size > room || HealthOf(pool) == RAID_STATUS_CRASHED) {
        return Refuse(out, "no_room_on_pool");
    }
    if (HasAttachedCache(*machine, *volume)) {
        return Refuse(out, "ssd_cache_mounted");
    }
    const auto expand = [&, uuid = volume->uuid](StorageUtil& util) {
        return MayStillGrow(path, uuid) && Space(path).ExpandPoolChild(size) &&
               Volume::ExpandFSUnallocated(path, util);
    };
    return IsFeasible(FEAS_VOLUME_EXPAND, path.c_str(), out) &&
           StorageUtil::HAValidRemote(out, HA_CHECK_EXPAND_POOL_CHILD, nullptr, path.c_str()) &&
           Start({"ExpandPoolChild", BUILD_TASK_EXPAND_UNALLOC, SPACE_REF_VOLUME, path}, expand);
}

} // namespace KOVA::QRT::STORAGE_MANAGER
