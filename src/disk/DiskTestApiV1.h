// KOVA.Core.Storage.Disk: the performance test, and the health test of a drive's own maker.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

KOVA_EXPORT APIHandler DiskDoPerformanceTest_v1;
KOVA_EXPORT APIHandler DiskStopPerformanceTest_v1;
KOVA_EXPORT APIHandler DiskGetPerformanceTestStatus_v1;
KOVA_EXPORT APIHandler DiskGetPerformanceTestInfo_v1;
KOVA_EXPORT APIHandler DiskPerfLogList_v1;

KOVA_EXPORT APIHandler DiskDoAdvTest_v1;
KOVA_EXPORT APIHandler DiskGetAdvTestLog_v1;

} // namespace KOVA::Core::Storage
