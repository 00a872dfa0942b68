/*
 * Tables of API calls on disks, firmware, health, schedules and offline kits, with the system
 * calls that must run as root beside those that must run with the caller's ids. An entry gives the
 * API, method and parameters, then the root calls, the caller's calls, an optional setup and an
 * optional name. The parameterised test RootSections takes one entry at a time. A setup brings the
 * machine into the state that the method needs, such as a running test or a stored task. Constants
 * that the tables share stand above them, because objects of one file are initialised from top to
 * bottom.
 */
#include "support/Kit.h"
#include "support/RootSections.h"

namespace {

// The parameters shared by most entries on a single disk. As it is const, With gives an entry a
// new object with the added fields and leaves this one unchanged for the next.
const Object sda{{"device", "/dev/sda"}};

// Gives sda a place in a two-disk mirror before deactivate_disk runs, since that entry expects
// RAIDDiskDeactivate and so needs an array that sda belongs to.
void Mirror(Machine& machine)
{
    machine.Do(kVolume, "create", {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}});
}

// A text with a space names a call together with the argument that tells it apart:
// QLIBCFileSetKeyValue pid and QLIBCFileSetKeyValue diskRemove are two expectations of one
// function. An empty first list says that the method needs no root, as with stop_performance_test.
// When code moves into or out of a root section, the call has to move between the two lists here
// as well.
const Sections disks[] = {
    {kDisk, "get_disk_led_status", sda, {"KOVADiskLedStatusGet"}, {}},
    {kDisk,
     "set_disk_led_status",
     sda.With({{"action", "blink"}, {"time", 30}}),
     {"KOVADiskLedStatusSet"},
     {}},
    {kDisk, "test_deactivate_disk", sda, {"RAIDInfoEnum"}, {"RAIDDiskIsDeactivationSafe", "RAIDListFree"}},
    {kDisk,
     "deactivate_disk",
     sda.With({{"force", true}}),
     // The feasibility check makes its list of reasons inside the same section.
     {"RAIDInfoEnum", "QLIBCSzListAlloc", "KOVAFeasibilityCheck", "QLIBCSzListFree", "RAIDDiskDeactivate"},
     {"RAIDDiskIsDeactivationSafe", "RAIDListFree"},
     Mirror},
    {kDisk,
     "disk_config_get",
     sda,
     {"KOVADiskWriteCacheGet"},
     {"KOVADiskIsInWCacheDisabledList", "QLIBCFileCheckKeyValue /tmp/.block_wcache_off"}},
    {kDisk,
     "disk_config_set",
     sda.With({{"wcache_en", true}}),
     {"KOVADriveBundleFWUpgradeIsUpgrading", "KOVADiskWriteCacheSet", "KOVADCacheConfigSet", "DiskPathParse",
      "KOVADiskLocateHostGet"},
     {"KovaConf::Def supportdcacheui", "QLIBDiskIsSecureErasing", "KOVALnxDiskGetModel", "QLIBCStrTrimSpace",
      "KOVADiskGetSerialForUi", "DiskIdToString", "QLIBLogSetByVA"}},
    {kDisk,
     "get_smart_info",
     sda,
     {"KOVADiskAtaSmartInfoParse"},
     {"KOVADiskScsiProtocolGet", "KOVADiskSmartInfoFree"},
     {},
     "disk_get_smart_info"},
    {kDisk,
     "do_performance_test",
     {{"device", "/dev/sdh"}, {"type", "extend"}, {"isSsdAlone", false}, {"utilization", 50}},
     {"KOVAStgRaidRemoveDiskFromSystem"},
     {"KOVADiskIsPerformanceTesting", "KOVADiskClaim", "QLIBCProcFork", "QLIBCFileSetKeyValue pid",
      "RAIDSystemGet", "RAIDDiskListSearch /dev/sdh", "QLIBCFileSetKeyValue diskRemove",
      "KOVADiskUpdateCheckFile", "PartitionClean", "KOVADiskPerformanceTest", "QLIBCSzListPush /dev/sdh",
      "KOVASpaceDiskSysPartitionCreateAndJoin", "KOVAQolvdCopy2MsgIn", "KOVAQolvdConnectorClient",
      "KOVADiskUnclaim"}},
    // A quick test of a lone SSD takes it out of the swap array alone, which needs no root.
    {kDisk,
     "do_performance_test",
     {{"device", "/dev/sdl"}, {"type", "quick"}, {"isSsdAlone", true}, {"utilization", 50}},
     {},
     {"KOVADiskIsPerformanceTesting", "KOVADiskClaim", "KOVADiskMd1AbleToRemove", "QLIBCProcFork",
      "QLIBCFileSetKeyValue pid", "RAIDSystemGet", "QLIBCFileSetKeyValue md1Remove", "KOVADiskMd1Remove",
      "KOVADiskPerformanceTest", "KOVADiskMd1Recover", "KOVAQolvdCopy2MsgIn", "KOVAQolvdConnectorClient"},
     {},
     "do_performance_test_lone_ssd"},
    // The stop kills the test and gives the disk back to the system without root.
    {kDisk,
     "stop_performance_test",
     {{"device", "/dev/sdh"}},
     {},
     {"KOVADiskIsPerformanceTesting", "KOVADiskClaimHolderGet", "QLIBCPopen /bin/ps", "kill", "KOVADiskClaim",
      "QLIBCFileGetKeyValue pid", "QLIBCFileGetKeyValue diskRemove", "KOVASpaceDiskSysPartitionCreateAndJoin",
      "KOVADiskUpdateCheckFile"},
     [](Machine& machine) {
         // The hold must be in place before the start. Otherwise the worker could finish its
         // measurement, and the stop would find no test to kill and no notes to act on.
         machine.Hold("KOVADiskPerformanceTest");
         machine.Call(
             kDisk, "do_performance_test",
             {{"device", "/dev/sdh"}, {"type", "extend"}, {"isSsdAlone", false}, {"utilization", 50}});
         // Waits for the worker itself, as the start answers while its forked worker is still on
         // the way. Only here has the worker claimed the disk and noted its process id and
         // diskRemove, which the entry expects the stop to read.
         machine.Reached("KOVADiskPerformanceTest");
     }},
    {kDisk,
     "export_disk_log",
     {{"type", "csv"}},
     {"DiskPathParse"},
     {"KOVADiskXmlLogGet", "KovaHWVersionGet", "KOVADiskPortCheck", "KovaConf::Def upnpmodelname",
      "StringBundle::Text disk_log_event_unc", "KOVADiskXmlLogFree", "WebUtils::EncodeURL"},
     [](Machine& machine) {
         // The entry's event UNC leads to the expected text lookup disk_log_event_unc. An entry
         // with another event would need another text in the list above.
         machine.Describe(J(R"({"disk_log": [{"time": "2026/01/31 08:05:09", "device": "/dev/sda",
                                "model": "KH4000", "serial": "A1", "event": "UNC"}]})"));
     }},
};

// Makes one test of each entry, named through MethodName. GoogleTest demands unique names within
// an instantiation, so where a method occurs twice in a table, as do_performance_test does here,
// one of the two carries a name of its own as its last field.
INSTANTIATE_TEST_SUITE_P(Disks, RootSections, ValuesIn(disks), MethodName);

/// sda has a firmware to offer.
void NewFirmware(Machine& machine)
{
    // Only sda has an upgrade, to 2.0, and sdb has none, so an enumeration meets both kinds of
    // disk. The serial A1 has to stay the same as the one in the parameters of prepare below.
    machine.Describe(
        {{"disks", Ids(Object{{"name", "sda"},
                              {"serial", "A1"},
                              {"drive", Object{{"new_firmware", "2.0"}, {"new_firmware_required", true}}}},
                       Object{{"name", "sdb"}})}});
}

// What a user picks for the upgrade. Its id and serial repeat those that NewFirmware gives to sda;
// if one of them changes, change the other too.
const Object chosen{
    {"drives", Ids(Object{{"id", "sda"}, {"serial", "A1"}, {"ui_json", Object{{"bay", 1}}}})}};

// Setup for start_upgrade, which works from the configuration that prepare has generated to a file
// and therefore cannot be tested on a fresh machine.
void Prepared(Machine& machine)
{
    // Must come first: prepare looks up the chosen drive among the machine's disks, and without
    // the description there would be no firmware on offer for sda.
    NewFirmware(machine);
    machine.Do(kFirmware, "prepare", chosen);
}

// The three get_summary entries differ in their source, and each source leads to another root
// call: current to ByCurrent, notification to ByNotification, launch_summary to ByAutoLaunch. The
// error calls around them stay with the caller. The first keeps the method's name and the other
// two have names of their own.
const Sections firmware[] = {
    {kFirmware,
     "list_drive",
     {},
     {"KOVADriveBundleDiskEnum", "KOVADriveBundleFWUpgradeStatusGet"},
     {"KOVAOnlineDBAndFWCheck", "KOVADiskCacheGet", "KOVADiskGetStrValueCacheFile", "DiskInfoEnumFree"},
     NewFirmware},
    {kFirmware,
     "prepare",
     chosen,
     // The process id is an argument of the section's one call.
     {"KOVADriveBundleFWUpgradeConfigGenToFile", "getpid", "StorageUtil::IsDiskUnused"},
     {"QLIBCDListAlloc", "QLIBCErrSetEx", "KOVADriveBundleDiskEnum", "DiskInfoEnumFree",
      "KOVADiskDevPathGetByName", "KOVADiskIsPerformanceTesting", "QLIBDiskIsSecureErasing",
      "KOVADiskIsSmartTesting", "KOVADiskIsIhmTesting", "KOVADriveBundleFWUpgradeIsUpgrading",
      "SmartFirmAndSerialRead", "QLIBCDListAppend", "QLIBCSzListFree", "QLIBCDListFree"},
     NewFirmware},
    {kFirmware,
     "start_upgrade",
     {},
     {"KOVADriveBundleFWUpgradeStateGoingToStartChange", "KOVADriveBundleFWUpgradeDrivesGet",
      "KOVADriveBundleFWUpgradeByConfig", "KOVADriveBundleFWUpgradeConfigInfoGetByNotification",
      "KOVADriveBundleFWUpgradeNotificationSet"},
     {"QLIBCProcFork", "QLIBCFileExist /tmp/firmware_upgrade_deley_starting", "QLIBCErrSetEx",
      "QLIBCDListForEach", "QLIBCSzHashEnumKey", "KOVANotifyGetHostname",
      "QLIBCExecl /usr/kova/bin/kovapxmnotify", "KOVADriveBundleFWUpgradeDrivesFree"},
     Prepared},
    {kFirmware, "defer_upgrade", {}, {"KOVADriveBundleFWUpgradeOnShutdownSet"}, {}},
    {kFirmware, "poll", {}, {"KOVADriveBundleFWUpgradeFinishCheck"}, {}},
    {kFirmware,
     "get_summary",
     {{"source", "current"}},
     {"KOVADriveBundleFWUpgradeConfigInfoGetByCurrent"},
     {"QLIBCErrSetEx", "QLIBCErrGet"}},
    {kFirmware,
     "get_summary",
     {{"source", "notification"}},
     {"KOVADriveBundleFWUpgradeConfigInfoGetByNotification"},
     {"QLIBCErrSetEx", "QLIBCErrGet"},
     {},
     "get_summary_notification"},
    {kFirmware,
     "get_summary",
     {{"source", "launch_summary"}},
     {"KOVADriveBundleFWUpgradeConfigInfoGetByAutoLaunch"},
     {"QLIBCErrSetEx", "QLIBCErrGet"},
     {},
     "get_summary_launch_summary"},
    {kFirmware, "cancel_send_notification", {}, {"KOVADriveBundleFWUpgradeNotificationSet"}, {}},
    {kFirmware, "cancel_auto_launch", {}, {"KOVADriveBundleFWUpgradeLaunchSummarySet"}, {}},
    {kFirmware,
     "send_notification",
     {{"ui_json", Object{{"summaryList", Ids()}, {"ui_state", "single_summary"}}}},
     {},
     {"KOVANotifyGetHostname", "QLIBCExecl /usr/kova/bin/kovapxmnotify"}},
};

// The setups prepare a machine for one entry, so an entry that needs the offered firmware has to
// name NewFirmware or Prepared itself and cannot build on the entry before it.
INSTANTIATE_TEST_SUITE_P(Firmware, RootSections, ValuesIn(firmware), MethodName);

// In the three smart_warning_set entries the type decides what follows the record of the action.
// For smart and unc the cached total status is refreshed as root, whereas adv has its status
// initialised with the caller's ids and refreshes no total status. In get, the external disk sdx
// is expected by its path, beside the status calls for the internal disks.
const Sections health[] = {
    {kSmart,
     "get",
     {},
     {"Disk::SmartStatusGet", "Disk::SmartStatusGet /dev/sdx"},
     {"DiskInfoEnum", "KOVASpaceInfoEnum", "KovaConf::Def showdisktemperature", "Disk::ToUIDiskID",
      "Space::GetDiskStatus", "DiskInfoEnumFree", "QLIBCSupportESata", "KOVAUSBDevEnum", "KOVALnxDiskGetInfo",
      "SmartFirmAndSerialRead", "QLIBCFileGetKeyValue /var/log/smart_quick_log",
      "QLIBCFileGetKeyValue /var/log/smart_extend_log"},
     [](Machine& machine) { machine.Describe(J(R"({"esata_disks": [{"name": "sdx"}]})")); }},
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
      "SmartTotalStatusStringTransfer", "SmartTestStatusStringTransfer", "SmartInfoStatusStringTransfer",
      "KOVADiskAdvStatusCacheGet", "SmartOverviewStatusStringTransfer", "KOVADiskIsSSD",
      "KOVADiskIsIronWolfCache", "KOVASSDBundleUIInfoGet", "Disk::DiskScheduledGet", "SmartTestLimitExceed",
      "KOVAGetYearMonth"}},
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
     "smart_warning_set",
     sda.With({{"action", "disable"}, {"type", "unc"}, {"smartId", ""}}),
     {"SmartInfoActionRecord", "SmartTotalStatusCacheUpdate"},
     {},
     {},
     "smart_warning_set_unc"},
    {kSmart,
     "secure_erase",
     {{"device", "/dev/sdb"}},
     {"KOVAStorageDiskIsMaskSerial", "KOVAStgRaidRemoveDiskFromSystem", "rename /dev/sdb", "unlink", "fopen",
      "QLIBCExecl /usr/bin/hdparm --security-set-pass", "QLIBCExecl /usr/bin/hdparm --security-erase",
      "rename /dev/erasesdb", "KOVAStorageDiskSetMaskSerial", "DiskPathParse", "KOVADiskLocateHostGet"},
     {"QLIBCProcForkChildNoWait", "glob /dev/sdb*", "QLIBCFileSetKeyValue /tmp/diskerasingpid", "fputs",
      "fflush", "fclose", "QLIBCFileRemoveKey /tmp/diskerasingpid", "KOVALnxDiskGetModel",
      "QLIBCStrTrimSpace", "KOVADiskGetSerialForUi", "DiskIdToString", "QLIBLogSetByVA", "QLIBCSzHashAlloc",
      "DiskIdToMailString", "KOVASysNotifySendNotifiction SecureEraseDone"},
     [](Machine& machine) {
         // The disk to erase is sdb, and its serial is masked, which goes with the root calls that
         // read the mask and set it again around the erasure. The disk sda is listed before it
         // because a description gives the list of disks as a whole.
         machine.Describe(
             J(R"({"disks": [{"name": "sda"}, {"name": "sdb", "drive": {"masked_serial": true}}]})"));
     }},
    {kSmart,
     "update_smartctl_db",
     {},
     {"DiskDbUpdate", "KOVADriveBundleFWUpgradeNotificationCheckAndSendAll"},
     {"DiskDbLastUpdateTimeGet"}},
};

INSTANTIATE_TEST_SUITE_P(Health, RootSections, ValuesIn(health), MethodName);

// The id -1 asks for a new task. Once it is stored, the entries below address it as task 1, the
// first id on their machine. The entry that changes a stored task replaces the whole basic part,
// since the id sits inside it.
const Object weekly{{"basic", Object{{"id", -1}, {"name", "weekly"}}},
                    {"schedule", Object{{"hour", 3}, {"minute", 0}}},
                    {"app", Object{{"test_type", "smart"}, {"test_style", "quick"}, {"test_range", "all"}}}};

// Serves both kinds of entry below: the health report needs mail to be enabled, and the
// scheduler's entries need a stored task to load, change, run or delete. An entry that uses only
// one of the two is not disturbed by the other.
void MailAndTask(Machine& machine)
{
    machine.Describe({{"conf", Object{{"smtp_mail_enabled", "yes"}}}});
    // Stores the task through the API itself, so its arguments have the form that get and the set
    // without a range read back later.
    machine.Do(kSmartScheduler, "set", weekly);
}

// The thresholds come in three kinds. Remaining life and bad sectors go through the disks and
// refresh their cached statuses as root, while the one for bundled SSDs makes a single check,
// KOVASSDBundleCheckLifeWarnThres, instead. Writing the two settings is root's work in all three,
// and reading them is the caller's.
const Sections settings[] = {
    // The whole of the task's application part is made as root, the stored arguments read too.
    {kSmartScheduler,
     "get",
     {{"id", 1}},
     {"Disk::DumpDisks", "KOVASchedTaskIsNew", "KOVASchedTaskGetAppArgs"},
     {"KOVASchedTaskAlloc", "KOVASchedTaskLoad", "KOVASchedTaskConvertToJson_Basic",
      "KOVASchedTaskConvertToJson_Schedule", "KOVASchedTaskFree"},
     MailAndTask,
     "scheduler_get"},
    {kSmartScheduler,
     "set",
     weekly,
     {"KOVASchedTaskSave"},
     {"KOVASchedTaskAlloc", "KOVASchedTaskConvertFromJson_Basic", "KOVASchedTaskConvertFromJson_Schedule",
      "KOVASchedCTaskSetApp", "KOVASchedCTaskSetAppArgs", "KOVASchedCTaskSetState", "KOVASchedCTaskSetAction",
      "KOVASchedCTaskSetCommand", "KOVASchedTaskFree"},
     {},
     "scheduler_set"},
    // Without a range the task keeps the arguments that it has, which are read as the caller.
    {kSmartScheduler,
     "set",
     weekly.With({{"basic", Object{{"id", 1}, {"name", "weekly"}}}, {"app", Object{}}}),
     {"KOVASchedTaskSave"},
     {"KOVASchedTaskConvertFromJson_Basic", "KOVASchedTaskGetAppArgs", "KOVASchedCTaskSetCommand"},
     MailAndTask,
     "scheduler_set_kept_arguments"},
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
     {"KOVASchedTaskAlloc", "KOVASchedTaskLoad", "KOVASchedCTaskSetState", "KOVASchedTaskFree"},
     MailAndTask,
     "scheduler_change_state"},
    {kSmartScheduler, "run", {{"tasks", Ids(1)}}, {"KOVASchedTaskRun"}, {}, MailAndTask, "scheduler_run"},
    {kHddMan,
     "set",
     {{"healthReportEn", true}},
     {"QLIBCINFOSetKeyValue health_report_enabled"},
     {"QLIBCFileCheckKeyValue smtp_mail_enabled", "QLIBCFileCheckKeyValue health_report_enabled"},
     MailAndTask,
     "health_report"},
    // A threshold's switch and value are read before its section and again after it; the refresh of the
    // cached statuses is inside.
    {kHddMan,
     "set",
     {{"RemainLifeThrEn", true}, {"RemainLifeThrVal", 20}},
     {"QLIBCINFOSetKeyValue remain_life_thr_enable", "QLIBCINFOSetKeyValue remain_life_thr_value",
      "DiskInfoEnum", "KOVADiskIsSupportHealthMonitor", "SmartTotalStatusCacheUpdate", "DiskInfoEnumFree"},
     {"KOVADiskWarningEnableGet", "KOVADiskWarningThresGet"},
     {},
     "threshold"},
    {kHddMan,
     "set",
     {{"BadSctrThrEn", true}, {"BadSctrThrVal", 20}},
     {"QLIBCINFOSetKeyValue BS_Thr_Enable", "QLIBCINFOSetKeyValue BS_Thr_Value", "DiskInfoEnum",
      "KOVADiskIsSupportHealthMonitor", "SmartTotalStatusCacheUpdate", "DiskInfoEnumFree"},
     {"QLIBCSupportDebugDiskBadSectorWarning", "KOVADiskWarningEnableGet", "KOVADiskWarningThresGet"},
     [](Machine& machine) {
         // Switches on support for the bad sector warning, which this threshold asks for through
         // QLIBCSupportDebugDiskBadSectorWarning before it is set. The other two thresholds make
         // no such query and need no setup.
         machine.Describe({{"conf", Object{{"support_debug_bad_sector_warning", "yes"}}}});
     },
     "threshold_bad_sectors"},
    {kHddMan,
     "set",
     {{"SBRemainTimeThrEn", true}, {"SBRemainTimeThrVal", 3}},
     {"QLIBCINFOSetKeyValue sb_month_left_warn_enable", "QLIBCINFOSetKeyValue sb_month_left_thres_value",
      "KOVASSDBundleCheckLifeWarnThres"},
     {"KOVADiskWarningEnableGet", "KOVADiskWarningThresGet"},
     {},
     "threshold_bundle_ssd"},
    {kHddMan, "send_health_report", {}, {"QLIBCExecv"}, {}},
};

// The explicit names matter most here: set occurs six times in this table, on two APIs, and names
// made from the method alone would collide.
INSTANTIATE_TEST_SUITE_P(Settings, RootSections, ValuesIn(settings), MethodName);

/// A kit of a newer version, uploaded to a node of a pair.
void KitUploaded(Machine& machine, const Object& peer, const std::string& model)
{
    // The machine has version 5 and the kit below is version 6, so the upload counts as an update
    // and goes on to the import and to recording the version.
    machine.Describe(J(R"({"firmware": {"kit_version": 5}, "drive_database": {"online": false}})"));
    // The path has to be the one given as offline_kit_file_tmp in the parameters below, or the
    // upload finds no kit.
    machine.WriteFile("/tmp/upload", Kit(6, model));
    // An empty peer makes this node the active one of the pair. A peer with active set to true
    // makes this node the one that stands by.
    machine.EditState([&](Json::Value& state) { state["peer"] = peer; });
}

const Object upload{{"offline_kit_file", "kit.sa"}, {"offline_kit_file_tmp", "/tmp/upload"}};

/// What runs as root on every road of an upload: the pair's state, the kit's extraction and versions, the
/// search for the archive, the unpacking, the import, the recorded version and the removal of the folder; the
/// database update raises by itself.
const Texts uploadAsRoot{"open",
                         "flock",
                         "KOVAHAIsRunning",
                         "KOVAHAIsActive",
                         "KOVAHAIsRemoteOnline",
                         "KOVAFirmSAExtract",
                         "KOVADiskPreviousOfflineKitVersionGet",
                         "KOVADiskUploadOfflineKitVersionGet",
                         "QLIBCFileGetKeyValue upnpmodelname",
                         "QLIBCStrCaseLower",
                         "QLIBCFileExist",
                         "QLIBCExecl /bin/tar",
                         "KOVADriveBundleUpdateFirmwaresFromOfflineKit",
                         "DiskDbUpdate",
                         "KOVADriveBundleFWUpgradeNotificationCheckAndSendAll",
                         "KOVADiskOfflineKitVerUpdate",
                         "stat /var/lib/offlinekit/",
                         "QLIBCExecl /bin/rm"};

// Takes its first list by value, so the calls common to both uploads are copied and then extended.
// With a reference, the first entry's addition would show up in the second entry too.
Texts Joined(Texts texts, const Texts& more)
{
    texts.insert(texts.end(), more.begin(), more.end());
    return texts;
}

// Both uploads share the root calls above and differ in their talk with the peer. The active node
// runs the peer's upload through a pipe opened as root but reads and closes it as the caller; the
// standby node does its reading and closing as root too, because that happens in the midst of the
// search for the archive.
const Sections kits[] = {
    // The active node copies the kit to its peer as the caller, and reads the peer's answer so too.
    {kDisk,
     "upload_offlinekit",
     upload,
     Joined(uploadAsRoot, {"QLIBCPopen upload_offlinekit"}),
     {"WebUtils::IsValidExtension", "KOVAHAGetConf", "QLIBCExecl /usr/bin/rsync", "fread", "QLIBCPclose",
      "QLIBCErrSetEx", "DiskDbLastUpdateTimeGet"},
     [](Machine& machine) { KitUploaded(machine, Object{}, "kv1200"); }},
    // A node that stands by asks its peer for the peer's model while it looks for the archive, as root.
    {kDisk,
     "upload_offlinekit",
     upload,
     Joined(uploadAsRoot, {"QLIBCPopen load_node_info", "fread", "ferror", "QLIBCPclose"}),
     {"WebUtils::IsValidExtension", "QLIBCErrSetEx", "DiskDbLastUpdateTimeGet"},
     [](Machine& machine) {
         // The peer reports KV800 and the kit is made for kv800. The two meet only because the
         // model is put into lower case, the QLIBCStrCaseLower among the root calls, before the
         // archive is looked for.
         KitUploaded(machine, Object{{"active", true}, {"model", "KV800"}}, "kv800");
     },
     "upload_offlinekit_peer_model"},
    {kDisk, "get_offlinekit_ver", {}, {}, {"KOVADiskPreviousOfflineKitVersionGet"}},
};

// The kits' setups are lambdas around KitUploaded, as a setup takes the machine alone and the peer
// and model have to be fixed per entry.
INSTANTIATE_TEST_SUITE_P(OfflineKit, RootSections, ValuesIn(kits), MethodName);

/// A vendor health test of sda, running.
void AdvTestRunning(Machine& machine)
{
    // Gives sda a vendor test to run; a disk without one has its start refused.
    machine.Describe(J(R"({"disks": [{"name": "sda", "drive": {"adv_test": 1}}]})"));
    // Stretches the tool's run, so it is still going when the stop under test arrives. If the tool
    // had ended, the stop would have nothing to kill.
    machine.SetTimeScale(10);
    machine.Call(kDisk, "do_adv_test", sda.With({{"type", "start"}}));
}

// The disks' own tests and the log import run their tools, read their files and kill their processes with the
// caller's ids: nothing of theirs needs root.
const Sections tools[] = {
    {kDisk,
     "do_adv_test",
     sda.With({{"type", "start"}}),
     {},
     {"QLIBCExecl /usr/kova/bin/kova_adv_test"},
     {},
     "do_adv_test_start"},
    {kDisk,
     "do_adv_test",
     sda.With({{"type", "stop"}}),
     {},
     {"QLIBCFileGetKeyValue pid", "kill", "unlink"},
     AdvTestRunning,
     "do_adv_test_stop"},
    {kSmart,
     "do_smart_test",
     sda.With({{"type", "quick"}}),
     {},
     {"DiskContainerGet", "QLIBCExecl /usr/kova/bin/kova_smart_test"}},
    {kDisk,
     "import_previous_log",
     {{"type", "log"}},
     {},
     {"QLIBCProcFork", "QLIBCExecl /usr/kova/bin/kova_disk_log_import_from_xml",
      "QLIBCExecl /usr/kova/bin/kovapxmnotify"},
     [](Machine& machine) {
         // The import needs a previous log to read, and this one has a single entry in the XML
         // form that the tool takes.
         machine.WriteFile("/var/log/disk_log.xml",
                           R"(<log><entry time="1" device="/dev/sda" event="UNC"/></log>)");
     }},
    {kDisk, "disk_partition_rescan", {}, {}, {"KOVADiskPartitionRescanAll"}},
};

// For do_adv_test the table needs both the start and the stop, so these two are named, while the
// remaining entries have methods that occur once.
INSTANTIATE_TEST_SUITE_P(Tools, RootSections, ValuesIn(tools), MethodName);

} // namespace
