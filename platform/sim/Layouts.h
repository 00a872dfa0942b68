// The ways in which disks form a space, and what each gives.
#pragma once

#include "sim/model/Space.h"

#include <string_view>

namespace sim {

struct Layout {
    std::string_view name; ///< the "device_type" of requests
    _tag_raid_type_ raidType;
    size_t minDisks;
    size_t parity; ///< the disks' worth of room that protects the rest

    bool IsHybrid() const { return raidType == RAID_TYPE_HYBRID; }
    bool Takes(size_t disks) const;
    uint64_t Capacity(const std::vector<ArrayMember>& members) const;
};

/// Null for an unknown name or type. `parity` tells the hybrid layouts apart.
const Layout* FindLayout(std::string_view name);
const Layout* FindLayout(_tag_raid_type_ raidType, size_t parity);
/// The layout of a space that has disks of its own.
const Layout& LayoutOf(const Space& space);

_space_dev_type_ DevTypeOf(const Layout& layout);
/// The RAID type that the space's disks really run.
_tag_raid_type_ RaidTypeOf(const Space& space);
_tag_raid_status_ HealthOf(const Space& space);

} // namespace sim
