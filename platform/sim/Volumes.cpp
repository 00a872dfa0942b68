#include "sim/Volumes.h"

#include "core/Error.h"
#include "core/Gate.h"
#include "core/KeyValue.h"
#include "kova/conf.h"
#include "sim/Spaces.h"

using namespace platform;
using namespace sim;

namespace {

constexpr uint64_t kDefaultFsLimit = uint64_t{108} << 40;

} // namespace

_tag_FSTYPE sim::FsTypeOf(const FileSystem& fs)
{
    return fs.type == rgszFsType[FSTYPE_BTRFS] ? FSTYPE_BTRFS : FSTYPE_EXT4;
}

std::optional<FileSystem> sim::NewFileSystem(const Space& space, _tag_FSTYPE type, const std::string& atime,
                                             _tag_VOL_ATTRIBUTE attribute)
{
    type = type == FSTYPE_DEFAULT ? KOVAFSDefaultTypeGet() : type;
    if (type != FSTYPE_EXT4 && (type != FSTYPE_BTRFS || !Supports("support_btrfs"))) {
        return std::nullopt;
    }
    FileSystem fs;
    fs.type = rgszFsType[type];
    KOVAFSGetFSSizeLimit(&fs.size);
    fs.size = std::min(fs.size, space.size);
    fs.coldStorage = attribute == VOL_ATTR_COLD_STORAGE;
    fs.atime = atime.empty() ? fs.atime : Cut(atime, sizeof VolumeConfig::atimeOpt - 1);
    return fs;
}

bool sim::IsMounted(const Space& space)
{
    return space.fs && space.fs->mounted;
}

bool sim::HasStackedCache(const Machine& machine, const Space& space)
{
    const Cache* cache = Find(machine.caches, &Cache::target, space.reference);
    return cache != nullptr && cache->attached;
}

std::string sim::ServiceVolume(const Machine& machine, const std::vector<std::string>& except)
{
    for (const Space& space : machine.spaces) {
        if (IsMounted(space) && !space.fs->coldStorage && !Contains(except, space.reference)) {
            return space.reference;
        }
    }
    return {};
}

_tag_FSTYPE KOVAFSDefaultTypeGet()
{
    KOVA_GATE_SURE(_tag_FSTYPE);
    return ReadKey(KOVA_CONF_DEFAULTS, "defaultfs") == "btrfs" ? FSTYPE_BTRFS : FSTYPE_EXT4;
}

int KOVAFSGetFSSizeLimit(uint64_t* bytes)
{
    KOVA_GATE(-1, bytes);
    if (bytes == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    *bytes = ToNumber<uint64_t>(ReadKey(KOVA_CONF_DEFAULTS, "max_fs_bytes").value_or(""))
                 .value_or(kDefaultFsLimit);
    return 0;
}

int KOVAVolFSCacheDump()
{
    KOVA_GATE(-1);
    return 0; // nothing here reads from a cache
}

int FSInfoGet(const char* volumePath, FS_INFO** info)
{
    KOVA_GATE(-1, volumePath, info);
    const auto machine = Read();
    const Space* space = FindSpace(*machine, OrEmpty(volumePath));
    if (space == nullptr || !IsMounted(*space) || info == nullptr) {
        return 0;
    }
    const bool crashed = HealthOf(HostOf(*machine, *space)) == RAID_STATUS_CRASHED;
    *info = new FS_INFO{space->fs->size - FileSystemUsedOf(*machine, *space), space->fs->size,
                        crashed ? FS_STATUS_CRASHED : FS_STATUS_WRITABLE, FsTypeOf(*space->fs)};
    return 1;
}

int KOVAVolumeFSTypeGet(const char* volumePath, _tag_FSTYPE* type)
{
    KOVA_GATE(-1, volumePath, type);
    const auto machine = Read();
    const Space* space = FindSpace(*machine, OrEmpty(volumePath));
    if (space == nullptr || space->kind != SPACE_REF_VOLUME || type == nullptr) {
        return Fail(QLIBC_ERR_NOT_FOUND);
    }
    if (!space->fs) {
        return 0;
    }
    *type = FsTypeOf(*space->fs);
    return 1;
}

void FSInfoFree(FS_INFO* info)
{
    KOVA_GATE_SURE(void, info);
    delete info;
}

tag_KOVAVOLINFOLIST* KOVAMountVolInfoEnum(int fsType, int locations)
{
    KOVA_GATE(nullptr, fsType, locations);
    const auto machine = Read();
    tag_KOVAVOLINFOLIST* volumes = nullptr;
    ChainBuilder chain(&volumes);
    for (const Space& space : machine->spaces) {
        if (space.fs && (locations & VOL_LOCATION_INTERNAL) != 0 &&
            (fsType == 0 || fsType == FsTypeOf(*space.fs))) {
            chain.Append({space.path, space.reference, IsMounted(space) ? 1 : 0,
                          space.fs->coldStorage ? VOL_ATTR_COLD_STORAGE : VOL_ATTR_NORMAL});
        }
    }
    return volumes;
}

void KOVAMountVolInfoFree(tag_KOVAVOLINFOLIST* volumes)
{
    KOVA_GATE_SURE(void, volumes);
    FreeChain(volumes);
}

int KOVAVolumeConfSet(const char* volumePath, const VolumeConfig* config, int fields)
{
    KOVA_GATE(-1, volumePath, config, fields);
    const auto set = [&](Machine& machine) {
        Space* space = FindSpace(machine, OrEmpty(volumePath));
        if (space == nullptr || !space->fs || config == nullptr) {
            return false;
        }
        if ((fields & VOLUME_CONF_ATIME_OPT) != 0) {
            space->fs->atime = config->atimeOpt[0] != '\0' ? config->atimeOpt : FileSystem().atime;
        }
        if ((fields & VOLUME_CONF_ATIME_CHECKED) != 0) {
            space->fs->atimeChecked = config->atimeChecked != 0;
        }
        return true;
    };
    return Change(set) ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}
