// The disks as the user interface lists them.
#pragma once

#include "kova/manager/Space.h"

namespace KOVA::QRT::STORAGE_MANAGER {

class Disk {
public:
    explicit Disk(bool onlySsds) : onlySsds_(onlySsds) {}

    /// Appends an entry per disk to the array.
    bool DumpDisks(const Space& scope, Json::Value& out) const;

private:
    bool onlySsds_;
};

} // namespace KOVA::QRT::STORAGE_MANAGER
