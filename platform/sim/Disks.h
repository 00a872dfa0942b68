// What the library families share about disks.
#pragma once

#include "kova/disk.h"
#include "sim/model/Disk.h"

namespace sim {

/// Whether the system keeps a copy of itself on a disk of this sort.
bool CanHoldSystem(const Disk& disk);
_tag_disk_container_ ContainerOf(const Disk& disk);
_tag_disk_id_ IdOf(const Disk& disk);
/// /dev/sda1 for the first partition of sda; /dev/nvme0n1p1 after a name that ends in a digit.
std::string PartitionPath(const Disk& disk, int partition);
/// The disk's folder under /run/kovastorage/disks/, and the nodes of the disk and its partitions.
bool MakeDiskFiles(const Disk& disk);

} // namespace sim
