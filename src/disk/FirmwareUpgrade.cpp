#include "disk/FirmwareUpgrade.h"

#include "common/Records.h"
#include "common/RootSection.h"
#include "common/Text.h"
#include "kova/firmware.h"
#include "kova/notify.h"

#include <algorithm>

namespace KOVA::Core::Storage {
namespace {

struct Source {
    std::string_view name;
    int (*read)(QLIBDLIST** drives);
};

constexpr Source kSources[] = {
    {"current", KOVADriveBundleFWUpgradeConfigInfoGetByCurrent},
    {"notification", KOVADriveBundleFWUpgradeConfigInfoGetByNotification},
    {"launch_summary", KOVADriveBundleFWUpgradeConfigInfoGetByAutoLaunch},
};

int FWUpgradeDriveHashToJson(const QLIBSZHASH* hash, void* drives)
{
    StringList keys(QLIBCSzListAlloc(kLargeList));
    if (!keys) {
        LogError("Failed to allocate list");
        return -1;
    }
    if (QLIBCSzHashEnumKey(hash, keys.Address()) < 1) {
        LogError("Failed to enum key");
        return -1;
    }
    Json::Value& drive = static_cast<Json::Value*>(drives)->append(Json::objectValue);
    for (const auto& key : Items(keys.Get())) {
        const char* value = QLIBCSzHashGetValue(hash, key.c_str());
        const std::string text = value != nullptr ? value : "";
        drive[key] = key == "success" ? Json::Value(text == "yes") : Json::Value(text);
    }
    return 0;
}

bool NotifyOfUpgrade()
{
    Json::Value summary;
    summary["ui_state"] = "single_summary";
    Json::Value& upgrade = summary["summaryList"].append(Json::objectValue);
    upgrade["drives"] = Json::arrayValue;
    upgrade["success"] = true;
    if (!FWUpgradeConfigInfoGet("notification", upgrade["drives"])) {
        LogError("Failed to get summary data");
        return false;
    }
    if (!FWUpgradeSendSummaryNotification(summary)) {
        LogError("Failed to send firmware upgrade notification");
        return false;
    }
    return CancelPendingNotification();
}

} // namespace

int StartFirmwareUpgrade(bool deferNotification, const std::vector<std::string>& claimed)
{
    Owned<QLIBSZLIST, KOVADriveBundleFWUpgradeDrivesFree> drives;
    const int count = AsRoot([&] { return KOVADriveBundleFWUpgradeDrivesGet(drives.Out()); });
    if (count < 0) {
        LogError("Failed to get upgrade drives");
        return -1;
    }
    // A drive that the upgrade has not claimed may be another job's.
    auto planned = Items(drives.Get());
    auto held = claimed;
    std::ranges::sort(planned);
    std::ranges::sort(held);
    if (planned != held) {
        LogError("The drives to upgrade are not those that were claimed for it");
        return -1;
    }
    if (count != 0 && AsRoot(KOVADriveBundleFWUpgradeByConfig) < 0) {
        LogError("Failed to start firmware upgrade by config");
        return -1;
    }
    return deferNotification || NotifyOfUpgrade() ? 0 : -1;
}

bool FWUpgradeConfigInfoGet(const std::string& source, Json::Value& drives)
{
    const auto* found = std::ranges::find(kSources, source, &Source::name);
    if (found == std::end(kSources)) {
        LogError("Bad parameters");
        return false;
    }
    SetLibraryError(0);
    HashList entries;
    if (AsRoot([&] { return found->read(entries.Out()); }) < 0) {
        if (QLIBCErrGet() == QLIBC_ERR_NO_SUCH_PATH) {
            LogAt(LOG_DEBUG, "Failed to get config info, due to no file, source = %s", source.c_str());
        } else {
            LogError("Failed to get config info");
        }
        return false;
    }
    if (QLIBCDListForEach(entries.Get(), FWUpgradeDriveHashToJson, &drives) < 0) {
        LogError("Failed to for each drives");
        return false;
    }
    return true;
}

bool FWUpgradeSendSummaryNotification(const Json::Value& summary)
{
    char host[64] = {};
    if (KOVANotifyGetHostname(host, sizeof host) < 0) {
        LogError("Failed to get hostname");
        return false;
    }
    if (QLIBCExecl(KOVA_NOTIFY_TOOL, QLIBC_EXEC_DEFAULT, "-e", "false", "@administrators",
                   "notification:category_storage", "disk_info:fwupgrade_notification_summary", host,
                   JsonText(summary).c_str(), nullptr) < 0) {
        LogError("Failed to exec %s", KOVA_NOTIFY_TOOL);
        return false;
    }
    return true;
}

bool CancelPendingNotification()
{
    if (AsRoot([] { return KOVADriveBundleFWUpgradeNotificationSet(0, 0); }) < 0) {
        LogError("Failed to cancel send notification");
        return false;
    }
    return true;
}

} // namespace KOVA::Core::Storage
