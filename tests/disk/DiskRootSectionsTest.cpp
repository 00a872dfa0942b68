#include "support/Kit.h"
#include "support/RootSections.h"

namespace {

const Object sda{{"device", "/dev/sda"}};

void Mirror(Machine& machine)
{
    machine.Do(kVolume, "create", {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}});
}

const Sections disks[] = {
    {kDisk, "get_disk_led_status", sda, {"KOVADiskLedStatusGet"}, {}},
    {kDisk,
     "set_disk_led_status",
     sda.With({{"action", "blink"}, {"time", 30}}),
     {"KOVADiskLedStatusSet"},
     {}},
    {kDisk, "test_deactivate_disk", sda, {"RAIDInfoEnum"}, {"RAIDDiskIsDeactivationSafe"}},
    {kDisk,
     "deactivate_disk",
     sda.With({{"force", true}}),
     // The feasibility check makes its list of reasons inside the same section.
     {"RAIDInfoEnum", "QLIBCSzListAlloc", "KOVAFeasibilityCheck", "QLIBCSzListFree", "RAIDDiskDeactivate"},
     {"RAIDDiskIsDeactivationSafe"},
     Mirror},
    {kDisk,
     "disk_config_get",
     sda,
     {"KOVADiskWriteCacheGet"},
     {"KOVADiskIsInWCacheDisabledList", "QLIBCFileCheckKeyValue"}},
    {kDisk,
     "disk_config_set",
     sda.With({{"wcache_en", true}}),
     {"KOVADriveBundleFWUpgradeIsUpgrading", "KOVADiskWriteCacheSet", "KOVADCacheConfigSet", "DiskPathParse",
      "KOVADiskLocateHostGet"},
     {"QLIBDiskIsSecureErasing", "KOVALnxDiskGetModel", "KOVADiskGetSerialForUi", "DiskIdToString",
      "QLIBLogSetByVA"}},
    {kDisk,
     "do_performance_test",
     {{"device", "/dev/sdh"}, {"type", "extend"}, {"isSsdAlone", false}, {"utilization", 50}},
     {"KOVAStgRaidRemoveDiskFromSystem"},
     {"KOVADiskIsPerformanceTesting", "QLIBCProcFork", "KOVADiskUpdateCheckFile", "PartitionClean",
      "KOVADiskPerformanceTest", "KOVASpaceDiskSysPartitionCreateAndJoin", "KOVAQolvdCopy2MsgIn",
      "KOVAQolvdConnectorClient"}},
    {kDisk,
     "export_disk_log",
     {{"type", "csv"}},
     {"DiskPathParse"},
     {"KOVADiskXmlLogGet", "KovaHWVersionGet", "KOVADiskPortCheck"},
     [](Machine& machine) {
         machine.Describe(J(R"({"disk_log": [{"time": "2026/01/31 08:05:09", "device": "/dev/sda",
                                "model": "KH4000", "serial": "A1", "event": "UNC"}]})"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Disks, RootSections, ValuesIn(disks), MethodName);

/// sda has a firmware to offer.
void NewFirmware(Machine& machine)
{
    machine.Describe(
        {{"disks", Ids(Object{{"name", "sda"},
                              {"serial", "A1"},
                              {"drive", Object{{"new_firmware", "2.0"}, {"new_firmware_required", true}}}},
                       Object{{"name", "sdb"}})}});
}

const Object chosen{
    {"drives", Ids(Object{{"id", "sda"}, {"serial", "A1"}, {"ui_json", Object{{"bay", 1}}}})}};

void Prepared(Machine& machine)
{
    NewFirmware(machine);
    machine.Do(kFirmware, "prepare", chosen);
}

const Sections firmware[] = {
    {kFirmware,
     "list_drive",
     {},
     {"KOVADriveBundleDiskEnum", "KOVADriveBundleFWUpgradeStatusGet"},
     {"KOVAOnlineDBAndFWCheck", "KOVADiskCacheGet", "KOVADiskGetStrValueCacheFile"},
     NewFirmware},
    {kFirmware,
     "prepare",
     chosen,
     // The process id is an argument of the section's one call.
     {"KOVADriveBundleFWUpgradeConfigGenToFile", "getpid", "StorageUtil::IsDiskUnused"},
     {"KOVADriveBundleDiskEnum", "KOVADiskDevPathGetByName", "KOVADiskIsPerformanceTesting",
      "QLIBDiskIsSecureErasing", "KOVADiskIsSmartTesting", "KOVADiskIsIhmTesting",
      "KOVADriveBundleFWUpgradeIsUpgrading", "SmartFirmAndSerialRead"},
     NewFirmware},
    {kFirmware,
     "start_upgrade",
     {},
     {"KOVADriveBundleFWUpgradeStateGoingToStartChange", "KOVADriveBundleFWUpgradeDrivesGet",
      "KOVADriveBundleFWUpgradeByConfig", "KOVADriveBundleFWUpgradeConfigInfoGetByNotification",
      "KOVADriveBundleFWUpgradeNotificationSet"},
     {"QLIBCProcFork", "KOVANotifyGetHostname", "QLIBCExecl", "KOVADriveBundleFWUpgradeDrivesFree"},
     Prepared},
    {kFirmware, "defer_upgrade", {}, {"KOVADriveBundleFWUpgradeOnShutdownSet"}, {}},
    {kFirmware, "poll", {}, {"KOVADriveBundleFWUpgradeFinishCheck"}, {}},
    {kFirmware,
     "get_summary",
     {{"source", "current"}},
     {"KOVADriveBundleFWUpgradeConfigInfoGetByCurrent"},
     {}},
    {kFirmware, "cancel_send_notification", {}, {"KOVADriveBundleFWUpgradeNotificationSet"}, {}},
    {kFirmware, "cancel_auto_launch", {}, {"KOVADriveBundleFWUpgradeLaunchSummarySet"}, {}},
    {kFirmware,
     "send_notification",
     {{"ui_json", Object{{"summaryList", Ids()}, {"ui_state", "single_summary"}}}},
     {},
     {"KOVANotifyGetHostname", "QLIBCExecl"}},
};

INSTANTIATE_TEST_SUITE_P(Firmware, RootSections, ValuesIn(firmware), MethodName);

const Sections health[] = {
    {kSmart,
     "get",
     {},
     {"Disk::SmartStatusGet"},
     {"DiskInfoEnum", "KOVASpaceInfoEnum", "SmartFirmAndSerialRead"}},
    {kSmart,
     "get_smart_info",
     sda,
     {"KOVADiskAtaSmartInfoParse"},
     {"KOVADiskScsiProtocolGet", "KOVADiskSmartInfoFree"}},
    {kSmart,
     "get_health_info",
     sda,
     {"SmartTotalStatusCacheUpdate", "KOVADiskAtaSmartInfoParse", "KOVADiskCurHealthAttrGet",
      "SmartTotalStatusGet", "KOVADiskAdvStatusGet", "SmartOverviewStatusGet", "KOVADiskHealthHistoryGet"},
     {"KOVADiskScsiProtocolGet", "KOVADiskExceedUncThr", "KOVADiskIsLifeDangerWithValue",
      "KOVADiskIsBelowLifeThr", "KOVADiskIsBelowLifeShowThrWithValue",
      "KOVADiskIsBelowLifeMailNotifyThrWithValue", "KOVADiskIsKovarion", "KOVADiskReadonlyGet",
      "KOVADiskAdvStatusCacheGet", "SmartOverviewStatusStringTransfer", "KOVADiskIsSSD",
      "KOVASSDBundleUIInfoGet", "KOVAGetYearMonth"}},
    {kSmart,
     "smart_warning_set",
     sda.With({{"action", "suppress"}, {"type", "smart"}, {"smartId", ""}}),
     {"SmartInfoActionRecord", "SmartTotalStatusCacheUpdate"},
     {"SmartNVMeCritialWarnCacheUpdateIfSupport"},
     {},
     "smart_warning_set_smart"},
    {kSmart,
     "smart_warning_set",
     sda.With({{"action", "suppress"}, {"type", "adv"}, {"smartId", ""}}),
     {"SmartInfoActionRecord"},
     {"KOVADiskAdvStatusInit"},
     {},
     "smart_warning_set_adv"},
    {kSmart,
     "secure_erase",
     {{"device", "/dev/sdh"}},
     {"KOVAStorageDiskIsMaskSerial", "KOVAStgRaidRemoveDiskFromSystem", "rename", "unlink", "fopen",
      "QLIBCExecl /usr/bin/hdparm", "DiskPathParse", "KOVADiskLocateHostGet"},
     {"QLIBCProcForkChildNoWait", "glob", "QLIBCFileSetKeyValue", "fflush", "QLIBCFileRemoveKey",
      "KOVALnxDiskGetModel", "KOVADiskGetSerialForUi", "DiskIdToString", "DiskIdToMailString"}},
    {kSmart,
     "update_smartctl_db",
     {},
     {"DiskDbUpdate", "KOVADriveBundleFWUpgradeNotificationCheckAndSendAll"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Health, RootSections, ValuesIn(health), MethodName);

const Object weekly{{"basic", Object{{"id", -1}, {"name", "weekly"}}},
                    {"schedule", Object{{"hour", 3}, {"minute", 0}}},
                    {"app", Object{{"test_type", "smart"}, {"test_style", "quick"}, {"test_range", "all"}}}};

void MailAndTask(Machine& machine)
{
    machine.Describe({{"conf", Object{{"smtp_mail_enabled", "yes"}}}});
    machine.Do(kSmartScheduler, "set", weekly);
}

const Sections settings[] = {
    // The whole of the task's application part is made as root.
    {kSmartScheduler,
     "get",
     {{"id", -1}},
     {"Disk::DumpDisks", "KOVASchedTaskIsNew"},
     {},
     {},
     "scheduler_get"},
    {kSmartScheduler, "set", weekly, {"KOVASchedTaskSave"}, {}, {}, "scheduler_set"},
    {kSmartScheduler,
     "delete",
     {{"tasks", Ids(1)}},
     {"KOVASchedTaskRemove"},
     {},
     MailAndTask,
     "scheduler_delete"},
    {kSmartScheduler,
     "change_state",
     {{"tasks", Ids(Object{{"id", 1}, {"enabled", false}})}},
     {"KOVASchedTaskSave"},
     {"KOVASchedTaskLoad"},
     MailAndTask,
     "scheduler_change_state"},
    {kSmartScheduler, "run", {{"tasks", Ids(1)}}, {"KOVASchedTaskRun"}, {}, MailAndTask, "scheduler_run"},
    {kHddMan, "set", {{"healthReportEn", true}}, {"QLIBCINFOSetKeyValue"}, {}, MailAndTask, "health_report"},
    {kHddMan,
     "set",
     {{"RemainLifeThrEn", true}, {"RemainLifeThrVal", 20}},
     {"QLIBCINFOSetKeyValue", "DiskInfoEnum", "KOVADiskIsSupportHealthMonitor", "SmartTotalStatusCacheUpdate",
      "DiskInfoEnumFree"},
     {},
     {},
     "threshold"},
    {kHddMan, "send_health_report", {}, {"QLIBCExecv"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Settings, RootSections, ValuesIn(settings), MethodName);

/// A kit of a newer version on its way to this node and its peer.
void KitUploaded(Machine& machine)
{
    machine.Describe(J(R"({"firmware": {"kit_version": 5}, "drive_database": {"online": false}})"));
    machine.WriteFile("/tmp/upload", Kit(6));
    machine.EditState([&](Json::Value& state) { state["peer"] = Object{}; });
}

const Sections kits[] = {
    {kDisk,
     "upload_offlinekit",
     {{"offline_kit_file", "kit.sa"}, {"offline_kit_file_tmp", "/tmp/upload"}},
     {"KOVAHAIsRunning", "KOVAHAIsActive", "KOVAHAIsRemoteOnline", "KOVAFirmSAExtract",
      "KOVADiskPreviousOfflineKitVersionGet", "KOVADiskUploadOfflineKitVersionGet", "QLIBCFileGetKeyValue",
      "QLIBCStrCaseLower", "QLIBCFileExist", "QLIBCPopen", "QLIBCExecl /bin/tar",
      "KOVADriveBundleUpdateFirmwaresFromOfflineKit", "DiskDbUpdate",
      "KOVADriveBundleFWUpgradeNotificationCheckAndSendAll", "KOVADiskOfflineKitVerUpdate", "stat",
      "QLIBCExecl /bin/rm"},
     {"KOVAHAGetConf", "QLIBCExecl /usr/bin/rsync"},
     KitUploaded},
    {kDisk, "get_offlinekit_ver", {}, {}, {"KOVADiskPreviousOfflineKitVersionGet"}},
};

INSTANTIATE_TEST_SUITE_P(OfflineKit, RootSections, ValuesIn(kits), MethodName);

} // namespace
