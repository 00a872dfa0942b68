// The configuration of iSCSI LUNs and targets.
#pragma once

#include "kova/iscsi.h"
#include "kova/manager/Space.h"

namespace KOVA::QRT::STORAGE_MANAGER {

class iSCSI {
public:
    /// Appends an entry per LUN to the array.
    bool DumpLuns(const Space& scope, Json::Value& out, bool includeSinks,
                  bool includeBlockLuns = true) const;
    /// Appends an entry per target to the array.
    bool LoadTargets(Json::Value& out) const;
};

} // namespace KOVA::QRT::STORAGE_MANAGER
