// Carrying out a prepared firmware upgrade, and telling of it.
#pragma once

#include <json/value.h>
#include <string>
#include <vector>

namespace KOVA::Core::Storage {

/// Upgrades the prepared drives and, unless that is deferred, notifies the administrators. 0 or -1; -1 with
/// nothing upgraded when the plan's drives are not those `claimed` for the upgrade.
int StartFirmwareUpgrade(bool deferNotification, const std::vector<std::string>& claimed);

/// Appends an object for each drive of the summary "current", "notification" or "launch_summary". When false,
/// the error record is QLIBC_ERR_NO_SUCH_PATH if there just is none.
bool FWUpgradeConfigInfoGet(const std::string& source, Json::Value& drives);
bool FWUpgradeSendSummaryNotification(const Json::Value& summary);
bool CancelPendingNotification();

} // namespace KOVA::Core::Storage
