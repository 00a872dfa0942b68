// The system RAID as the user interface sees it.
#pragma once

#include <json/value.h>

namespace KOVA::QRT::STORAGE_MANAGER {

class SysRaid {
public:
    /// True while the system partition is being copied to a new or repaired member.
    static bool IsInSync();
    static bool DumpSystemRaid(Json::Value& out);
    /// Makes the disks of "disk_id", if given, the members. Refuses to drop a disk that a space uses, or the
    /// last good copy.
    static bool ApplySystemRaid(const Json::Value& params);
};

} // namespace KOVA::QRT::STORAGE_MANAGER
