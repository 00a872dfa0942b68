#pragma once

#include "kova/manager/Space.h"
#include "sim/model/Machine.h"

namespace KOVA::QRT::STORAGE_MANAGER {

/// What a Space object stands for in the model.
struct SpaceScope {
    static bool Covers(const Space& scope, _space_reference_type_ kind) { return (scope.kinds_ & kind) != 0; }

    /// The one space that the object was built over, or null.
    template <typename M>
    static auto* Find(M& machine, const Space& scope)
    {
        auto* space = sim::FindSpace(machine, scope.path_);
        if (space != nullptr && !scope.uuid_.empty() && space->uuid != scope.uuid_) {
            return decltype(space)(nullptr);
        }
        if (space != nullptr && scope.kinds_ == SPACE_REF_POOL) {
            const bool countsAsPool =
                space->path == scope.path_ && !space->IsChild() && space->kind != SPACE_REF_SSD_CACHE;
            return countsAsPool ? space : nullptr;
        }
        return space != nullptr && Covers(scope, space->kind) ? space : nullptr;
    }

    /// The space whose disks hold that one, or null.
    template <typename M>
    static auto* FindHost(M& machine, const Space& scope)
    {
        auto* space = Find(machine, scope);
        return space != nullptr ? &sim::HostOf(machine, *space) : nullptr;
    }
};

} // namespace KOVA::QRT::STORAGE_MANAGER
