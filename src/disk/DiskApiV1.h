// KOVA.Core.Storage.Disk: the disks, their tests and their logs.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

KOVA_EXPORT APIHandler DiskList_v1;
KOVA_EXPORT APIHandler DiskGetKovablock_v1;
KOVA_EXPORT APIHandler DiskLedStatusGet_v1;
KOVA_EXPORT APIHandler DiskLedStatusSet_v1;
KOVA_EXPORT APIHandler DiskDeactivationTest_v1;
KOVA_EXPORT APIHandler DiskDeactivate_v1;
KOVA_EXPORT APIHandler DiskConfigGet_v1;
KOVA_EXPORT APIHandler DiskConfigSet_v1;
KOVA_EXPORT APIHandler DiskPartRescan_v1;

// The same as their namesakes of KOVA.Storage.CGI.Smart.
KOVA_EXPORT APIHandler DiskGetSmartInfo_v1;
KOVA_EXPORT APIHandler DiskDoSmartTest_v1;
KOVA_EXPORT APIHandler DiskGetSmartTestLog_v1;

// The logs.
KOVA_EXPORT APIHandler DiskTestLogGet_v1;
KOVA_EXPORT APIHandler DiskGetDiskLog_v1;
KOVA_EXPORT APIHandler DiskPreviousLogImport_v1;
KOVA_EXPORT APIHandler DiskLogImportingProgressGet_v1;
KOVA_EXPORT APIHandler DiskExportTestLog_v1;
KOVA_EXPORT APIHandler DiskExportDiskLog_v1;

} // namespace KOVA::Core::Storage
