// KOVA.Core.Storage.Disk.FWUpgrade, and the methods of KOVA.Core.Storage.Disk for offline kits.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

KOVA_EXPORT APIHandler DiskFWUpgradeListDrive_v1;
KOVA_EXPORT APIHandler DiskFWUpgradePrepare_v1;
KOVA_EXPORT APIHandler DiskFWUpgradeStartUpgrade_v1;
KOVA_EXPORT APIHandler DiskFWUpgradeDeferUpgrade_v1;
KOVA_EXPORT APIHandler DiskFWUpgradePoll_v1;
KOVA_EXPORT APIHandler DiskFWUpgradeSummaryGet_v1;
KOVA_EXPORT APIHandler DiskFWUpgradeCancelSendNotification_v1;
KOVA_EXPORT APIHandler DiskFWUpgradeCancelAutoLaunch_v1;
KOVA_EXPORT APIHandler DiskFWUpgradeSendNotification;

KOVA_EXPORT APIHandler DiskOfflineKitVerGet_v1;
KOVA_EXPORT APIHandler DiskOfflineKitUpgrade_v1;

} // namespace KOVA::Core::Storage
