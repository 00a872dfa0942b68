// The ids by which the user interface knows disks and spaces.
#pragma once

#include "kova/disk.h"
#include "kova/space.h"

#include <string>

namespace KOVA::QRT::STORAGE_WEBUTILS {

class Disk {
public:
    static std::string GetDiskID(const _tag_disk_info_* info, const EBOX_INFO* units);
};

class Volume {
public:
    /// The id of the entry of "storagePools" that the path belongs to, or will once it is created.
    static std::string ToUISpaceID(_space_reference_type_ kind, const std::string& path);
};

} // namespace KOVA::QRT::STORAGE_WEBUTILS
