// Internal and external volumes as the newer interface answers them. Reads only.
#pragma once

#include "common/Api.h"
#include "kova/volume.h"

namespace KOVA::Core::Storage {

/// The internal volumes that a list leaves out unless they are asked for, as bits.
enum _tag_volume_info_option_ : int {
    VOLUME_INFO_INCLUDE_GLUSTERFS = 1,
    VOLUME_INFO_INCLUDE_COLD_STORAGE = 2,
};

constexpr int kExternalLocations = VOL_LOCATION_USB | VOL_LOCATION_ESATA;

class VolumeService {
public:
    /// Appends the volumes at these locations to the array, and sorts it.
    bool GetVolumes(_tag_vol_location_ location, _tag_volume_info_option_ option, Json::Value& out);
    bool GetVolume(const std::string& path, Json::Value& out);
    /// The web API error to answer with after a failure.
    int GetErrorNumber() const { return errorNumber_; }

private:
    bool GetInternalVolumes(Json::Value& out, _tag_volume_info_option_ option);
    bool GetInternalVolume(const std::string& path, Json::Value& out);
    static bool GetExternalVolumes(_tag_vol_location_ location, Json::Value& out);
    bool GetExternalVolume(const std::string& path, Json::Value& out);
    static void SortVolumes(Json::Value& volumes);
    /// Keeps the error number and returns false.
    bool Fail();

    int errorNumber_ = 0;
};

} // namespace KOVA::Core::Storage
