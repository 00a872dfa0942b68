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

    /// Move the database, or the journal of the file LUNs, off volumes that are about to go.
    static bool CheckAndMovePgSQL(const std::set<std::string>& volumes, StorageUtil& util);
    static bool CheckAndMoveEPJournal(const std::set<std::string>& volumes, StorageUtil& util);
};

} // namespace KOVA::QRT::STORAGE_MANAGER
