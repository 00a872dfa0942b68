// The RAID records that several library families hand out.
#pragma once

#include "sim/model/Machine.h"

namespace sim {

/// The array below a space that has disks of its own.
_tag_raid_info_ RaidRecord(const Space& space);
void FreeRaids(_tag_raid_info_* raids);

} // namespace sim
