// Disks and the expansion units that hold some of them. A device is a node's path, such as /dev/sda.
#pragma once

#include <cstdint>
#include <string>

/// Where a disk sits. The values are bits, so that a filter can name several.
enum _tag_disk_container_ : int {
    DISK_CONTAINER_INTERNAL = 1,
    DISK_CONTAINER_EBOX = 2,
    DISK_CONTAINER_ESATA = 8,
    DISK_CONTAINER_SYSTEM = 32,
    DISK_CONTAINER_CACHE_CARD = 128,
};

/// A slot that is kept for SSD caches has the system's container, this unit, and a number above the base.
constexpr unsigned DISK_UNIT_CACHE_SLOTS = ~0U;
constexpr int DISK_CACHE_SLOT_BASE = 10;

struct _tag_disk_id_ {
    int number; ///< the bay, from 1
    _tag_disk_container_ container;
    unsigned unit; ///< the expansion unit's number; 0 in the machine itself
};

struct _tag_disk_info_ {
    _tag_disk_id_ id;
    std::string device;
    std::string model;
    uint64_t size; ///< bytes
    unsigned sectorSize;
    int temperature;
};

struct DISK_INFO_LIST {
    _tag_disk_info_* info;
    DISK_INFO_LIST* next;
};

struct DISK_INFO_FILTER {
    int containers;
};

constexpr uint64_t DISK_SECTOR_BYTES = 512;

/// The number of disks listed; below 0 on failure. Freed with DiskInfoEnumFree.
int DiskInfoEnum(const DISK_INFO_FILTER* filter, DISK_INFO_LIST** disks);
void DiskInfoEnumFree(DISK_INFO_LIST* disks);
/// 1 with the record, 0 when there is no such disk, below 0 on failure. Freed with DiskInfoFree.
int DiskInfoGet(const char* device, _tag_disk_info_** info);
void DiskInfoFree(_tag_disk_info_* info);
/// Above 0 with the size in sectors of DISK_SECTOR_BYTES.
int DiskSizeGet(const char* device, uint64_t* sectors);
/// Below 0 when there is no such disk.
int DiskPathParse(const char* device, _tag_disk_id_* id);
/// The number of the disk's unit and its bay there. Below 0 on failure.
int DiskGetLocation(const _tag_disk_id_* id, const char* device, unsigned* unit, unsigned* bay);
/// Writes the disk's device for one of its partitions, or for the disk itself. Below 0 when it does not fit.
int DiskPartitionNumRemove(const char* partition, char* device, int size);

struct EBOX_INFO {
    int index; ///< from 0
    unsigned unit;
    /// Null for a unit that cannot tell its model.
    const char* (*modelName)(const EBOX_INFO* self);
    EBOX_INFO* next;
};

/// The number of expansion units listed; below 0 on failure. Freed with KOVAEBoxInfoEnumFree.
int KOVAEBoxInfoEnum(EBOX_INFO** units);
void KOVAEBoxInfoEnumFree(EBOX_INFO* units);
int KOVAEBoxIsPoweron(const EBOX_INFO* unit);
