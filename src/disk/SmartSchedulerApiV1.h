// KOVA.Storage.CGI.Smart.Scheduler: the disk tests that the system's task scheduler runs.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

KOVA_EXPORT APIHandler SmartSchedulerGet_v1;
KOVA_EXPORT APIHandler SmartSchedulerSet_v1;
KOVA_EXPORT APIHandler SmartSchedulerList_v1;
KOVA_EXPORT APIHandler SmartSchedulerDelete_v1;
KOVA_EXPORT APIHandler SmartSchedulerRun_v1;
KOVA_EXPORT APIHandler SmartSchedulerChangeState_v1;

} // namespace KOVA::Core::Storage
