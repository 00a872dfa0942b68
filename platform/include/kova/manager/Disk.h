// The disks as the user interface lists them.
#pragma once

#include "kova/manager/Space.h"
#include "kova/scheduler.h"

namespace KOVA::QRT::STORAGE_MANAGER {

class Disk {
public:
    explicit Disk(bool onlySsds) : onlySsds_(onlySsds) {}

    /// Appends an entry per disk to the array.
    bool DumpDisks(const Space& scope, Json::Value& out) const;
    /// The same for the SSDs that nothing uses.
    bool DumpCacheDevices(const Space& scope, Json::Value& out) const;

    /// The filter for the scheduled tasks that the user gets to see.
    static bool onlyListable(const KOVASchedTask* task);
    /// Whether an enabled task runs the test, "smart" or "adv", on the disk; "schedule_list" gets those
    /// tasks.
    static bool DiskScheduledGet(const char* device, const char* test, Json::Value& out);

private:
    bool onlySsds_;
};

} // namespace KOVA::QRT::STORAGE_MANAGER
