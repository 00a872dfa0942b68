#pragma once

#include "sim/model/Scheduler.h"

namespace sim {

/// What a caller's KOVASchedTask really is.
struct TaskRecord : ScheduledTask {
    std::string nextTrigger;
    TaskRecord* next = nullptr;
};

/// For a null task, a blank record that nothing keeps.
inline TaskRecord& Of(const KOVASchedTask* task)
{
    static TaskRecord blank;
    return task != nullptr ? *static_cast<TaskRecord*>(const_cast<KOVASchedTask*>(task))
                           : blank = TaskRecord();
}

} // namespace sim
