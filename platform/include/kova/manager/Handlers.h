// Whole operations on pools and volumes, each run in a process of its own. A member returns true once its
// operation shows as actioning in the lists. False means that nothing was started; `out` may then say why.
#pragma once

#include <json/value.h>

namespace KOVA::QRT::STORAGE_MANAGER {

class PoolHandler {
public:
    /// Reads the keys of a space on disks. The pool gets the path that Pool::FindUnsedPoolPath promised.
    bool CreatePool(const Json::Value& in, Json::Value& out);
    /// Reads "disk_id" and "space_id", which must be the id of a pool.
    bool ExpandPoolByAddDisk(const Json::Value& in, Json::Value& out);
    /// Deletes the pool "space_id" with all that is on it, unless packages or an SSD cache depend on that.
    bool DeletePool(const Json::Value& in, Json::Value& out);
};

class VolumeHandler {
public:
    /// Reads the keys of a space on disks. The volume gets the path that Volume::FindUnusedPath promised.
    bool CreateVolume(const Json::Value& in, Json::Value& out);
    /// The same with "pool_path" and "allocate_size".
    bool CreateVolumeOnPool(const Json::Value& in, Json::Value& out);
    /// Grows the volume "space_id" to "new_size".
    bool ExpandVolumePoolChild(const Json::Value& in, Json::Value& out);
};

} // namespace KOVA::QRT::STORAGE_MANAGER
