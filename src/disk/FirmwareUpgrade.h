// Carrying out a prepared firmware upgrade, and telling of it.
#pragma once

#include <json/value.h>
#include <string>

namespace KOVA::Core::Storage {

/// Upgrades the prepared drives and, unless that is deferred, notifies the administrators. 0 or -1.
int StartFirmwareUpgrade(bool deferNotification);

/// Appends an object for each drive of the summary "current", "notification" or "launch_summary". When false,
/// the error record is QLIBC_ERR_NO_SUCH_PATH if there just is none.
bool FWUpgradeConfigInfoGet(const std::string& source, Json::Value& drives);
bool FWUpgradeSendSummaryNotification(const Json::Value& summary);
bool CancelPendingNotification();

} // namespace KOVA::Core::Storage
