// The back end of KOVA.Storage.CGI.Volume, which the system's own programs call too. A member that starts a
// job returns true once the job is on its way; how it ends shows in the overview and the action log.
#pragma once

#include "common/Api.h"
#include "kova/manager/ActionLog.h"
#include "kova/manager/Space.h"

#include <optional>

namespace KOVA::Storage::CGI {

struct CREATE_VOLUME_INPUT {
    CREATE_SPACE_INPUT space; ///< its disk list is the caller's to free
    _tag_FSTYPE fsType = FSTYPE_DEFAULT;
    std::string atimeOption;
    _tag_VOL_ATTRIBUTE attribute = VOL_ATTR_NORMAL;
};

/// The "fs_type" of a request: the system's default when absent, nothing for a value that names no type.
std::optional<_tag_FSTYPE> ReadFsType(const Json::Value& params);
/// The "vol_attr" of a request.
_tag_VOL_ATTRIBUTE ReadVolumeAttribute(const Json::Value& params);

class KOVA_EXPORT VolumeManager {
public:
    // Creation from disks: VolumeManager.cpp

    static bool CreateVolumeInputValidate(const Json::Value& params, CREATE_VOLUME_INPUT& input, bool& force);
    static bool CreateVolumeInputValidate(const Json::Value& params, CREATE_SPACE_INPUT& space, bool& force,
                                          _tag_FSTYPE& fsType);
    static bool CreateFeasibilityCheck(bool force, _tag_FSTYPE fsType, Json::Value& out);
    bool CreateVolume(CREATE_VOLUME_INPUT& input, Json::Value& error);
    bool CreateVolume(CREATE_SPACE_INPUT& space, _tag_FSTYPE fsType, Json::Value& error);
    /// Gives the services and the database that waited for a volume their turn.
    static void CreateVolumePostAction(const std::string& volume);
    static bool HasOneVolume();

    // Deletion: VolumeDelete.cpp

    static bool UnmountFeasibilityCheck(bool force, const char* path, Json::Value& out);

private:
    void CreateVolumeJob(CREATE_VOLUME_INPUT& input, const std::string& volume);
    bool BuildVolume(CREATE_VOLUME_INPUT& input, const std::string& volume);

    StorageUtil util_;
    ActionLog actionLog_;
};

} // namespace KOVA::Storage::CGI
