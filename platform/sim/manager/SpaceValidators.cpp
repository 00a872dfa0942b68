// Space's validators, and the size estimate. They try a change on a copy of the machine.
#include "core/Gate.h"
#include "sim/Jobs.h"
#include "sim/Names.h"
#include "sim/manager/Params.h"
#include "sim/manager/Scope.h"

using namespace platform;
using sim::Machine;

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

enum StopType {
    STOP_NONE = 0,
    STOP_VOLUME = 1,
};

/// The existing space that an id names, with the path that it resolved to.
template <typename M>
auto* NamedSpace(M& machine, const Json::Value& id, std::string& path)
{
    const auto resolved = sim::ResolveId(machine, AsText(id).value_or(""));
    path = resolved ? resolved->path : "";
    auto* space = sim::FindSpace(machine, path);
    return space != nullptr && space->kind != SPACE_REF_SSD_CACHE ? space : nullptr;
}

using Trial = std::function<bool(Machine&, sim::Space& host, const Texts& devices)>;

/// Reads "space_id" and "disk_id", and accepts them when the change would work.
bool ValidDiskChange(const Json::Value& params, std::string& path, std::string& uuid, QLIBSZLIST*& disks,
                     const Trial& trial)
{
    Machine copy = *sim::Read();
    sim::Space* space = NamedSpace(copy, Member(params, "space_id"), path);
    auto devices = ReadDevices(copy, Member(params, "disk_id"));
    if (space == nullptr || !devices) {
        return false;
    }
    uuid = space->uuid;
    if (!trial(copy, HostOf(copy, *space), *devices)) {
        return false;
    }
    disks = NewList(std::move(*devices));
    return true;
}

/// Disks that a running job has taken may be free again by the time this request's job gets its turn: the
/// job that builds their space may be cancelled, or one may delete it. A creation on a space leaves its
/// disks.
bool MayBecomeFree(const Machine& machine, const Texts& devices)
{
    const auto jobs = LiveJobs(machine);
    return std::all_of(devices.begin(), devices.end(), [&](const std::string& device) {
        const sim::Disk& disk = *FindDisk(machine, device);
        const sim::Space* space = SpaceOnDisk(machine, disk);
        const sim::Job* job = space != nullptr ? JobOn(jobs, *space) : nullptr;
        return IsFree(machine, disk) ||
               (job != nullptr && (job->task == BUILD_TASK_CREATE || job->task == BUILD_TASK_DELETE));
    });
}

bool WantsConversion(const Json::Value& params)
{
    return sim::ReadFlag(params, "convert_vkz_to_pool").value_or(false);
}

/// What an existing space would hold after the request.
std::optional<uint64_t> GrownSize(const _space_estimate_size_params_& request)
{
    Machine copy = *sim::Read();
    sim::Space* space = FindSpace(copy, request.spacePath);
    if (space == nullptr) {
        return std::nullopt;
    }
    sim::Space& host = HostOf(copy, *space);
    const Texts& devices = Items(request.disks);
    if (devices.empty()) {
        const uint64_t room =
            space->IsChild() ? host.size - UsedOf(copy, host) : CapacityOf(host) - host.size;
        return room > 0 ? space->size + room : 0;
    }
    const sim::Layout* layout = sim::FindLayout(request.raidType, request.protectCount);
    const bool possible = request.task == BUILD_TASK_MIGRATE
                              ? layout != nullptr && ChangeLayout(copy, host, *layout, devices)
                              : ReplaceLostDisks(copy, host, devices) || AddDisks(copy, host, devices);
    return possible ? std::optional(CapacityOf(host)) : std::nullopt;
}

std::optional<uint64_t> NewSize(const _space_estimate_size_params_& request)
{
    const auto members = AsMembers(*sim::Read(), Items(request.disks));
    if (!members) {
        return std::nullopt;
    }
    // A request that names only a device type gets as much protection as its disks allow.
    const bool isHybrid = request.devType == SPACE_DEV_HYBRID;
    const _tag_raid_type_ implied = isHybrid ? RAID_TYPE_HYBRID : RAID_TYPE_BASIC;
    const sim::Layout* layout =
        sim::FindLayout(request.raidType != RAID_TYPE_NONE ? request.raidType : implied,
                        members->size() > 1 ? request.protectCount : 0);
    return layout != nullptr && layout->Takes(members->size()) ? std::optional(layout->Capacity(*members))
                                                               : std::nullopt;
}

} // namespace

bool Space::CreateSpaceInputValidate(_space_reference_type_ kind, const Json::Value& params,
                                     CREATE_SPACE_INPUT& input)
{
    KOVA_GATE(false, kind, params, input);
    const auto machine = sim::Read();
    const auto devices = ReadDevices(*machine, Member(params, "disk_id"));
    const auto size = sim::ReadSize(params, "allocate_size", 0);
    const auto spares = sim::ReadSize(params, "spare_disk_count", 0);
    const auto isPoolChild = sim::ReadFlag(params, "is_pool_child");
    const auto isUnused = sim::ReadFlag(params, "is_unused_space");
    const auto checkDisks = sim::ReadFlag(params, "is_disk_check");
    const sim::Layout* layout = sim::SupportedLayout(AsText(Member(params, "device_type")).value_or(""));
    if (!devices || !size || !spares || !isPoolChild || !isUnused || !checkDisks || layout == nullptr ||
        *spares > devices->size() || !MayBecomeFree(*machine, *devices)) {
        return false;
    }
    auto members = *AsMembers(*machine, *devices);
    members.resize(members.size() - *spares);
    if (!layout->Takes(members.size()) || *size > layout->Capacity(members)) {
        return false;
    }
    input.referenceType = kind;
    input.devType = DevTypeOf(*layout);
    input.raidType = layout->raidType;
    input.spareCount = *spares;
    input.protectCount = layout->parity;
    input.checkBadSectors = *checkDisks;
    input.isPoolChild = *isPoolChild && kind != SPACE_REF_POOL;
    input.isUnusedSpace = *isUnused && kind == SPACE_REF_POOL;
    input.disks = NewList(*devices);
    input.size = *size;
    CopyOut(AsText(Member(params, "desc")).value_or(""), input.desc, sizeof input.desc);
    return true;
}

bool Space::ValidInputExpand(const Json::Value& params, EXPAND_SPACE_INPUT& input)
{
    KOVA_GATE(false, params, input);
    input.convertToPool = WantsConversion(params);
    return ValidDiskChange(params, input.spacePath, input.spaceUuid, input.disks, sim::AddDisks);
}

bool Space::ValidInputRepair(const Json::Value& params, REPAIR_SPACE_INPUT& input)
{
    KOVA_GATE(false, params, input);
    input.convertToPool = WantsConversion(params);
    return ValidDiskChange(params, input.spacePath, input.spaceUuid, input.disks, sim::ReplaceLostDisks);
}

bool Space::ValidInputMigrate(const Json::Value& params, MIGRATE_SPACE_INPUT& input)
{
    KOVA_GATE(false, params, input);
    input.task = BUILD_TASK_MIGRATE;
    input.deviceType = AsText(Member(params, "device_type")).value_or("");
    const sim::Layout* layout = sim::SupportedLayout(input.deviceType);
    const auto trial = [&](Machine& machine, sim::Space& host, const Texts& devices) {
        return layout != nullptr && ChangeLayout(machine, host, *layout, devices);
    };
    return ValidDiskChange(params, input.spacePath, input.spaceUuid, input.disks, trial);
}

bool Space::ValidInputExpandUnalloc(const Json::Value& params, std::string& path)
{
    KOVA_GATE(false, params, path);
    const auto machine = sim::Read();
    return NamedSpace(*machine, Member(params, "space_id"), path) != nullptr;
}

bool Space::ValidInputExpandUnalloc(const Json::Value& params, std::string& path, std::string& uuid)
{
    KOVA_GATE(false, params, path, uuid);
    const auto machine = sim::Read();
    const sim::Space* space = NamedSpace(*machine, Member(params, "space_id"), path);
    uuid = space != nullptr ? space->uuid : "";
    return space != nullptr;
}

bool Space::ValidInputExpandPoolChild(const Json::Value& params, EXPAND_POOL_CHILD_INPUT& input)
{
    KOVA_GATE(false, params, input);
    const auto machine = sim::Read();
    const sim::Space* space = NamedSpace(*machine, Member(params, "space_id"), input.spacePath);
    const auto size = sim::ReadSize(Member(params, "new_size"));
    if (space == nullptr || space->kind != SPACE_REF_VOLUME || !size) {
        return false;
    }
    input.newSize = *size;
    input.atimeOption = space->fs ? space->fs->atime : "";
    input.spaceUuid = space->uuid;
    return *size == 0 || (space->IsChild() && *size >= space->size);
}

bool Space::ValidInputExpandUnfinished(const Json::Value& params, EXPAND_UNFINISHED_VKZ_INPUT& input,
                                       _space_reference_type_ kind)
{
    KOVA_GATE(false, params, input, kind);
    const auto machine = sim::Read();
    const sim::Space* space = NamedSpace(*machine, Member(params, "space_id"), input.spacePath);
    if (space == nullptr || SpaceScope::Find(*machine, Space(kind, input.spacePath)) == nullptr) {
        return false;
    }
    input.spaceId = Member(params, "space_id").asString();
    input.spaceUuid = space->uuid;
    input.poolPath = HostOf(*machine, *space).path;
    input.poolId = HostOf(*machine, *space).id;
    input.action = VKZ_ACTION_FINISH;
    input.convertToPool = WantsConversion(params);
    return true;
}

bool Space::ValidInputDataScrubbing(const Json::Value& params, std::string& path)
{
    KOVA_GATE(false, params, path);
    return ValidInputExpandUnalloc(params, path);
}

bool Space::ValidInputEstimateSize(const Json::Value& params, _space_estimate_size_params_& request)
{
    KOVA_GATE(false, params, request);
    const auto machine = sim::Read();
    const Json::Value& id = Member(params, "space_id");
    const Json::Value& ids = Member(params, "disk_id");
    const Json::Value& deviceType = Member(params, "device_type");
    std::string path;
    const sim::Space* space = NamedSpace(*machine, id, path);
    const auto devices = ids.isNull() ? Texts() : ReadDevices(*machine, ids);
    const sim::Layout* layout = sim::SupportedLayout(AsText(deviceType).value_or(""));
    if (!devices || (!id.isNull() && space == nullptr) || (!deviceType.isNull() && layout == nullptr) ||
        (space == nullptr && (layout == nullptr || !layout->Takes(devices->size())))) {
        return false;
    }
    if (space == nullptr) {
        request.task = BUILD_TASK_CREATE;
    } else if (devices->empty()) {
        request.task = BUILD_TASK_EXPAND_UNALLOC;
    } else {
        const bool migrates = layout != nullptr && layout != &LayoutOf(HostOf(*machine, *space));
        request.task = migrates ? BUILD_TASK_MIGRATE : BUILD_TASK_EXPAND_ADD_DISK;
    }
    if (layout != nullptr) {
        request.devType = DevTypeOf(*layout);
        request.raidType = layout->raidType;
        request.protectCount = layout->parity;
    }
    CopyOut(path, request.spacePath, sizeof request.spacePath);
    CopyOut(space != nullptr && space->fs ? space->reference : "", request.volumePath,
            sizeof request.volumePath);
    request.disks = NewList(*devices);
    return true;
}

bool Space::ValidInputSpaceID(const Json::Value& params, std::set<std::string>& volumes)
{
    KOVA_GATE(false, params, volumes);
    const auto machine = sim::Read();
    const Json::Value& ids = Member(params, "space_id");
    for (const auto& id : ids.isArray() ? ids : JsonArray(std::vector{ids})) {
        std::string path;
        const sim::Space* space = NamedSpace(*machine, id, path);
        if (space == nullptr || space->kind != SPACE_REF_VOLUME) {
            return false;
        }
        volumes.insert(space->reference);
    }
    return !volumes.empty();
}

bool Space::ValidInputDelete(const Json::Value& params, std::set<std::string>& volumes)
{
    KOVA_GATE(false, params, volumes);
    return ValidInputSpaceID(params, volumes);
}

bool Space::ValidInputDelete(const Json::Value& params, std::string& poolPath)
{
    KOVA_GATE(false, params, poolPath);
    const auto machine = sim::Read();
    return NamedSpace(*machine, Member(params, "space_id"), poolPath) != nullptr &&
           SpaceScope::Find(*machine, Space(SPACE_REF_POOL, poolPath)) != nullptr;
}

bool Space::ValidCanBeDelete(const std::set<std::string>& volumes, const char* language,
                             std::string& volumeNames, std::string& packageNames)
{
    KOVA_GATE(false, volumes, language, volumeNames, packageNames);
    const auto machine = sim::Read();
    Texts blocked;
    Texts packages;
    for (const sim::Resident& package : machine->services.packages) {
        if (volumes.contains(package.volume)) {
            packages.push_back(package.name);
            if (!sim::Contains(blocked, package.volume)) {
                blocked.push_back(package.volume);
            }
        }
    }
    volumeNames = Join(blocked, ", ");
    packageNames = Join(packages, ", ");
    return packages.empty();
}

bool Space::ValidCanBeDelete(const std::string& poolPath, const char* language, std::string& volumeNames,
                             std::string& packageNames)
{
    KOVA_GATE(false, poolPath, language, volumeNames, packageNames);
    std::set<std::string> volumes;
    Space(poolPath).GetReferencePath(SPACE_REF_VOLUME, volumes);
    return ValidCanBeDelete(volumes, language, volumeNames, packageNames);
}

bool Space::EstimateSize(const _space_estimate_size_params_& request, uint64_t& size, int& stopType)
{
    KOVA_GATE(false, request, size, stopType);
    const auto estimate = request.spacePath[0] == '\0' ? NewSize(request) : GrownSize(request);
    size = estimate.value_or(0);
    stopType = request.task == BUILD_TASK_MIGRATE ? STOP_VOLUME : STOP_NONE;
    return estimate.has_value();
}

std::string Space::ToJsonStopServiceType(const std::string& path, _space_building_task_ task, int stopType)
{
    KOVA_GATE_SURE(std::string, path, task, stopType);
    if (stopType == STOP_NONE) {
        return "none";
    }
    // Without the database no service runs.
    std::set<std::string> volumes;
    Space(path).GetReferencePath(SPACE_REF_VOLUME, volumes);
    return volumes.contains(sim::Read()->services.databaseVolume) ? "all" : "volume";
}

} // namespace KOVA::QRT::STORAGE_MANAGER
