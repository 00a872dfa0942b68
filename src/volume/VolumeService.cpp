#include "volume/VolumeService.h"

#include "common/Log.h"
#include "common/Records.h"
#include "kova/manager/Volume.h"
#include "kova/webutils.h"

#include <algorithm>

namespace KOVA::Core::Storage {
namespace {

constexpr int kAttributeNameSize = 32;

std::string DisplayName(const std::string& path)
{
    std::string name;
    if (!StorageUtil::GetVolDisplayName(path, name)) {
        LogError("Fail to get volume ID and display name of [%s]", path.c_str());
    }
    return name;
}

int VolumeNumber(const std::string& path)
{
    VolumePathInfo info{};
    if (VolumePathParse(path.c_str(), &info) != 1) {
        LogError("Fail to get volume ID: [%s]", path.c_str());
        return -1;
    }
    return info.number;
}

bool IsListed(const std::string& path, _tag_volume_info_option_ option)
{
    if (KOVAVolumeIsUsedByGlusterFs(path.c_str()) == 1 && (option & VOLUME_INFO_INCLUDE_GLUSTERFS) == 0) {
        return false;
    }
    _tag_VOL_ATTRIBUTE attribute{};
    if (KOVAVolumeAttributeGet(path.c_str(), &attribute) < 0) {
        LogError("Failed to get volume attribute upon [%s]", path.c_str());
        return true;
    }
    return attribute != VOL_ATTR_COLD_STORAGE || (option & VOLUME_INFO_INCLUDE_COLD_STORAGE) != 0;
}

bool IsSingle(const _space_info_& space)
{
    return space.path == space.poolPath;
}

/// The keys that name and place an internal volume.
Json::Value Identity(const _space_info_& space)
{
    Json::Value volume;
    volume["display_name"] = DisplayName(space.referencePath);
    volume["volume_id"] = VolumeNumber(space.referencePath);
    volume["container"] = StorageUtil::CtnTypeToStr(space.container);
    volume["location"] = "internal";
    volume["raid_type"] = StorageUtil::GetRaidTypeStr(&space);
    volume["volume_path"] = space.referencePath;
    volume["single_volume"] = IsSingle(space);
    return volume;
}

void AddSizes(Json::Value& volume, uint64_t totalBytes, uint64_t freeBytes)
{
    volume["size_total_byte"] = StorageUtil::UllToStr(totalBytes);
    volume["size_free_byte"] = StorageUtil::UllToStr(freeBytes);
}

void AddSettings(Json::Value& volume, const _space_info_& space)
{
    SpaceMeta meta;
    volume["description"] = KOVASpaceMetaGet(&space, meta.Out()) >= 0 && meta ? meta->desc : "";
    VolumeConfig config{};
    const bool configured = KOVAVolumeConfGet(space.referencePath.c_str(), &config) == 1;
    volume["atime_opt"] = configured
                              ? std::string(config.atimeOpt, strnlen(config.atimeOpt, sizeof config.atimeOpt))
                              : "relatime";
    volume["atime_checked"] = configured && config.atimeChecked != 0;
}

/// `fs` is null for a volume that is not mounted.
void AddCondition(Json::Value& volume, const _space_info_& space, const FS_INFO* fs)
{
    volume["readonly"] = fs == nullptr || fs->status != FS_STATUS_WRITABLE;
    volume["fs_type"] = StorageUtil::FsTypeToStr(fs != nullptr ? fs->type : FSTYPE_UNKNOWN);
    // While a job works on the volume, a missing file system is no damage.
    const bool crashed =
        KOVASpaceIsActing(&space, 0) == 0 && (fs == nullptr || fs->status == FS_STATUS_CRASHED);
    volume["status"] = crashed ? "crashed" : Volume::ToJsonSpaceStatus(&space);
    char attribute[kAttributeNameSize] = {};
    const bool named =
        QLIBVolumeAttributeToStr(space.referencePath.c_str(), attribute, sizeof attribute) >= 0;
    volume["volume_attribute"] = named ? attribute : "";
}

/// Nothing when the volume's usage cannot be read.
std::optional<Json::Value> ListEntry(const _space_info_& space)
{
    using WebVolume = QRT::STORAGE_WEBUTILS::Volume;
    Json::Value volume = Identity(space);
    AddSettings(volume, space);
    volume["pool_path"] = IsSingle(space) ? WebVolume::ToUISpaceID(SPACE_REF_VOLUME, space.path)
                                          : WebVolume::ToUISpaceID(SPACE_REF_POOL, space.poolPath);
    _tag_volume_usage usage{};
    FsInfo fs;
    if (!Volume::GetVolumeFSInfo(space.referencePath, usage, fs.Out())) {
        return std::nullopt;
    }
    AddSizes(volume, usage.totalBytes, usage.totalBytes - std::min(usage.usedBytes, usage.totalBytes));
    volume["crashed"] = KOVASpaceIsCrashed(&space) == 1;
    AddCondition(volume, space, fs.Get());
    return volume;
}

Json::Value ExternalEntry(const MountVolumeInfo& mount)
{
    Json::Value volume;
    volume["display_name"] = DisplayName(mount.mountPath);
    volume["container"] = "external";
    volume["location"] = mount.busType == VOL_LOCATION_USB ? "usb" : "sata";
    volume["raid_type"] = "-";
    volume["volume_path"] = mount.mountPath;
    volume["volume_id"] = mount.id;
    volume["single_volume"] = false;
    AddSizes(volume, mount.totalBytes, mount.freeBytes);
    volume["readonly"] = mount.writable == 0;
    volume["fs_type"] = StorageUtil::FsTypeToStr(mount.fsType);
    volume["description"] = "";
    return volume;
}

/// The longer location comes first, which gives "internal", "sata", "usb".
bool CompareVolumes(const Json::Value& left, const Json::Value& right)
{
    const size_t leftLength = left["location"].asString().size();
    const size_t rightLength = right["location"].asString().size();
    return leftLength != rightLength ? leftLength > rightLength
                                     : left["volume_id"].asInt() < right["volume_id"].asInt();
}

} // namespace

bool VolumeService::GetVolumes(_tag_vol_location_ location, _tag_volume_info_option_ option, Json::Value& out)
{
    if ((location & VOL_LOCATION_INTERNAL) != 0 && !GetInternalVolumes(out, option)) {
        LogError("Fail to get internal volumes");
        return false;
    }
    if ((location & kExternalLocations) != 0 && !GetExternalVolumes(location, out)) {
        LogError("Fail to get external volumes");
        return false;
    }
    SortVolumes(out);
    return true;
}

bool VolumeService::GetVolume(const std::string& path, Json::Value& out)
{
    VolumePathInfo info{};
    if (VolumePathParseEx(path.c_str(), &info) < 0) {
        LogError("Fail to parse volume path from [%s]", path.c_str());
        return Fail();
    }
    if ((info.locations & VOL_LOCATION_INTERNAL) != 0 && !GetInternalVolume(path, out)) {
        LogError("Fail to get volume inf of [%s]", path.c_str());
        return false;
    }
    if ((info.locations & kExternalLocations) != 0 && !GetExternalVolume(path, out)) {
        LogError("Fail to get volume info of [%s]", path.c_str());
        return false;
    }
    return true;
}

bool VolumeService::GetInternalVolumes(Json::Value& out, _tag_volume_info_option_ option)
{
    SpaceInfo spaces;
    if (KOVASpaceInfoEnum(SPACE_REF_VOLUME, spaces.Out()) < 0) {
        LogError("Fail to enum internal volumes");
        return Fail();
    }
    for (const auto& space : Chain(spaces)) {
        if (auto volume = IsListed(space.referencePath, option) ? ListEntry(space) : std::nullopt) {
            out.append(std::move(*volume));
        }
    }
    return true;
}

bool VolumeService::GetInternalVolume(const std::string& path, Json::Value& out)
{
    const _space_filter_ filter{.referencePath = path.c_str()};
    SpaceInfo space;
    if (KOVASpaceInfoFilter(&filter, space.Out()) < 1 || !space) {
        LogError("Fail to get volume info of [%s]", path.c_str());
        return Fail();
    }
    FsInfo fs;
    if (FSInfoGet(space->referencePath.c_str(), fs.Out()) < 0) {
        LogError("Fail to get mount fs info of [%s]", space->referencePath.c_str());
        return Fail();
    }
    out = Identity(*space);
    AddSizes(out, fs ? fs->totalBytes : 0, fs ? fs->freeBytes : 0);
    AddCondition(out, *space, fs.Get());
    uint64_t usedByLuns = 0;
    Volume::GetiSCSIFileLUNUsedSpace(space->referencePath, &usedByLuns);
    out["eppool_used_byte"] = StorageUtil::UllToStr(usedByLuns);
    return true;
}

bool VolumeService::GetExternalVolumes(_tag_vol_location_ location, Json::Value& out)
{
    const MountedVolumes mounts(KOVAMountVolAllEnum(0, location & kExternalLocations, 0));
    for (const auto& mount : Chain(mounts)) {
        out.append(ExternalEntry(mount));
    }
    return true;
}

bool VolumeService::GetExternalVolume(const std::string& path, Json::Value& out)
{
    MountVolumeInfo mount{};
    if (KOVAMountVolInfoGet(path.c_str(), &mount) < 0) {
        LogError("Fail to get mount volume info of [%s]", path.c_str());
        return Fail();
    }
    out = ExternalEntry(mount);
    return true;
}

void VolumeService::SortVolumes(Json::Value& volumes)
{
    std::vector<Json::Value> sorted(volumes.begin(), volumes.end());
    std::sort(sorted.begin(), sorted.end(), CompareVolumes);
    volumes.clear();
    for (auto& volume : sorted) {
        volumes.append(std::move(volume));
    }
}

bool VolumeService::Fail()
{
    errorNumber_ = static_cast<int>(ApiError::Failed);
    return false;
}

} // namespace KOVA::Core::Storage
