#include "sim/Layouts.h"

#include "core/KeyValue.h"

#include <numeric>

namespace sim {
namespace {

constexpr Layout kLayouts[] = {
    {"basic", RAID_TYPE_BASIC, 1, 0},
    {"jbod", RAID_TYPE_LINEAR, 1, 0},
    {"raid_0", RAID_TYPE_0, 1, 0},
    {"raid_1", RAID_TYPE_1, 2, 1},
    {"raid_4", RAID_TYPE_4, 3, 1},
    {"raid_5", RAID_TYPE_5, 3, 1},
    {"raid_6", RAID_TYPE_6, 4, 2},
    {"raid_10", RAID_TYPE_10, 4, 1},
    {"vkz_without_disk_protect", RAID_TYPE_HYBRID, 1, 0},
    {"vkz_with_1_disk_protect", RAID_TYPE_HYBRID, 2, 1},
    {"vkz_with_2_disk_protect", RAID_TYPE_HYBRID, 4, 2},
};

bool IsLost(const ArrayMember& member)
{
    return member.disk.empty();
}

/// RAID 10 mirrors neighbours, and survives while no pair has lost both.
bool LostAPair(const std::vector<ArrayMember>& members)
{
    for (size_t i = 0; i + 1 < members.size(); i += 2) {
        if (IsLost(members[i]) && IsLost(members[i + 1])) {
            return true;
        }
    }
    return false;
}

} // namespace

bool Layout::Takes(size_t disks) const
{
    return disks >= minDisks && (raidType != RAID_TYPE_BASIC || disks == 1) &&
           (raidType != RAID_TYPE_10 || disks % 2 == 0);
}

uint64_t Layout::Capacity(const std::vector<ArrayMember>& members) const
{
    if (!Takes(members.size())) {
        return 0;
    }
    std::vector<uint64_t> sizes;
    sizes.reserve(members.size());
    for (const ArrayMember& member : members) {
        sizes.push_back(member.size);
    }
    std::sort(sizes.begin(), sizes.end());
    switch (raidType) {
    case RAID_TYPE_1:
        return sizes.front();
    case RAID_TYPE_10:
        return sizes.front() * (sizes.size() / 2);
    case RAID_TYPE_4:
    case RAID_TYPE_5:
    case RAID_TYPE_6:
        return sizes.front() * (sizes.size() - parity);
    default: // disks of any size are used whole; the largest protect the others
        sizes.resize(sizes.size() - parity);
        return std::accumulate(sizes.begin(), sizes.end(), uint64_t{0});
    }
}

const Layout* FindLayout(std::string_view name)
{
    for (const Layout& layout : kLayouts) {
        if (layout.name == name) {
            return &layout;
        }
    }
    return nullptr;
}

const Layout* FindLayout(_tag_raid_type_ raidType, size_t parity)
{
    for (const Layout& layout : kLayouts) {
        if (layout.raidType == raidType && (!layout.IsHybrid() || layout.parity == parity)) {
            return &layout;
        }
    }
    return nullptr;
}

const Layout& LayoutOf(const Space& space)
{
    const Layout* layout = FindLayout(space.layout);
    return layout != nullptr ? *layout : kLayouts[0];
}

_space_dev_type_ DevTypeOf(const Layout& layout)
{
    if (layout.IsHybrid()) {
        return SPACE_DEV_HYBRID;
    }
    return layout.raidType == RAID_TYPE_BASIC && !platform::Supports("supportraid") ? SPACE_DEV_PLAIN
                                                                                    : SPACE_DEV_RAID;
}

_tag_raid_type_ RaidTypeOf(const Space& space)
{
    const Layout& layout = LayoutOf(space);
    if (!layout.IsHybrid()) {
        return layout.raidType;
    }
    if (layout.parity == 1) {
        return space.members.size() == 2 ? RAID_TYPE_1 : RAID_TYPE_5;
    }
    return layout.parity == 0 ? RAID_TYPE_LINEAR : RAID_TYPE_6;
}

_tag_raid_status_ HealthOf(const Space& space)
{
    const size_t lost = std::count_if(space.members.begin(), space.members.end(), IsLost);
    if (lost == 0) {
        return RAID_STATUS_NORMAL;
    }
    const Layout& layout = LayoutOf(space);
    const size_t bearable = layout.raidType == RAID_TYPE_1 ? space.members.size() - 1 : layout.parity;
    const bool crashed = layout.raidType == RAID_TYPE_10 ? LostAPair(space.members) : lost > bearable;
    return crashed ? RAID_STATUS_CRASHED : RAID_STATUS_DEGRADED;
}

} // namespace sim
