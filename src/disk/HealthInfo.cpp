#include "disk/HealthInfo.h"

#include "common/Owned.h"
#include "common/Params.h"
#include "common/RootSection.h"
#include "disk/SmartReports.h"
#include "kova/drive.h"
#include "kova/manager/Disk.h"
#include "kova/smart.h"

namespace KOVA::Core::Storage {
namespace {

using namespace QRT::STORAGE_MANAGER;
using Text = char[SMART_TEXT_SIZE];

constexpr int kMonths = 12;
constexpr const char* kPowerOnHours = "9";

const char* FailureTypeText(int type)
{
    constexpr const char* kTexts[] = {"normal", "critical", "repeat", "past"};
    return type >= 0 && type < std::ssize(kTexts) ? kTexts[type] : "-";
}

bool AddAttributes(const std::string& device, Json::Value& health, Json::Value& extra)
{
    Json::Value& attributes = health["smartInfo"] = Json::arrayValue;
    if (KOVADiskScsiProtocolGet(device.c_str()) != DISK_PROTOCOL_SAS &&
        !SmartAttributesGet(device, attributes)) {
        LogError("SmartDataRead failed");
        StorageUtil::CGIErrno(extra, "smart", "smart_not_support", 0);
        LogError("Failed to read smart value");
        return false;
    }
    health["count"] = attributes.size();
    return true;
}

void AddPowerOnHours(const Json::Value& attributes, Json::Value& overview)
{
    for (const Json::Value& attribute : attributes) {
        if (attribute["id"] == kPowerOnHours) {
            const std::string raw = attribute["raw"].asString();
            overview["poweron"] = raw.substr(0, raw.find_first_not_of("0123456789"));
            return;
        }
    }
}

void AddCounters(const char* device, const DISK_HEALTH_ATTR& counters, Json::Value& overview)
{
    const int life = counters.remainLife;
    overview["unc"] = counters.unc;
    overview["retry"] = counters.retry;
    overview["idnf"] = counters.idnf;
    overview["remain_life"] = life;
    overview["remain_life_attr"] = counters.remainLifeAttr;

    int suppressed = 0;
    int disabled = 0;
    overview["exceed_bad_sector_thr"] = KOVADiskExceedUncThr(device, &suppressed, &disabled) == 1;
    overview["unc_suppress"] = std::exchange(suppressed, 0);
    overview["unc_disable"] = std::exchange(disabled, 0);
    overview["remain_life_danger"] = KOVADiskIsLifeDangerWithValue(device, life) == 1;
    overview["below_remain_life_thr"] = KOVADiskIsBelowLifeThr(device, &suppressed, &disabled) == 1;
    overview["remain_life_suppress"] = suppressed;
    overview["remain_life_disable"] = disabled;
    overview["below_remain_life_show_thr"] = KOVADiskIsBelowLifeShowThrWithValue(life) == 1;
    overview["below_remain_life_mail_notify_thr"] = KOVADiskIsBelowLifeMailNotifyThrWithValue(life) == 1;
    overview["isKovaDrive"] = KOVADiskIsKovarion(device) == 1;
    overview["read_only"] = KOVADiskReadonlyGet(device) == 1;
    overview["ssd_bad_block_over_thr"] = false;
}

/// Empty for a code that has no text.
std::string StatusText(int (*transfer)(int, char*, int), int code)
{
    Text text = {};
    transfer(code, text, sizeof text);
    return text;
}

/// Returns the code of the total status.
int AddSmartStatus(const char* device, Json::Value& overview)
{
    int testStatus = 0;
    int infoStatus = 0;
    Text progress = {};
    Owned<SMART_FAIL_INFO, SmartInfoFailListFree> failures;
    int failureCount = 0;
    int suppressed = 0;
    int disabled = 0;
    int testSuppressed = 0;
    int testDisabled = 0;
    const int total = AsRoot([&] {
        return SmartTotalStatusGet(device, &testStatus, progress, sizeof progress, &infoStatus,
                                   failures.Out(), &failureCount, &suppressed, &disabled, &testSuppressed,
                                   &testDisabled, 0);
    });
    overview["smart"] = StatusText(SmartTotalStatusStringTransfer, total);
    overview["smart_test"] = StatusText(SmartTestStatusStringTransfer, testStatus);
    overview["smart_info"] = StatusText(SmartInfoStatusStringTransfer, infoStatus);
    overview["smart_progress"] = progress;
    overview["smart_suppress"] = suppressed;
    overview["smart_disable"] = disabled;
    overview["smart_test_suppress"] = testSuppressed;
    overview["smart_test_disable"] = testDisabled;
    Json::Value& entries = overview["smart_fail"] = Json::arrayValue;
    for (const auto& failure : Chain(failures)) {
        Json::Value& entry = entries.append(Json::objectValue);
        entry["name"] = failure.name;
        entry["id"] = failure.id;
        entry["type"] = FailureTypeText(failure.type);
    }
    return total;
}

bool AddAdvancedStatus(const char* device, Json::Value& overview)
{
    Text status = {};
    Text progress = {};
    int weight = 0;
    if (KOVADiskAdvStatusCacheGet(device, status, progress, &weight) < 0) {
        LogError("Failed to get advance health status cache");
        return false;
    }
    int modifiable = 0;
    int modified = 0;
    Text code = {};
    Text section = {};
    Text key = {};
    const int result = AsRoot([&] {
        return KOVADiskAdvStatusGet(device, status, sizeof status, &weight, &modifiable, &modified, code,
                                    sizeof code, section, sizeof section, key, sizeof key);
    });
    if (result < 0) {
        LogError("Failed to get advance health status info");
        return false;
    }
    overview["adv_status"] = status;
    overview["adv_progress"] = progress;
    overview["adv_test_code"] = code;
    overview["adv_section"] = section;
    overview["adv_key"] = key;
    overview["adv_modifiable"] = modifiable != 0;
    overview["adv_modified"] = modified != 0;
    return true;
}

bool AddVerdict(const char* device, int totalStatus, Json::Value& overview)
{
    const std::string advanced = overview["adv_status"].asString();
    int weight = 0;
    const int code =
        AsRoot([&] { return SmartOverviewStatusGet(device, &totalStatus, advanced.c_str(), &weight); });
    Text status = {};
    if (SmartOverviewStatusStringTransfer(code, status, sizeof status) < 0) {
        LogError("Failed to transfer overview status");
        return false;
    }
    overview["overview_status"] = status;
    overview["overview_weight"] = weight;
    return true;
}

void AddAbilities(const char* device, Json::Value& overview)
{
    const int protocol = KOVADiskScsiProtocolGet(device);
    const bool isSata = protocol == DISK_PROTOCOL_ATA || protocol == DISK_PROTOCOL_SATA;
    const bool isNvme = protocol == DISK_PROTOCOL_NVME;
    overview["isSataDisk"] = isSata;
    overview["isNVMeDisk"] = isNvme;
    overview["smartInfo_support"] = isSata || isNvme ? 1 : 0;
    overview["smartTest_support"] = !isNvme;
    overview["healthHistory_support"] = !isNvme;
    overview["isSsd"] = KOVADiskIsSSD(device) == 1;
    const int advancedTest = KOVADiskIsIronWolfCache(device);
    overview["disk_code"] =
        advancedTest == ADV_TEST_STANDARD || advancedTest == ADV_TEST_PRO ? "ironwolf" : "";
}

void AddBundleLife(const char* device, Json::Value& overview)
{
    int isBundle = 0;
    int daysLeft = 0;
    int warning = 0;
    int critical = 0;
    if (KOVASSDBundleUIInfoGet(device, &isBundle, &daysLeft, &warning, &critical) < 0) {
        LogError("Failed to get UI info of bundle SSD %s", device);
    }
    overview["is_bundle_ssd"] = isBundle != 0;
    overview["sb_days_left"] = daysLeft == -1 ? Json::Value("not_enough_time") : Json::Value(daysLeft);
    overview["sb_days_left_warning"] = warning != 0;
    overview["sb_days_left_critical"] = critical != 0;
}

void AddSchedules(const char* device, Json::Value& overview)
{
    const auto add = [&](const char* test, const char* flagKey, const char* listKey) {
        Json::Value schedules(Json::objectValue);
        overview[flagKey] = Disk::DiskScheduledGet(device, test, schedules);
        overview[listKey] = schedules.get("schedule_list", "");
    };
    add("smart", "scheduled", "smart_schedule_list");
    add("adv", "adv_scheduled", "ihm_schedule_list");
    overview["smart_test_limit"] = SmartTestLimitExceed(device);
}

bool SmartHealthHistoryToJson(Json::Value& out, const char* device, int mode)
{
    constexpr std::pair<const char*, int DISK_HEALTH_ATTR::*> kSeries[] = {
        {"unc", &DISK_HEALTH_ATTR::unc},
        {"idnf", &DISK_HEALTH_ATTR::idnf},
        {"retry", &DISK_HEALTH_ATTR::retry},
        {"remainLife", &DISK_HEALTH_ATTR::remainLife},
    };
    DISK_HEALTH_ATTR records[kMonths] = {};
    if (AsRoot([&] { return KOVADiskHealthHistoryGet(device, records, kMonths, mode); }) == -1) {
        LogError("KOVADiskXmlHealthHistoryGet failed");
        return false;
    }
    const int yearMonth = KOVAGetYearMonth();
    if (yearMonth == 0) {
        LogError("KOVAGetYearMonth failed");
        return false;
    }
    out["offset"] = yearMonth % 100;
    for (const auto& [key, counter] : kSeries) {
        for (int month = 1; month <= kMonths; ++month) {
            Json::Value& point = out[key].append(Json::arrayValue);
            point.append(month);
            point.append(records[month - 1].*counter);
        }
    }
    return true;
}

} // namespace

bool HealthInfoGet(const std::string& device, Json::Value& health, Json::Value& extra)
{
    const char* path = device.c_str();
    if (AsRoot([&] { return SmartTotalStatusCacheUpdate(path); }) != 0) {
        LogError("Failed to update smart status on device %s, 0x%X", path, QLIBCErrGet());
        return false;
    }
    if (!AddAttributes(device, health, extra)) {
        return false;
    }
    DISK_HEALTH_ATTR counters{};
    if (AsRoot([&] { return KOVADiskCurHealthAttrGet(path, &counters); }) == -1) {
        LogError("KOVADiskXmlErrCtGet failed");
        return false;
    }
    Json::Value& overview = health["overview"];
    AddPowerOnHours(health["smartInfo"], overview);
    AddCounters(path, counters, overview);
    const int totalStatus = AddSmartStatus(path, overview);
    if (!AddAdvancedStatus(path, overview) || !AddVerdict(path, totalStatus, overview)) {
        return false;
    }
    AddAbilities(path, overview);
    AddBundleLife(path, overview);
    AddSchedules(path, overview);

    Json::Value& history = health["history"];
    if (!SmartHealthHistoryToJson(history["single"], path, HEALTH_HISTORY_SINGLE) ||
        !SmartHealthHistoryToJson(history["incremental"], path, HEALTH_HISTORY_INCREMENTAL)) {
        LogError("DiskHealthHistoryRead failed");
        return false;
    }
    return true;
}

} // namespace KOVA::Core::Storage
