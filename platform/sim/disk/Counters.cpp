// A drive's error counters and remaining life, and the thresholds that they are held against.
#include "core/Error.h"
#include "core/Gate.h"
#include "core/KeyValue.h"
#include "kova/conf.h"
#include "kova/notify.h"
#include "sim/disk/Drives.h"
#include "sim/disk/Logs.h"
#include "sim/disk/Marks.h"

using namespace platform;
using namespace sim;

namespace {

struct Threshold {
    const char* switchKey;
    std::string_view valueKey;
    int preset;
};

constexpr Threshold kBadSectors{"BS_Thr_Enable", "BS_Thr_Value", 48};
constexpr Threshold kLifePercent{"remain_life_thr_enable", "remain_life_thr_value", 8};
constexpr Threshold kMonthsLeft{"sb_month_left_warn_enable", "sb_month_left_thres_value", 4};

constexpr int kLifeInDanger = 1;
constexpr int kLifeWorthAMail = 10;
constexpr int kLifeWorthShowing = 20;
constexpr int kCriticalDaysLeft = 14;
constexpr int64_t kDaysInAMonth = 30;

/// Nothing while the warning is switched off.
std::optional<int> Limit(const Threshold& threshold)
{
    int value = 0;
    const bool on = KOVADiskWarningEnableGet(threshold.switchKey) != 0 &&
                    KOVADiskWarningThresGet(threshold.valueKey.data(), &value) == 0;
    return on ? std::optional(value) : std::nullopt;
}

DISK_HEALTH_ATTR Record(const Disk& disk, const Counters& counters)
{
    DISK_HEALTH_ATTR record{counters.unc, counters.idnf, counters.retry,
                            disk.IsSsd() ? counters.remainLife : -1};
    FillText(disk.IsSsd() ? "Remaining_Life" : "", record.remainLifeAttr, sizeof record.remainLifeAttr);
    return record;
}

/// Before its recorded history a drive counts as new.
Counters MonthsAgo(const Drive& drive, size_t months)
{
    if (months == 0) {
        return drive.counters;
    }
    return months <= drive.history.size() ? drive.history[drive.history.size() - months] : Counters();
}

int Growth(int before, int after)
{
    return std::max(after, 0) - std::max(before, 0);
}

bool HasLifeAtMost(int remainLife, int limit)
{
    return remainLife >= 0 && remainLife <= limit;
}

bool EndsWithin(const Drive& drive, int64_t days)
{
    return drive.daysLeft && *drive.daysLeft >= 0 && *drive.daysLeft < days;
}

} // namespace

int KOVADiskCurHealthAttrGet(const char* device, DISK_HEALTH_ATTR* counters)
{
    KOVA_GATE(-1, device, counters);
    return AskDrive(device, [&](const Disk& disk) {
        *counters = Record(disk, DriveOf(disk).counters);
        return 0;
    });
}

int KOVADiskHealthHistoryGet(const char* device, DISK_HEALTH_ATTR* records, int months, int mode)
{
    KOVA_GATE(-1, device, records, months, mode);
    return AskDrive(device, [&](const Disk& disk) {
        for (int ago = 0; ago < months; ++ago) {
            Counters month = MonthsAgo(DriveOf(disk), ago);
            if (mode == HEALTH_HISTORY_INCREMENTAL) {
                const Counters before = MonthsAgo(DriveOf(disk), ago + 1);
                month = {Growth(before.unc, month.unc), Growth(before.idnf, month.idnf),
                         Growth(before.retry, month.retry), month.remainLife};
            }
            records[months - 1 - ago] = Record(disk, month);
        }
        return 0;
    });
}

int KOVAGetYearMonth()
{
    KOVA_GATE(0);
    const Texts date = Split(LogTime(NowMilliseconds()), '/');
    return ToNumber<int>(date.at(0) + date.at(1)).value_or(0);
}

int KOVADiskWarningEnableGet(const char* key)
{
    KOVA_GATE_SURE(int, key);
    return KovaConf().Def(key, "no") == "yes" ? 1 : 0;
}

int KOVADiskWarningThresGet(const char* key, int* value)
{
    KOVA_GATE(-1, key, value);
    for (const Threshold& threshold : {kBadSectors, kLifePercent, kMonthsLeft}) {
        if (threshold.valueKey != OrEmpty(key)) {
            continue;
        }
        if (const auto number =
                ToNumber<int>(KovaConf().Def(key, std::to_string(threshold.preset).c_str()))) {
            *value = *number;
            return 0;
        }
    }
    return Fail(QLIBC_ERR_NOT_FOUND);
}

int KOVADiskExceedUncThr(const char* device, int* suppressed, int* disabled)
{
    KOVA_GATE(-1, device, suppressed, disabled);
    return AskDrive(device, [&](const Disk& disk) {
        ReportMarks(DriveOf(disk), SMART_WARNING_UNC, suppressed, disabled);
        const auto limit = Limit(kBadSectors);
        return limit && DriveOf(disk).counters.unc > *limit;
    });
}

int KOVADiskIsBelowLifeThr(const char* device, int* suppressed, int* disabled)
{
    KOVA_GATE(-1, device, suppressed, disabled);
    return AskDrive(device, [&](const Disk& disk) {
        ReportMarks(DriveOf(disk), SMART_WARNING_LIFE, suppressed, disabled);
        const auto limit = Limit(kLifePercent);
        return limit && disk.IsSsd() && DriveOf(disk).counters.remainLife < *limit;
    });
}

int KOVADiskIsLifeDangerWithValue(const char* device, int remainLife)
{
    KOVA_GATE(-1, device, remainLife);
    return AskDrive(
        device, [&](const Disk& disk) { return disk.IsSsd() && HasLifeAtMost(remainLife, kLifeInDanger); });
}

int KOVADiskIsBelowLifeShowThrWithValue(int remainLife)
{
    KOVA_GATE(-1, remainLife);
    return HasLifeAtMost(remainLife, kLifeWorthShowing) ? 1 : 0;
}

int KOVADiskIsBelowLifeMailNotifyThrWithValue(int remainLife)
{
    KOVA_GATE(-1, remainLife);
    return HasLifeAtMost(remainLife, kLifeWorthAMail) ? 1 : 0;
}

int KOVASSDBundleUIInfoGet(const char* device, int* isBundle, int* daysLeft, int* warning, int* critical)
{
    KOVA_GATE(-1, device, isBundle, daysLeft, warning, critical);
    return AskDrive(device, [&](const Disk& disk) {
        const Drive& drive = DriveOf(disk);
        *isBundle = static_cast<int>(drive.daysLeft.has_value());
        *daysLeft = drive.daysLeft.value_or(0);
        *warning = static_cast<int>(EndsWithin(drive, Limit(kMonthsLeft).value_or(0) * kDaysInAMonth));
        *critical = static_cast<int>(EndsWithin(drive, kCriticalDaysLeft));
        return 0;
    });
}

int KOVASSDBundleCheckLifeWarnThres(int previous, int months)
{
    KOVA_GATE(-1, previous, months);
    const auto machine = Read();
    for (const Disk& disk : machine->disks) {
        const Drive& drive = DriveOf(disk);
        const QLIBSZHASH values{{{"%DEVICE%", disk.Device()}}};
        if (EndsWithin(drive, months * kDaysInAMonth) && !EndsWithin(drive, previous * kDaysInAMonth) &&
            KOVASysNotifySendNotifiction("SSDLifeWarning", &values) < 0) {
            return -1;
        }
    }
    return 0;
}
