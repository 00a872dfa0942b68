#include "sim/Disks.h"

#include "core/Error.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "core/Lists.h"
#include "kova/drive.h"
#include "sim/disk/Drives.h"

#include <fcntl.h>

using namespace platform;
using namespace sim;

namespace {

/// The system, its swap, and the data.
constexpr int kPartitions = 3;

_tag_disk_info_* NewInfo(const Disk& disk)
{
    return new _tag_disk_info_{IdOf(disk), disk.Device(),   disk.model,
                               disk.size,  disk.sectorSize, disk.temperature};
}

const char* ModelName(const EBOX_INFO* unit)
{
    static std::string name;
    name = Read()->enclosures.at(unit->index).model;
    return name.c_str();
}

} // namespace

bool sim::CanHoldSystem(const Disk& disk)
{
    return disk.container != "ebox" && disk.kind != "nvme";
}

_tag_disk_container_ sim::ContainerOf(const Disk& disk)
{
    if (disk.container == "system") {
        return DISK_CONTAINER_SYSTEM;
    }
    if (disk.container == "esata") {
        return DISK_CONTAINER_ESATA;
    }
    return disk.container == "ebox" ? DISK_CONTAINER_EBOX : DISK_CONTAINER_INTERNAL;
}

_tag_disk_id_ sim::IdOf(const Disk& disk)
{
    if (const int slot = DriveOf(disk).cacheSlot; slot > 0) {
        return {DISK_CACHE_SLOT_BASE + slot, DISK_CONTAINER_SYSTEM, DISK_UNIT_CACHE_SLOTS};
    }
    return {disk.bay, ContainerOf(disk), disk.unit};
}

std::string sim::PartitionPath(const Disk& disk, int partition)
{
    const bool endsInDigit = std::isdigit(static_cast<unsigned char>(disk.name.back())) != 0;
    return disk.Device() + (endsInDigit ? "p" : "") + std::to_string(partition);
}

bool sim::MakeDiskFiles(const Disk& disk)
{
    bool made = MakeFolders(DISK_STATE_FOLDER + disk.name) && Open(disk.Device(), O_WRONLY | O_CREAT);
    for (int partition = 1; partition <= kPartitions; ++partition) {
        made = made && Open(PartitionPath(disk, partition), O_WRONLY | O_CREAT);
    }
    return made;
}

int DiskInfoEnum(const DISK_INFO_FILTER* filter, DISK_INFO_LIST** disks)
{
    KOVA_GATE(-1, filter, disks);
    if (filter == nullptr || disks == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const auto machine = Read();
    ChainBuilder chain(disks);
    for (const Disk& disk : machine->disks) {
        if ((ContainerOf(disk) & filter->containers) != 0) {
            chain.Append({NewInfo(disk)});
        }
    }
    return chain.Count();
}

void DiskInfoEnumFree(DISK_INFO_LIST* disks)
{
    KOVA_GATE_SURE(void, disks);
    FreeChain(disks, [](DISK_INFO_LIST& node) { delete node.info; });
}

int DiskInfoGet(const char* device, _tag_disk_info_** info)
{
    KOVA_GATE(-1, device, info);
    const auto machine = Read();
    const Disk* disk = FindDisk(*machine, OrEmpty(device));
    if (disk == nullptr || info == nullptr) {
        return 0;
    }
    *info = NewInfo(*disk);
    return 1;
}

void DiskInfoFree(_tag_disk_info_* info)
{
    KOVA_GATE_SURE(void, info);
    delete info;
}

int DiskSizeGet(const char* device, uint64_t* sectors)
{
    KOVA_GATE(-1, device, sectors);
    const auto machine = Read();
    const Disk* disk = FindDisk(*machine, OrEmpty(device));
    if (disk == nullptr || sectors == nullptr) {
        return Fail(QLIBC_ERR_NOT_FOUND);
    }
    *sectors = disk->size / DISK_SECTOR_BYTES;
    return 1;
}

int DiskPathParse(const char* device, _tag_disk_id_* id)
{
    KOVA_GATE(-1, device, id);
    const auto machine = Read();
    const Disk* disk = FindDrive(*machine, OrEmpty(device));
    if (disk == nullptr || id == nullptr) {
        return Fail(QLIBC_ERR_NOT_FOUND);
    }
    *id = IdOf(*disk);
    return 0;
}

int DiskGetLocation(const _tag_disk_id_* id, const char* device, unsigned* unit, unsigned* bay)
{
    KOVA_GATE(-1, id, device, unit, bay);
    if (id == nullptr || unit == nullptr || bay == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    *unit = id->unit;
    *bay = id->number;
    return 0;
}

int DiskPartitionNumRemove(const char* partition, char* device, int size)
{
    KOVA_GATE(-1, partition, device, size);
    const auto machine = Read();
    std::string path = OrEmpty(partition);
    if (FindDisk(*machine, path) == nullptr) {
        path.erase(path.find_last_not_of("0123456789") + 1);
    }
    if (FindDisk(*machine, path) == nullptr && path.ends_with('p')) {
        path.pop_back();
    }
    return CopyOut(path, device, std::max(size, 0)) ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int KOVAEBoxInfoEnum(EBOX_INFO** units)
{
    KOVA_GATE(-1, units);
    const auto machine = Read();
    ChainBuilder chain(units);
    for (const Enclosure& enclosure : machine->enclosures) {
        const int index = chain.Count();
        chain.Append(
            {index, static_cast<unsigned>(index) + 1, enclosure.model.empty() ? nullptr : ModelName});
    }
    return chain.Count();
}

void KOVAEBoxInfoEnumFree(EBOX_INFO* units)
{
    KOVA_GATE_SURE(void, units);
    FreeChain(units);
}

int KOVAEBoxIsPoweron(const EBOX_INFO* unit)
{
    KOVA_GATE_SURE(int, unit);
    return unit != nullptr && Read()->enclosures.at(unit->index).powered;
}
