// The space library's records and settings.
#include "kova/space.h"

#include "core/Error.h"
#include "core/Gate.h"
#include "core/KeyValue.h"
#include "kova/conf.h"
#include "kova/manager/Space.h"
#include "kova/webutils.h"
#include "sim/Disks.h"
#include "sim/Names.h"
#include "sim/Raid.h"
#include "sim/Spaces.h"

#include <cstring>

using namespace platform;
using namespace sim;

namespace {

_space_info_ InfoRecord(const Machine& machine, const Space& space)
{
    const Space& host = HostOf(machine, space);
    const auto isInEbox = [&](const sim::ArrayMember& member) {
        const Disk* disk = Find(machine.disks, &Disk::name, member.disk);
        return disk != nullptr && ContainerOf(*disk) == DISK_CONTAINER_EBOX;
    };
    const bool inEbox = std::all_of(host.members.begin(), host.members.end(), isInEbox);
    return {space.path,
            space.ReferenceOrPath(),
            host.path,
            space.kind,
            DevTypeOf(LayoutOf(host)),
            HealthOf(host),
            inEbox ? DISK_CONTAINER_EBOX : DISK_CONTAINER_INTERNAL,
            new _tag_raid_info_(RaidRecord(host)),
            nullptr,
            space.uuid};
}

int ListSpaces(_space_info_** spaces, const std::function<bool(const Space&)>& wanted)
{
    if (spaces == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const auto machine = Read();
    ChainBuilder chain(spaces);
    for (const Space& space : machine->spaces) {
        if (wanted(space)) {
            chain.Append(InfoRecord(*machine, space));
        }
    }
    return chain.Count();
}

bool IsAt(const Space& space, const std::string& path)
{
    return space.path == path || space.ReferenceOrPath() == path;
}

/// The key under which a space's trim setting is kept.
std::string TrimKey(const Machine& machine, const char* path)
{
    const Space* space = FindSpace(machine, OrEmpty(path));
    return space != nullptr ? HostOf(machine, *space).path : OrEmpty(path);
}

} // namespace

int KOVASpaceInfoGet(const char* path, _space_info_** space)
{
    KOVA_GATE(-1, path, space);
    return ListSpaces(space, [&](const Space& candidate) { return IsAt(candidate, OrEmpty(path)); });
}

int KOVASpaceInfoFilter(const _space_filter_* filter, _space_info_** spaces)
{
    KOVA_GATE(-1, filter, spaces);
    return ListSpaces(spaces, [&](const Space& space) {
        return filter != nullptr &&
               (filter->referencePath == nullptr || IsAt(space, filter->referencePath)) &&
               (filter->devicePath == nullptr || space.path == filter->devicePath);
    });
}

int KOVASpaceInfoEnum(_space_reference_type_ kinds, _space_info_** spaces)
{
    KOVA_GATE(-1, kinds, spaces);
    return ListSpaces(spaces, [&](const Space& space) { return (space.kind & kinds) != 0; });
}

void KOVASpaceInfoFree(_space_info_* spaces)
{
    KOVA_GATE_SURE(void, spaces);
    FreeChain(spaces, [](_space_info_& space) { FreeRaids(space.raids); });
}

int KOVASpaceIsCrashed(const _space_info_* space)
{
    KOVA_GATE_SURE(int, space);
    return space != nullptr && space->status == RAID_STATUS_CRASHED;
}

int KOVASpaceIsActing(const _space_info_* space, int flags)
{
    KOVA_GATE_SURE(int, space, flags);
    return space != nullptr && KOVA::QRT::STORAGE_MANAGER::Space(space->path).IsActing();
}

int KOVASpaceRAIDStripeCacheSizeGetFromConfig(const _space_info_* space)
{
    KOVA_GATE(-1, space);
    const auto machine = Read();
    const Space* host = space != nullptr ? FindSpace(*machine, space->poolPath) : nullptr;
    return host != nullptr ? host->stripeCacheSize : Fail(QLIBC_ERR_NOT_FOUND);
}

int KOVASpaceRAIDStripeCacheSizeSetToConfig(const _space_info_* space, int size)
{
    KOVA_GATE(-1, space, size);
    const auto set = [&](Machine& machine) {
        Space* host = space != nullptr ? FindSpace(machine, space->poolPath) : nullptr;
        if (host != nullptr) {
            host->stripeCacheSize = size;
        }
        return host != nullptr;
    };
    return Change(set) ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}

char* KOVASpaceUUIDGet(const _space_info_* space)
{
    KOVA_GATE(nullptr, space);
    if (space != nullptr && !space->uuid.empty()) {
        return strdup(space->uuid.c_str());
    }
    // A record that the caller filled in itself names its space by the path alone.
    const auto machine = Read();
    const Space* found = space != nullptr ? FindSpace(*machine, space->path) : nullptr;
    return found != nullptr ? strdup(found->uuid.c_str()) : nullptr;
}

int KOVASpaceDevSizeGet(const _space_info_* space, uint64_t* bytes)
{
    KOVA_GATE(-1, space, bytes);
    const auto machine = Read();
    const Space* found = space != nullptr ? FindSpace(*machine, space->path) : nullptr;
    if (found == nullptr || bytes == nullptr) {
        return Fail(QLIBC_ERR_NOT_FOUND);
    }
    *bytes = found->size;
    return 0;
}

struct _space_block_ {};

_space_block_* KOVASpaceBlockAlloc()
{
    KOVA_GATE(nullptr);
    return new _space_block_;
}

void KOVASpaceBlockFree(_space_block_* block)
{
    KOVA_GATE_SURE(void, block);
    delete block;
}

int KOVASpaceMetaGet(const _space_info_* space, _space_meta_** meta)
{
    KOVA_GATE(-1, space, meta);
    if (space == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const _space_meta_filter_ filter{space->path.c_str()};
    return KOVASpaceMetaEnum(&filter, meta) > 0 ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}

int KOVASpaceMetaEnum(const _space_meta_filter_* filter, _space_meta_** metas)
{
    KOVA_GATE(-1, filter, metas);
    if (filter == nullptr || metas == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const std::string path = OrEmpty(filter->path);
    const std::string id = OrEmpty(filter->id);
    const std::string desc = OrEmpty(filter->desc);
    const auto machine = Read();
    ChainBuilder chain(metas);
    for (const Space& space : machine->spaces) {
        if ((path.empty() || IsAt(space, path)) && (id.empty() || space.id == id) &&
            (desc.empty() || space.desc == desc)) {
            _space_meta_& meta = chain.Append({});
            CopyOut(space.path, meta.path, sizeof meta.path);
            CopyOut(space.id, meta.id, sizeof meta.id);
            CopyOut(space.desc, meta.desc, sizeof meta.desc);
        }
    }
    return chain.Count();
}

void KOVASpaceMetaFree(_space_meta_* metas)
{
    KOVA_GATE_SURE(void, metas);
    FreeChain(metas);
}

int KOVASpaceMetaSet(const _space_info_* space, const _space_meta_* meta)
{
    KOVA_GATE(-1, space, meta);
    return KOVASpaceMetaSet(space != nullptr ? space->path.c_str() : nullptr, meta);
}

int KOVASpaceMetaSet(const char* path, const _space_meta_* meta)
{
    KOVA_GATE(-1, path, meta);
    const auto describe = [&](Machine& machine) {
        Space* space = FindSpace(machine, OrEmpty(path));
        if (space == nullptr || meta == nullptr) {
            return false;
        }
        space->desc = meta->desc;
        return true;
    };
    return Change(describe) ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}

int KOVASpaceMetaUnregister(const char* path)
{
    KOVA_GATE(-1, path);
    const _space_meta_ blank{};
    return FindSpace(*Read(), OrEmpty(path)) != nullptr ? KOVASpaceMetaSet(path, &blank) : 0;
}

int KOVASpacePathUnusedGet(_space_name_kind_ kind, int count, QLIBSZLIST** names)
{
    KOVA_GATE(-1, kind, count, names);
    if (count != 1) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    if (kind == SPACE_NAME_SSD_ID) {
        return QLIBCSzListPush(names, ClaimSsdId().c_str());
    }
    const int number = ClaimSpaceNumber();
    return QLIBCSzListPush(names,
                           (kind == SPACE_NAME_RAID_PATH ? RaidPath(number) : SpaceId(number)).c_str());
}

int KOVASpaceMapFileDump()
{
    KOVA_GATE(-1);
    return 0; // the machine's state is that map
}

uint64_t KOVASpaceSizeLimitGet()
{
    KOVA_GATE_SURE(uint64_t);
    return ToNumber<uint64_t>(ReadKey(KOVA_CONF_DEFAULTS, "space_size_limit").value_or("")).value_or(0);
}

int KOVASpaceAllocatableSizeGet(uint64_t* bytes)
{
    KOVA_GATE(-1, bytes);
    uint64_t left = KOVASpaceSizeLimitGet();
    if (left == 0 || bytes == nullptr) {
        return 0;
    }
    const auto machine = Read();
    for (const Space& space : machine->spaces) {
        left -= space.IsChild() ? 0 : std::min(left, space.size);
    }
    *bytes = left;
    return 1;
}

int KOVASpaceTrimEnableGet(const char* path, int* enabled, int* taskId)
{
    KOVA_GATE(-1, path, enabled, taskId);
    if (enabled == nullptr || taskId == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const auto machine = Read();
    const auto task = machine->trimTasks.find(TrimKey(*machine, path));
    *enabled = task != machine->trimTasks.end();
    *taskId = *enabled != 0 ? task->second : -1;
    return 0;
}

int KOVASpaceTrimEnableSet(const char* path, int enabled, int taskId)
{
    KOVA_GATE(-1, path, enabled, taskId);
    const auto set = [&](Machine& machine) {
        machine.trimTasks.erase(TrimKey(machine, path));
        if (enabled != 0) {
            machine.trimTasks[TrimKey(machine, path)] = taskId;
        }
        return true;
    };
    return Change(set) ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

namespace KOVA::QRT::STORAGE_WEBUTILS {

std::string Disk::GetDiskID(const _tag_disk_info_* info, const EBOX_INFO* units)
{
    KOVA_GATE_SURE(std::string, info, units);
    return info != nullptr ? info->device.substr(std::strlen("/dev/")) : "";
}

std::string Volume::ToUISpaceID(_space_reference_type_ kind, const std::string& path)
{
    KOVA_GATE_SURE(std::string, kind, path);
    const auto machine = Read();
    if (const Space* space = FindSpace(*machine, path)) {
        return HostOf(*machine, *space).id;
    }
    return SpaceNumber(path) != 0 ? SpaceId(SpaceNumber(path)) : "";
}

bool Volume::ToSpacePath(const char* id, char* spacePath, int size, _space_reference_type_* kind)
{
    KOVA_GATE(false, id, spacePath, size, kind);
    const auto machine = Read();
    const auto resolved = ResolveId(*machine, OrEmpty(id));
    const Space* space = resolved ? FindSpace(*machine, resolved->path) : nullptr;
    if (space == nullptr || kind == nullptr) {
        Fail(QLIBC_ERR_NOT_FOUND);
        return false;
    }
    *kind = space->kind;
    return CopyOut(space->path, spacePath, std::max(size, 0));
}

} // namespace KOVA::QRT::STORAGE_WEBUTILS
