// Finding and checking the disks on which volumes are created and grown automatically.
#include "common/Log.h"
#include "common/Text.h"
#include "kova/autovolume.h"
#include "volume/VolumeManager.h"

#include <algorithm>

namespace KOVA::Storage::CGI {
namespace {

using BuildRecords = Owned<_space_build_file_obj_, KOVASpaceBuildFileObjFree>;

constexpr size_t kLongestDiskList = 4095;
constexpr size_t kLongestDevice = 31;

/// The device of a disk that is given by its name or its path; nothing for what cannot be one.
std::optional<std::string> AsDevice(const std::string& disk)
{
    const std::string device = disk.starts_with("/dev") ? disk : "/dev/" + disk;
    return DiskName(device) && device.size() <= kLongestDevice ? std::optional(device) : std::nullopt;
}

/// A hot-added disk is announced before the system has taken note of it.
bool AwaitDisk(const std::string& device)
{
    constexpr int kChecks = 15;
    for (int check = 0; check < kChecks; ++check) {
        if (DiskIsExistInCache(device.c_str()) != 0) {
            return true;
        }
        os::sleep(1);
    }
    LogError("Disk [%s] is not in cache file.", device.c_str());
    return false;
}

uint64_t CloudDiskLimit()
{
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    constexpr uint64_t kDefaultGiB = 1024;
    char value[32] = {};
    const bool found = QLIBCFileGetKeyValue(KOVA_CLOUD_CONF, "maxvolumesize", value, sizeof value, 0) > 0;
    const uint64_t limit = found ? std::strtoull(value, nullptr, 10) : 0;
    return std::min(limit != 0 ? limit : kDefaultGiB, UINT64_MAX / kGiB) * kGiB;
}

} // namespace

bool VolumeManager::GetDiskPath(QLIBSZLIST** disks, int containers)
{
    if (disks == nullptr || *disks == nullptr || containers <= 0) {
        LogError("bad parameters: %d", containers);
        return false;
    }
    const DISK_INFO_FILTER filter{containers};
    DiskList found;
    if (const int count = DiskInfoEnum(&filter, found.Out()); count <= 0) {
        LogLibraryError("Failed to enum disks, ret = %d, err=", count);
        return false;
    }
    constexpr unsigned kLargeSector = 4096;
    std::vector<std::string> large;
    std::vector<std::string> others;
    for (const auto& disk : Chain(found)) {
        (disk.info->sectorSize == kLargeSector ? large : others).push_back(disk.info->device);
    }
    return std::ranges::all_of(others.size() < large.size() ? large : others, [&](const std::string& device) {
        return QLIBCSzListPush(disks, device.c_str()) >= 0;
    });
}

int VolumeManager::ValidVolumeCreateDiskPath(const char* diskPaths, QLIBSZLIST** out)
{
    if (diskPaths == nullptr || out == nullptr || std::strlen(diskPaths) > kLongestDiskList) {
        LogError("Bad parameter.");
        return -1;
    }
    StringList disks(QLIBCSzListAlloc(kSmallList));
    if (!disks) {
        LogLibraryError("Failed to allocate list.");
        return -1;
    }
    if (const int count = QLIBCStrTok(diskPaths, ",", disks.Address()); count <= 0) {
        LogError("Failed to strtok list, szDiskPaths=%64s, ret = %d", diskPaths, count);
        return -1;
    }
    int index = 0;
    for (const auto& item : Items(disks.Get())) {
        const auto device = AsDevice(item);
        if (!device) {
            LogError("Bad parameter.");
            return -1;
        }
        if (*device != item && QLIBCSzListSet(disks.Address(), index, device->c_str()) < 0) {
            LogLibraryError("Failed to QLIBCSzListSet.");
            return -1;
        }
        if (!AwaitDisk(*device)) {
            return -1;
        }
        ++index;
    }
    *out = std::exchange(*disks.Address(), nullptr);
    return 0;
}

bool VolumeManager::ValidVolumeResizeDiskPath(const char* disk, std::string& device, std::string& volume)
{
    device = AsDevice(disk != nullptr ? disk : "").value_or("");
    if (device.empty()) {
        LogError("Bad parameter.");
        return false;
    }
    if (DiskIsExist(device.c_str()) == 0) {
        LogError("[%s] doesn't exist.", device.c_str());
        return false;
    }
    const MountedVolumes volumes(KOVAMountVolInfoEnum(0, VOL_LOCATION_INTERNAL | VOL_LOCATION_EBOX));
    if (!volumes) {
        return false;
    }
    for (const auto& mounted : Chain(volumes)) {
        if (mounted.device == device + '1' && mounted.state != 0) {
            volume = mounted.mountPath;
            return true;
        }
    }
    LogError("Cannot find volume of device: [%s]", device.c_str());
    return false;
}

bool VolumeManager::IsDiskUsedByBatchJob(const QLIBSZLIST* disks)
{
    BuildRecords records;
    if (KOVASpaceBuildFileGet(records.Out()) < 0) {
        LogError("failed to parse building space file");
        return false;
    }
    for (const auto& record : Chain(records)) {
        for (const auto& taken : Items(record.disks)) {
            if (QLIBCSzListFind(disks, taken.c_str()) >= 0) {
                return true;
            }
        }
    }
    return false;
}

bool VolumeManager::HasDataVolume(const QLIBSZLIST* disks)
{
    if (disks == nullptr || disks->count == 0) {
        LogError("BAD PARAMETERS");
        return false;
    }
    for (const auto& disk : Items(disks)) {
        int version = 0;
        if (BlKOVACheckPartitionLayout(disk.c_str(), 1, &version) == 0) {
            LogError("Disk: [%s], is not formated as kova partition", disk.c_str());
        } else if (RAIDDiskIsUsedByRAID(disk.c_str(), nullptr) == 1) {
            LogError("Disk: [%s], is formated as kova partition and contains data volume", disk.c_str());
            return true;
        } else {
            LogError("Disk: [%s], is formated as kova partition, but has no data volume", disk.c_str());
        }
    }
    return false;
}

bool VolumeManager::VeyPXMLimitCheck(const char* disk)
{
    uint64_t sectors = 0;
    if (DiskSizeGet(disk, &sectors) <= 0) {
        LogLibraryError("Fail to get size of [%s]. ", disk);
        return false;
    }
    if (sectors > CloudDiskLimit() / DISK_SECTOR_BYTES) {
        LogError("[Info] The size of %s exceeds the limit.", disk);
        return false;
    }
    return true;
}

bool VolumeManager::IsSpaceSizeLessThanMaxFSSize(_space_building_task_ task, _space_dev_type_ devType,
                                                 QLIBSZLIST* disks, unsigned count)
{
    const _space_estimate_size_params_ request{
        .task = task, .devType = devType, .protectCount = count, .disks = disks};
    uint64_t size = 0;
    int stopType = 0;
    if (KOVASpaceSizeEstimate(&request, &size, &stopType) < 0) {
        LogError("Fail to estimate size");
        return false;
    }
    uint64_t limit = 0;
    if (KOVAFSGetFSSizeLimit(&limit) < 0) {
        LogError("Fail to get system volume size limit");
        return false;
    }
    if (size > limit) {
        LogError("Estimate volume size is larger than system volume size limit");
        return false;
    }
    return true;
}

} // namespace KOVA::Storage::CGI
