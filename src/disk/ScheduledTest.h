// What makes a scheduled task a disk test: its arguments, its texts and the command line that it runs.
#pragma once

#include "kova/scheduler.h"

namespace KOVA::Core::Storage {

/// The application that owns the disk tests among the scheduler's tasks.
inline constexpr const char* kDiskTestApp = "KOVA.QRT.TaskScheduler.SMART";

/// Makes `app` the task's arguments, or those that a new task starts from, with the disks to choose among.
bool DiskTestToJson(const KOVASchedTask* task, Json::Value& app);
/// Sets the task up from `app`; from the arguments that it already has when `app` has no "test_range".
bool DiskTestFromJson(const Json::Value& app, KOVASchedTask* task);

} // namespace KOVA::Core::Storage
