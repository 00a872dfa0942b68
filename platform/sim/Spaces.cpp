#include "sim/Spaces.h"

#include "core/Text.h"
#include "sim/Names.h"
#include "sim/disk/Drives.h"

namespace sim {
namespace {

uint64_t SmallestMember(const Space& space)
{
    uint64_t smallest = UINT64_MAX;
    for (const ArrayMember& member : space.members) {
        smallest = std::min(smallest, member.size);
    }
    return smallest;
}

bool IsFreeReference(const Machine& machine, const std::string& reference)
{
    return !reference.empty() && FindSpace(machine, reference) == nullptr;
}

/// What lived on a volume must not turn up on the next one that gets its path.
void DropResidents(Machine& machine, const Space& space)
{
    if (space.kind != SPACE_REF_VOLUME) {
        return;
    }
    const auto livesThere = [&](const Resident& resident) { return resident.volume == space.reference; };
    std::erase_if(machine.services.shares, livesThere);
    std::erase_if(machine.services.packages, livesThere);
    std::erase_if(machine.iscsi.luns, [&](const Lun& lun) { return lun.location == space.reference; });
    for (std::string* home : {&machine.services.databaseVolume, &machine.iscsi.journalVolume}) {
        if (*home == space.reference) {
            home->clear();
        }
    }
}

bool Reshape(const Machine& machine, Space& space, const Layout& layout, const Texts& devices)
{
    auto members = AsFreeMembers(machine, devices);
    if (!members || space.IsChild() || HealthOf(space) != RAID_STATUS_NORMAL) {
        return false;
    }
    // A standard array takes the same amount of each disk, so a smaller disk cannot hold its share.
    const bool takesAnySize = layout.IsHybrid() || layout.raidType == RAID_TYPE_LINEAR;
    for (const ArrayMember& member : *members) {
        if (!takesAnySize && member.size < SmallestMember(space)) {
            return false;
        }
    }
    members->insert(members->begin(), space.members.begin(), space.members.end());
    if (!layout.Takes(members->size()) || layout.Capacity(*members) < space.size) {
        return false;
    }
    space.layout = layout.name;
    space.members = std::move(*members);
    return true;
}

} // namespace

const Space* SpaceOnDisk(const Machine& machine, const Disk& disk)
{
    for (const Space& space : machine.spaces) {
        if (Find(space.members, &ArrayMember::disk, disk.name) != nullptr) {
            return &space;
        }
    }
    return nullptr;
}

bool IsFree(const Machine& machine, const Disk& disk)
{
    return disk.container != "system" && !Contains(machine.spares.disks, disk.name) && !disk.deactivated &&
           !IsKept(disk) && SpaceOnDisk(machine, disk) == nullptr;
}

std::optional<std::vector<ArrayMember>> AsMembers(const Machine& machine, const Texts& devices)
{
    std::vector<ArrayMember> members;
    for (const auto& device : devices) {
        const Disk* disk = FindDisk(machine, device);
        if (disk == nullptr || Find(members, &ArrayMember::disk, disk->name) != nullptr) {
            return std::nullopt;
        }
        members.push_back({disk->name, disk->size});
    }
    return members;
}

std::optional<std::vector<ArrayMember>> AsFreeMembers(const Machine& machine, const Texts& devices)
{
    auto members = AsMembers(machine, devices);
    const auto isFree = [&](const std::string& device) {
        return IsFree(machine, *FindDisk(machine, device));
    };
    return members && std::all_of(devices.begin(), devices.end(), isFree) ? members : std::nullopt;
}

uint64_t CapacityOf(const Space& space)
{
    return space.IsChild() ? space.size : LayoutOf(space).Capacity(space.members);
}

uint64_t UsedOf(const Machine& machine, const Space& space)
{
    if (space.kind != SPACE_REF_POOL) {
        return space.kind == SPACE_REF_UNUSED ? 0 : space.size;
    }
    uint64_t used = 0;
    for (const Space* child : DeployedOn(machine, space, SPACE_REF_ALL)) {
        used += child->size;
    }
    return used;
}

uint64_t FileSystemUsedOf(const Machine& machine, const Space& volume)
{
    if (!volume.fs) {
        return 0;
    }
    uint64_t used = std::min(volume.fs->used, volume.fs->size);
    for (const Lun& lun : machine.iscsi.luns) {
        if (lun.location == volume.reference) {
            used += std::min(lun.size, volume.fs->size - used);
        }
    }
    return used;
}

std::vector<const Space*> DeployedOn(const Machine& machine, const Space& space, _space_reference_type_ kinds)
{
    std::vector<const Space*> deployed;
    for (const Space& other : machine.spaces) {
        const bool isOnIt = other.pool == space.path || other.path == space.path;
        if (isOnIt && !other.reference.empty() && (other.kind & kinds) != 0) {
            deployed.push_back(&other);
        }
    }
    return deployed;
}

Space* AddArray(Machine& machine, int number, const Layout& layout, const Texts& devices)
{
    auto members = AsFreeMembers(machine, devices);
    if (!members || !layout.Takes(members->size()) || FindSpace(machine, RaidPath(number)) != nullptr ||
        FindSpace(machine, PoolPath(number)) != nullptr) {
        return nullptr;
    }
    Space& space = machine.spaces.emplace_back();
    space.path = RaidPath(number);
    space.id = SpaceId(number);
    space.layout = layout.name;
    space.members = std::move(*members);
    space.size = CapacityOf(space);
    space.uuid = platform::RandomUuid();
    return &space;
}

void TurnIntoPool(Space& space)
{
    space.path = PoolPath(SpaceNumber(space.path));
    space.kind = SPACE_REF_POOL;
    space.reference.clear();
    space.fs.reset();
}

bool Deploy(Machine& machine, Space& space, _space_reference_type_ kind, const std::string& reference)
{
    if (space.kind != SPACE_REF_UNUSED || HealthOf(space) == RAID_STATUS_CRASHED ||
        !IsFreeReference(machine, reference)) {
        return false;
    }
    space.kind = kind;
    space.reference = reference;
    return true;
}

Space* AddChild(Machine& machine, const std::string& poolPath, uint64_t size, _space_reference_type_ kind,
                const std::string& reference)
{
    const Space* pool = FindSpace(machine, poolPath);
    if (pool == nullptr || pool->kind != SPACE_REF_POOL || HealthOf(*pool) == RAID_STATUS_CRASHED ||
        !IsFreeReference(machine, reference)) {
        return nullptr;
    }
    const uint64_t free = pool->size - std::min(pool->size, UsedOf(machine, *pool));
    Space child;
    child.id = ReferenceId(kind, reference);
    child.path = pool->path + '/' + child.id;
    child.kind = kind;
    child.reference = reference;
    child.pool = pool->path;
    child.size = size != 0 ? size : free;
    child.uuid = platform::RandomUuid();
    if (free == 0 || size > free || child.path.size() >= SPACE_PATH_SIZE) {
        return nullptr;
    }
    return &machine.spaces.emplace_back(std::move(child));
}

bool AddDisks(const Machine& machine, Space& space, const Texts& devices)
{
    return !devices.empty() && Reshape(machine, space, LayoutOf(space), devices);
}

bool ReplaceLostDisks(Machine& machine, Space& space, const Texts& devices)
{
    const auto replacements = AsMembers(machine, devices);
    if (!replacements || replacements->empty() || HealthOf(space) != RAID_STATUS_DEGRADED) {
        return false;
    }
    std::vector<ArrayMember> members = space.members;
    for (const ArrayMember& replacement : *replacements) {
        const Disk& disk = *Find(machine.disks, &Disk::name, replacement.disk);
        ArrayMember* lost = Find(members, &ArrayMember::disk, "");
        if (lost == nullptr || !(IsFree(machine, disk) || Contains(machine.spares.disks, disk.name))) {
            return false;
        }
        *lost = replacement;
    }
    if (LayoutOf(space).Capacity(members) < space.size) {
        return false;
    }
    space.members = std::move(members);
    for (const ArrayMember& replacement : *replacements) {
        std::erase(machine.spares.disks, replacement.disk);
    }
    return true;
}

bool ChangeLayout(const Machine& machine, Space& space, const Layout& layout, const Texts& devices)
{
    const Layout& old = LayoutOf(space);
    const bool canLeave = (old.raidType & (RAID_TYPE_0 | RAID_TYPE_LINEAR | RAID_TYPE_10)) == 0;
    const bool staysProtected = layout.parity > 0 && layout.parity >= old.parity;
    return canLeave && staysProtected && layout.IsHybrid() == old.IsHybrid() && !devices.empty() &&
           Reshape(machine, space, layout, devices);
}

bool HasAttachedCache(const Machine& machine, const Space& space)
{
    return std::any_of(machine.caches.begin(), machine.caches.end(), [&](const Cache& cache) {
        return cache.attached && (cache.target == space.reference || cache.path == space.path);
    });
}

bool HoldsData(const Machine& machine, const Space& space)
{
    return Find(machine.spaces, &Space::pool, space.path) != nullptr || (space.fs && space.fs->mounted) ||
           (space.kind == SPACE_REF_ISCSI_LUN && Find(machine.iscsi.luns, &Lun::name, space.reference)) ||
           HasAttachedCache(machine, space);
}

void Undeploy(Machine& machine, const std::string& path)
{
    Space* space = FindSpace(machine, path);
    if (space == nullptr || space->reference.empty()) {
        return;
    }
    if (space->IsChild()) {
        return RemoveSpace(machine, space->path);
    }
    DropResidents(machine, *space);
    space->kind = SPACE_REF_UNUSED;
    space->reference.clear();
    space->fs.reset();
}

void RemoveSpace(Machine& machine, const std::string& path)
{
    if (const Space* space = FindSpace(machine, path)) {
        DropResidents(machine, *space);
        // The next space may get the same path, and must not be trimmed on this one's schedule.
        if (const auto trim = machine.trimTasks.extract(space->path)) {
            std::erase_if(machine.scheduler.tasks,
                          [&](const auto& task) { return task.id == trim.mapped(); });
        }
        machine.spaces.erase(machine.spaces.begin() + (space - machine.spaces.data()));
    }
}

void MoveTrim(Machine& machine, const std::string& from, const std::string& to)
{
    auto trim = machine.trimTasks.extract(from);
    if (!trim) {
        return;
    }
    if (ScheduledTask* task = Find(machine.scheduler.tasks, &ScheduledTask::id, trim.mapped())) {
        Texts words = platform::Split(task->command, ' ');
        std::replace(words.begin(), words.end(), from, to);
        task->command = platform::Join(words, " ");
    }
    trim.key() = to;
    machine.trimTasks.insert(std::move(trim));
}

} // namespace sim
