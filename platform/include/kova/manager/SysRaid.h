// The system RAID as the user interface sees it.
#pragma once

namespace KOVA::QRT::STORAGE_MANAGER {

class SysRaid {
public:
    /// True while the system partition is being copied to a new or repaired member.
    static bool IsInSync();
};

} // namespace KOVA::QRT::STORAGE_MANAGER
