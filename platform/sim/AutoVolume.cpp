// The editions, the probing of disks, and volumes on virtual disks. The space of such a volume is the disk's
// first partition and has that partition's path.
#include "kova/autovolume.h"

#include "core/Error.h"
#include "core/Gate.h"
#include "core/KeyValue.h"
#include "kova/manager/Volume.h"
#include "sim/Jobs.h"
#include "sim/Names.h"
#include "sim/Spaces.h"
#include "sim/Volumes.h"

using namespace platform;
using sim::Machine;
namespace manager = KOVA::QRT::STORAGE_MANAGER;

namespace {

std::string DataPartition(const std::string& device)
{
    return device + '1';
}

} // namespace

int QLIBCIsVPXM()
{
    KOVA_GATE_SURE(int);
    return ReadKey(KOVA_CONF_DEFAULTS, "edition") == "virtual" || QLIBCIsVeyPXM() != 0;
}

int QLIBCIsVeyPXM()
{
    KOVA_GATE_SURE(int);
    return ReadKey(KOVA_CONF_DEFAULTS, "edition") == "cloud";
}

int SupportEBox()
{
    KOVA_GATE_SURE(int);
    return manager::StorageUtil::IsSupportEBox();
}

int DiskIsExist(const char* device)
{
    KOVA_GATE(0, device);
    return FindDisk(*sim::Read(), OrEmpty(device)) != nullptr;
}

int DiskIsExistInCache(const char* device)
{
    KOVA_GATE(0, device);
    return DiskIsExist(device);
}

int BlKOVACheckPartitionLayout(const char* device, int checkSizes, int* version)
{
    KOVA_GATE(0, device, checkSizes, version);
    const auto machine = sim::Read();
    const sim::Disk* disk = FindDisk(*machine, OrEmpty(device));
    if (disk == nullptr || version == nullptr || (disk->system == "none" && IsFree(*machine, *disk))) {
        return 0;
    }
    *version = 1;
    return 1;
}

int RAIDDiskIsUsedByRAID(const char* device, std::string* raidPath)
{
    KOVA_GATE(-1, device, raidPath);
    const auto machine = sim::Read();
    const sim::Disk* disk = FindDisk(*machine, OrEmpty(device));
    const sim::Space* space = disk != nullptr ? SpaceOnDisk(*machine, *disk) : nullptr;
    if (space != nullptr && raidPath != nullptr) {
        *raidPath = sim::RaidPath(SpaceNumber(*space));
    }
    return space != nullptr;
}

int KOVASpaceDiskBlockExist(const char* device)
{
    KOVA_GATE(-1, device);
    const auto machine = sim::Read();
    const sim::Disk* disk = FindDisk(*machine, OrEmpty(device));
    return disk != nullptr ? !IsFree(*machine, *disk) : Fail(QLIBC_ERR_NOT_FOUND);
}

_tag_FSTYPE KOVAFSTypeGetFromDisk(const char* partition)
{
    KOVA_GATE(FSTYPE_UNKNOWN, partition);
    const auto machine = sim::Read();
    const sim::Space* space = FindSpace(*machine, OrEmpty(partition));
    return space != nullptr && space->fs ? FsTypeOf(*space->fs) : FSTYPE_UNKNOWN;
}

int KOVASpaceBuildFileGet(_space_build_file_obj_** records)
{
    KOVA_GATE(-1, records);
    if (records == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const auto machine = sim::Read();
    ChainBuilder chain(records);
    for (const sim::Job* job : LiveJobs(*machine)) {
        chain.Append({NewList(job->disks)});
    }
    return chain.Count();
}

void KOVASpaceBuildFileObjFree(_space_build_file_obj_* records)
{
    KOVA_GATE_SURE(void, records);
    FreeChain(records, [](_space_build_file_obj_& record) { QLIBCSzListFree(record.disks); });
}

int KOVASpaceSizeEstimate(const _space_estimate_size_params_* request, uint64_t* bytes, int* stopType)
{
    KOVA_GATE(-1, request, bytes, stopType);
    const bool estimated = request != nullptr && bytes != nullptr && stopType != nullptr &&
                           manager::Space::EstimateSize(*request, *bytes, *stopType);
    return estimated ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int KOVAVolumePathGetForVPXM(char* path, int size)
{
    KOVA_GATE(-1, path, size);
    return CopyOut(sim::ClaimVolumePath(), path, std::max(size, 0)) ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int PartitionCreateForVPXM(const char* device)
{
    KOVA_GATE(-1, device);
    const auto fill = [&](Machine& machine) {
        const sim::Disk* disk = FindDisk(machine, OrEmpty(device));
        sim::Space* space = FindSpace(machine, DataPartition(OrEmpty(device)));
        if (disk == nullptr || space == nullptr || space->members.size() != 1 || disk->size < space->size) {
            return false;
        }
        const bool isBusy = IsMounted(*space) && Find(machine.services.shares, &sim::Resident::volume,
                                                      space->reference) != nullptr;
        if (isBusy && disk->size != space->size) {
            return false;
        }
        space->size = space->members.front().size = disk->size;
        return true;
    };
    return sim::Change(fill) ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

int KOVAVolExpansible(const char* partition)
{
    KOVA_GATE(-1, partition);
    return manager::Volume::IsFSExpansible(OrEmpty(partition)) > 0 ? 0 : -1;
}

int KOVAFSExpand(const char* partition)
{
    KOVA_GATE(-1, partition);
    manager::StorageUtil util;
    return manager::Volume::ExpandFSUnallocated(OrEmpty(partition), util) ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

bool manager::Space::CreateForVPXM(const CREATE_SPACE_INPUT& input, const std::string& volumePath)
{
    KOVA_GATE(false, input, volumePath);
    const int number = sim::ClaimSpaceNumber();
    const auto partition = [&](Machine& machine) {
        sim::Space* space = AddArray(machine, number, *sim::FindLayout("basic"), Items(input.disks));
        if (space == nullptr || IsCancelled(machine)) {
            return false;
        }
        space->path = DataPartition(Items(input.disks).front());
        return Deploy(machine, *space, SPACE_REF_VOLUME, volumePath);
    };
    return sim::ClaimVolumePath(volumePath) && sim::Change(partition);
}

bool manager::Volume::CreateForVPXM(const std::string& disk, const std::string& volumePath,
                                    const std::string& desc, StorageUtil& util)
{
    KOVA_GATE(false, disk, volumePath, desc, util);
    return CreateWithFsType(DataPartition(disk), volumePath, desc, FSTYPE_DEFAULT, util, "", VOL_ATTR_NORMAL);
}
