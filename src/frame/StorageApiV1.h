// KOVA.Storage.CGI.Storage: the overview, and the settings that concern the machine as a whole.
#pragma once

#include "common/Api.h"

namespace KOVA::Storage::CGI {

KOVA_EXPORT APIHandler StorageLoadInfo_v1;
KOVA_EXPORT APIHandler StorageLoadSystemRaid_v1;
KOVA_EXPORT APIHandler StorageLoginCheck_v1;
KOVA_EXPORT APIHandler StorageRepairSysPartition_v1;
KOVA_EXPORT APIHandler StorageRepairSystemPartition_v1;
KOVA_EXPORT APIHandler StorageSetSystemRaid_v1;
KOVA_EXPORT APIHandler StorageSetSchedulePlan_v1;
KOVA_EXPORT APIHandler StorageGetSchedulePlan_v1;
KOVA_EXPORT APIHandler StorageSetResyncSpeed_v1;
KOVA_EXPORT APIHandler StorageGetResyncSpeed_v1;
KOVA_EXPORT APIHandler StorageSetDataScrubbingSchedule_v1;
KOVA_EXPORT APIHandler StorageSetDataScrubbingScheduleStatus_v1;
KOVA_EXPORT APIHandler StorageReloadRaidConfig_v1;

} // namespace KOVA::Storage::CGI
