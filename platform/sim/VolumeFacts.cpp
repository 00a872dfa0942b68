// What can be asked about one volume, internal or external, by its path.
#include "core/Error.h"
#include "core/Gate.h"
#include "core/Lists.h"
#include "kova/manager/Volume.h"
#include "kova/webutils.h"
#include "sim/Spaces.h"
#include "sim/manager/Entries.h"

using namespace platform;

namespace {

struct Place {
    _tag_vol_location_ location;
    std::string_view prefix; ///< the path up to the volume's number
    const char* title;
};

constexpr Place kInternal{VOL_LOCATION_INTERNAL, "/volume", "Volume"};
constexpr Place kUsb{VOL_LOCATION_USB, "/volumeUSB", "USB Disk"};
constexpr Place kEsata{VOL_LOCATION_ESATA, "/volumeSATA", "eSATA Disk"};

/// Null for a path that is no volume's.
const Place* PlaceOf(std::string_view path, int& number)
{
    for (const Place* place : {&kInternal, &kUsb, &kEsata}) {
        number = path.starts_with(place->prefix)
                     ? ToNumber<int>(path.substr(place->prefix.size())).value_or(0)
                     : 0;
        if (number > 0) {
            return place;
        }
    }
    return nullptr;
}

MountVolumeInfo MountRecord(const sim::ExternalVolume& volume)
{
    const Place& place = volume.bus == "usb" ? kUsb : kEsata;
    const auto* named = std::find(std::begin(rgszFsType), std::end(rgszFsType), volume.fsType);
    return {
        .mountPath = std::string(place.prefix) + std::to_string(volume.id),
        .state = 1,
        .attribute = VOL_ATTR_NORMAL,
        .id = volume.id,
        .busType = place.location,
        .fsType =
            named != std::end(rgszFsType) ? static_cast<_tag_FSTYPE>(named - rgszFsType) : FSTYPE_UNKNOWN,
        .freeBytes = volume.size - volume.used,
        .totalBytes = volume.size,
        .writable = volume.writable ? 1 : 0,
    };
}

std::optional<sim::Space> VolumeAt(const std::string& path)
{
    const auto machine = sim::Read();
    const sim::Space* space = FindSpace(*machine, path);
    return space != nullptr && space->kind == SPACE_REF_VOLUME ? std::optional(*space) : std::nullopt;
}

} // namespace

MountVolumeInfo* KOVAMountVolAllEnum(int fsType, int locations, int flags)
{
    KOVA_GATE(nullptr, fsType, locations, flags);
    const auto machine = sim::Read();
    MountVolumeInfo* volumes = nullptr;
    ChainBuilder chain(&volumes);
    for (const sim::ExternalVolume& volume : machine->externalVolumes) {
        const MountVolumeInfo record = MountRecord(volume);
        if ((record.busType & locations) != 0 && (fsType == 0 || fsType == record.fsType)) {
            chain.Append(record);
        }
    }
    return volumes;
}

int KOVAMountVolInfoGet(const char* mountPath, MountVolumeInfo* volume)
{
    KOVA_GATE(-1, mountPath, volume);
    const auto machine = sim::Read();
    for (const sim::ExternalVolume& external : machine->externalVolumes) {
        if (volume != nullptr && MountRecord(external).mountPath == OrEmpty(mountPath)) {
            *volume = MountRecord(external);
            return 0;
        }
    }
    return Fail(QLIBC_ERR_NOT_FOUND);
}

int VolumePathParse(const char* path, VolumePathInfo* info)
{
    KOVA_GATE(0, path, info);
    int number = 0;
    const Place* place = PlaceOf(OrEmpty(path), number);
    if (place == nullptr || info == nullptr) {
        return 0;
    }
    *info = {number, place->location};
    return 1;
}

int VolumePathParseEx(const char* path, VolumePathInfo* info)
{
    KOVA_GATE(-1, path, info);
    return VolumePathParse(path, info) == 1 ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int KOVAVolumeIsUsedByGlusterFs(const char* volumePath)
{
    KOVA_GATE(-1, volumePath);
    const auto volume = VolumeAt(OrEmpty(volumePath));
    return volume && volume->fs && volume->fs->usedByGluster;
}

int KOVAVolumeAttributeGet(const char* volumePath, _tag_VOL_ATTRIBUTE* attribute)
{
    KOVA_GATE(-1, volumePath, attribute);
    const auto volume = VolumeAt(OrEmpty(volumePath));
    if (!volume || attribute == nullptr) {
        return Fail(QLIBC_ERR_NOT_FOUND);
    }
    *attribute = volume->fs && volume->fs->coldStorage ? VOL_ATTR_COLD_STORAGE : VOL_ATTR_NORMAL;
    return 0;
}

int QLIBVolumeAttributeToStr(const char* volumePath, char* buffer, int size)
{
    KOVA_GATE(-1, volumePath, buffer, size);
    _tag_VOL_ATTRIBUTE attribute{};
    if (KOVAVolumeAttributeGet(volumePath, &attribute) < 0) {
        return -1;
    }
    const char* name = attribute == VOL_ATTR_COLD_STORAGE ? "cold_storage" : "generic";
    return size > 0 && CopyOut(name, buffer, size) ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int KOVAVolumeConfGet(const char* volumePath, VolumeConfig* config)
{
    KOVA_GATE(-1, volumePath, config);
    const auto volume = VolumeAt(OrEmpty(volumePath));
    if (!volume || !volume->fs || config == nullptr) {
        return 0;
    }
    CopyOut(volume->fs->atime, config->atimeOpt, sizeof config->atimeOpt);
    config->atimeChecked = volume->fs->atimeChecked ? 1 : 0;
    return 1;
}

namespace KOVA::QRT::STORAGE_MANAGER {

std::string Volume::ToJsonSpaceStatus(const _space_info_* space)
{
    KOVA_GATE_SURE(std::string, space);
    return space != nullptr ? sim::Entries().Activity(space->path)["status"].asString() : "";
}

bool Volume::GetiSCSIFileLUNUsedSpace(const std::string& volumePath, uint64_t* bytes)
{
    KOVA_GATE(false, volumePath, bytes);
    auto volume = VolumeAt(volumePath);
    if (!volume || !volume->fs || bytes == nullptr) {
        return false;
    }
    volume->fs->used = 0; // what is used without the files is the LUNs'
    *bytes = FileSystemUsedOf(*sim::Read(), *volume);
    return true;
}

std::string StorageUtil::UllToStr(uint64_t number)
{
    KOVA_GATE_SURE(std::string, number);
    return std::to_string(number);
}

std::string StorageUtil::ToUISpaceID(_space_reference_type_ kind, const std::string& path)
{
    KOVA_GATE_SURE(std::string, kind, path);
    return STORAGE_WEBUTILS::Volume::ToUISpaceID(kind, path);
}

bool StorageUtil::GetVolDisplayName(const std::string& volumePath, std::string& name)
{
    KOVA_GATE(false, volumePath, name);
    int number = 0;
    const Place* place = PlaceOf(volumePath, number);
    if (place != nullptr) {
        name = place->title + (' ' + std::to_string(number));
    }
    return place != nullptr;
}

std::string StorageUtil::CtnTypeToStr(_tag_disk_container_ container)
{
    KOVA_GATE_SURE(std::string, container);
    return container == DISK_CONTAINER_EBOX ? "ebox" : "internal";
}

std::string StorageUtil::GetRaidTypeStr(const _space_info_* space)
{
    KOVA_GATE_SURE(std::string, space);
    const auto machine = sim::Read();
    const sim::Space* host = space != nullptr ? FindSpace(*machine, space->poolPath) : nullptr;
    return host != nullptr ? host->layout : "";
}

std::string StorageUtil::FsTypeToStr(_tag_FSTYPE type)
{
    KOVA_GATE_SURE(std::string, type);
    return type >= 0 && type <= FSTYPE_LAST_NAMED ? rgszFsType[type] : "unknown";
}

} // namespace KOVA::QRT::STORAGE_MANAGER
