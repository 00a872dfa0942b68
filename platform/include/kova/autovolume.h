// What the automatic creation of volumes asks of the system: the edition, what is on a disk already, and
// the partition that holds a virtual disk's volume.
#pragma once

#include "kova/manager/inputs.h"
#include "kova/volume.h"

/// 1 on the virtual-machine edition, of which the cloud edition is one, else 0.
int QLIBCIsVPXM();
/// 1 on the cloud edition, else 0.
int QLIBCIsVeyPXM();
/// Nonzero when the model takes expansion units.
int SupportEBox();

/// Nonzero when the device is a disk; the second, once the system has taken note of it.
int DiskIsExist(const char* device);
int DiskIsExistInCache(const char* device);
/// Nonzero when the disk has the system's partitions; `version` gets the version of their layout.
int BlKOVACheckPartitionLayout(const char* device, int checkSizes, int* version);
/// 1 when a data array has the disk as a member, else 0; below 0 on failure. `raidPath` may be null.
int RAIDDiskIsUsedByRAID(const char* device, std::string* raidPath);
/// 1 when the system has marked the disk as part of its storage, else 0; below 0 on failure.
int KOVASpaceDiskBlockExist(const char* device);
/// FSTYPE_UNKNOWN when the partition holds no file system.
_tag_FSTYPE KOVAFSTypeGetFromDisk(const char* partition);

/// A space that a job is working on.
struct _space_build_file_obj_ {
    QLIBSZLIST* disks;
    _space_build_file_obj_* next;
};

/// The number of records; below 0 on failure. Freed with KOVASpaceBuildFileObjFree.
int KOVASpaceBuildFileGet(_space_build_file_obj_** records);
void KOVASpaceBuildFileObjFree(_space_build_file_obj_* records);

/// The bytes that the request would give, and which services it would stop. Below 0 on failure.
int KOVASpaceSizeEstimate(const _space_estimate_size_params_* request, uint64_t* bytes, int* stopType);

/// Writes the path of the next volume, which is kept for the caller. Below 0 on failure.
int KOVAVolumePathGetForVPXM(char* path, int size);
/// Makes the data partition fill the disk, keeping what is on it. Below 0 on failure, as when it
/// would have to grow while its volume is mounted and shared.
int PartitionCreateForVPXM(const char* device);
/// Below 0 when the file system fills its partition already.
int KOVAVolExpansible(const char* partition);
/// Grows the file system to fill its partition. Below 0 on failure.
int KOVAFSExpand(const char* partition);
