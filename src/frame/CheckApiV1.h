// KOVA.Storage.CGI.Check: the flag files that make the user interface open a dialog at start-up.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

KOVA_EXPORT APIHandler CheckDoDiskScan_v1;
KOVA_EXPORT APIHandler CheckRemoveAskForRemapScan_v1;
KOVA_EXPORT APIHandler CheckRemoveAskForRaidForceScan_v1;
KOVA_EXPORT APIHandler CheckRemoveAskForWCacheLostDataScrubbing_v1;
KOVA_EXPORT APIHandler CheckRemoveAskForFsckScan_v1;
KOVA_EXPORT APIHandler CheckRemoveAskForFsck_v1;
KOVA_EXPORT APIHandler CheckIsDataScrubbing_v1;
KOVA_EXPORT APIHandler CheckDoDataScrubbing_v1;
KOVA_EXPORT APIHandler CheckIgnoreDataScrubbing_v1;
KOVA_EXPORT APIHandler CheckIsBuilding_v1;
KOVA_EXPORT APIHandler CheckRebootAfterRebuild_v1;
KOVA_EXPORT APIHandler CheckShouldAskForFsckScan_v1;
KOVA_EXPORT APIHandler CheckIgnoreEboxReassembleNotification_v1;

} // namespace KOVA::Core::Storage
