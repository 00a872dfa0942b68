#include "disk/HddManApiV1.h"

#include "common/Params.h"
#include "common/Records.h"
#include "common/RootSection.h"
#include "disk/SmartReports.h"
#include "kova/smart.h"

namespace KOVA::Core::Storage {
namespace {

constexpr const char* kMailKey = "smtp_mail_enabled";
constexpr const char* kReportKey = "health_report_enabled";

enum class Warning {
    BadSectors,
    RemainingLife,
    BundleTime,
};

struct Threshold {
    Warning warning;
    const char* switchKey;
    const char* valueKey;
    const char* switchParam;
    const char* valueParam;
    const char* failure;
};

constexpr Threshold kThresholds[] = {
    {Warning::BadSectors, "BS_Thr_Enable", "BS_Thr_Value", "BadSctrThrEn", "BadSctrThrVal",
     "failed to set bad sector threshold"},
    {Warning::RemainingLife, "remain_life_thr_enable", "remain_life_thr_value", "RemainLifeThrEn",
     "RemainLifeThrVal", "failed to set remain life threshold"},
    {Warning::BundleTime, "sb_month_left_warn_enable", "sb_month_left_thres_value", "SBRemainTimeThrEn",
     "SBRemainTimeThrVal", "failed to set SSD bundle remain life threshold"},
};

bool Save(const char* key, const char* value)
{
    if (QLIBCINFOSetKeyValue(key, value) < 0) {
        LogLibraryError("Failed to save [%s] in kovainfo.conf.", key);
        return false;
    }
    return true;
}

bool IsMailEnabled()
{
    return QLIBCFileCheckKeyValue(KOVA_CONF, kMailKey, "yes", 0) != 0;
}

bool IsHealthReportEnabled()
{
    return IsMailEnabled() && QLIBCFileCheckKeyValue(KOVA_CONF, kReportKey, "yes", 1) != 0;
}

void HealthReportSettingGet(Json::Value& out)
{
    out["healthReportEn"] = IsHealthReportEnabled() ? 1 : 0;
    out["chkMailSetting"] = IsMailEnabled() ? 1 : 0;
}

bool HealthReportSettingSet(Json::Value& out, bool enable)
{
    if (IsHealthReportEnabled() != enable && IsMailEnabled() &&
        !AsRoot([&] { return Save(kReportKey, enable ? "yes" : "no"); })) {
        return false;
    }
    HealthReportSettingGet(out);
    return true;
}

std::optional<int> ValueOf(const Threshold& threshold)
{
    int value = 0;
    return KOVADiskWarningThresGet(threshold.valueKey, &value) == 0 ? std::optional(value) : std::nullopt;
}

void DiskWarningThresholdGet(Json::Value& out, const Threshold& threshold)
{
    out[threshold.switchParam] = KOVADiskWarningEnableGet(threshold.switchKey) != 0 ? 1 : 0;
    if (const auto value = ValueOf(threshold)) {
        out[threshold.valueParam] = *value;
    }
}

bool RefreshStatuses()
{
    const DISK_INFO_FILTER filter{DISK_CONTAINER_INTERNAL | DISK_CONTAINER_EBOX | DISK_CONTAINER_SYSTEM |
                                  DISK_CONTAINER_CACHE_CARD};
    DiskList disks;
    if (DiskInfoEnum(&filter, disks.Out()) < 0) {
        LogError("Failed to enum disks");
        return false;
    }
    for (const auto& disk : Chain(disks)) {
        const char* device = disk.info->device.c_str();
        if (KOVADiskIsSupportHealthMonitor(device) != 0 && SmartTotalStatusCacheUpdate(device) < 0) {
            LogError("Failed to update smart cache on %s", device);
            return false;
        }
    }
    return true;
}

bool ChangeThreshold(const Threshold& threshold, bool enable, int value)
{
    const bool isValueFixed =
        threshold.warning == Warning::BadSectors && QLIBCSupportDebugDiskBadSectorWarning() != 1;
    const bool wasEnabled = KOVADiskWarningEnableGet(threshold.switchKey) != 0;
    const int previous = ValueOf(threshold).value_or(0);
    const bool switches = enable != wasEnabled;
    const bool moves = enable && value != previous && !isValueFixed;

    const RootSection root;
    if ((switches && !Save(threshold.switchKey, enable ? "yes" : "no")) ||
        (moves && !Save(threshold.valueKey, std::to_string(value).c_str()))) {
        return false;
    }
    if (!switches && !moves) {
        return true;
    }
    if (threshold.warning == Warning::BundleTime) {
        if (enable && KOVASSDBundleCheckLifeWarnThres(wasEnabled ? previous : -1, value) != 0) {
            LogError("Failed to check bundle ssd life warningwith threshold");
        }
        return true;
    }
    if (!RefreshStatuses()) {
        LogError("Failed to update cache file");
        return false;
    }
    return true;
}

bool DiskWarningThresholdSet(Json::Value& out, bool enable, int value, const Threshold& threshold)
{
    if (!ChangeThreshold(threshold, enable, value)) {
        return false;
    }
    DiskWarningThresholdGet(out, threshold);
    return true;
}

} // namespace

void HddManGet_v1(APIRequest*, APIResponse* response)
{
    Json::Value answer;
    HealthReportSettingGet(answer);
    for (const Threshold& threshold : kThresholds) {
        DiskWarningThresholdGet(answer, threshold);
    }
    if (!DatabaseUpdateTimeGet(answer)) {
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(answer);
}

void HddManSet_v1(APIRequest* request, APIResponse* response)
{
    Json::Value answer;
    const auto report = BoolParam(*request, "healthReportEn");
    if (report && !HealthReportSettingSet(answer, *report)) {
        LogError("failed to set health report");
        return Refuse(response, ApiError::Failed);
    }
    for (const Threshold& threshold : kThresholds) {
        const auto enable = BoolParam(*request, threshold.switchParam);
        const auto value = IntParam(*request, threshold.valueParam);
        if (enable && value && !DiskWarningThresholdSet(answer, *enable, *value, threshold)) {
            LogError("%s", threshold.failure);
            return Refuse(response, ApiError::Failed);
        }
    }
    response->SetSuccess(answer);
}

void HddManSendHealthReport_v1(APIRequest*, APIResponse* response)
{
    if (AsRoot([] { return QLIBCExecv("/usr/kova/bin/kova_disk_health_record", nullptr, 1); }) < 0) {
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

} // namespace KOVA::Core::Storage
