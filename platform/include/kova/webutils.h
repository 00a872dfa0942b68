// What the user interface needs besides listings: its ids of disks and spaces, and encoded texts.
#pragma once

#include "kova/disk.h"
#include "kova/space.h"

#include <string>

class WebUtils {
public:
    /// Percent-encodes all but letters, digits and "-_.~".
    static std::string EncodeURL(const std::string& text);
    /// Whether the file's name ends in the extension, dot included.
    static bool IsValidExtension(const std::string& name, const std::string& extension);
};

namespace KOVA::QRT::STORAGE_WEBUTILS {

class Disk {
public:
    static std::string GetDiskID(const _tag_disk_info_* info, const EBOX_INFO* units);
    /// The bay's number, after that of its expansion unit if it is in one.
    static std::string ToUIDiskID(const _tag_disk_id_& id);
    /// The progress is empty unless a self-test runs. False, filling nothing, when there is no such disk.
    static bool SmartStatusGet(const char* device, std::string& status, std::string& progress);
};

class Volume {
public:
    /// The id of the entry of "storagePools" that the path belongs to, or will once it is created.
    static std::string ToUISpaceID(_space_reference_type_ kind, const std::string& path);
    /// Resolves an id or a reference path into the device path of its space.
    static bool ToSpacePath(const char* id, char* spacePath, int size, _space_reference_type_* kind);
};

} // namespace KOVA::QRT::STORAGE_WEBUTILS
