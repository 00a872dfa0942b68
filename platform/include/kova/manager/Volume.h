// Volumes: file systems on spaces, mounted at /volume1, /volume2 and so on.
#pragma once

#include "kova/manager/Space.h"

namespace KOVA::QRT::STORAGE_MANAGER {

class Volume {
public:
    /// Appends an entry per volume, also for those still being created.
    static bool DumpVolumes(const Space& scope, StorageUtil& util, Json::Value& out);
    static uint64_t MaxFileSystemCreateSize();
    /// False when the volume does not exist. `info` stays null when it is not mounted; the caller frees it.
    static bool GetVolumeFSInfo(const std::string& volumePath, _tag_volume_usage& usage, FS_INFO** info);
    /// The space's "status" as the overview shows it.
    static std::string ToJsonSpaceStatus(const _space_info_* space);
    /// The room that file LUNs take on the volume. False when there is no such volume.
    static bool GetiSCSIFileLUNUsedSpace(const std::string& volumePath, uint64_t* bytes);

    /// A free volume path, which is kept for the caller and its children while they live.
    static bool FindUnusedPath(std::string& path);
    /// The same on a model without RAID, where only a plain disk can hold a further volume.
    static bool FindUnusedPathFor1bay(bool isPlainDisk, std::string& path);

    /// Makes and mounts the file system on a space that was built for this volume path.
    static bool CreateWithFsType(const std::string& spacePath, const std::string& volumePath,
                                 const std::string& desc, _tag_FSTYPE fsType, StorageUtil& util,
                                 const std::string& atimeOption, _tag_VOL_ATTRIBUTE attribute);
    /// Grows the file system to fill its space.
    static bool ExpandFSUnallocated(const std::string& spacePath, StorageUtil& util);
    /// Makes and mounts the file system on an unused space; refuses any other space.
    static bool DeployUnusedWithFsType(const _space_info_* space, const std::string& volumePath,
                                       _tag_FSTYPE fsType, StorageUtil& util, const std::string& atimeOption,
                                       _tag_VOL_ATTRIBUTE attribute);
    /// The same on the partition that Space::CreateForVPXM made on the disk.
    static bool CreateForVPXM(const std::string& disk, const std::string& volumePath, const std::string& desc,
                              StorageUtil& util);

    /// True when the file system is damaged, or cannot be read at all.
    static bool IsFSError(const std::string& spacePath, const std::string& volumePath);
    /// The size that the file system could grow to on its device as it is; 0 when it fills the device.
    static uint64_t IsFSExpansible(const std::string& device);
    /// Whether the file system can grow while it is mounted.
    static bool IsFSOnlineResize(const std::string& device);
    /// By how much it can; `unlimited` is set for a file system that has no such bound.
    static bool GetFSOnlineReservedSize(const std::string& device, uint64_t& reserved, bool* unlimited);

    /// Appends what lives on the volume to the four arrays. Each entry has a "name"; a LUN also has "lid"
    /// and "uuid".
    static bool DumpResources(const std::string& volumePath, Json::Value& services, Json::Value& shares,
                              Json::Value& luns, Json::Value& packages);
    /// Removes what packages keep about the volume.
    static bool RemoveConfigThirdParty(const std::string& volumePath);
    /// Refuses a volume that a service is using.
    static bool Unmount(const std::string& path);
    /// Removes the volume with all that lives on it. Its room goes back to its pool, which always stays; a
    /// space of its own is left unused unless `deleteSpace`. Refuses while an SSD cache is stacked on it.
    static bool Delete(const std::string& volumePath, bool deleteSpace);

    /// Move the database, or the journal of the file LUNs, off volumes that are about to go.
    static bool CheckAndMovePgSQL(const std::set<std::string>& volumes, StorageUtil& util);
    static bool CheckAndMoveEPJournal(const std::set<std::string>& volumes, StorageUtil& util);
};

} // namespace KOVA::QRT::STORAGE_MANAGER
