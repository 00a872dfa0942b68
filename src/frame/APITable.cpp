// The method table: the whole binding between the host and the module.
#include "disk/DiskApiV1.h"
#include "disk/DiskTestApiV1.h"
#include "disk/FirmwareApiV1.h"
#include "disk/HddManApiV1.h"
#include "disk/SmartApiV1.h"
#include "disk/SmartSchedulerApiV1.h"
#include "flashcache/FlashcacheApiV1.h"
#include "frame/CheckApiV1.h"
#include "frame/SpareApiV1.h"
#include "frame/StorageApiV1.h"
#include "iscsi/iSCSILunApiV1.h"
#include "iscsi/iSCSITrgApiV1.h"
#include "iscsi/iSCSIUtilApiV1.h"
#include "volume/PoolApiV1.h"
#include "volume/PoolManagerApi.h"
#include "volume/VolumeApiV1.h"
#include "volume/VolumeManagerApi.h"

using namespace KOVA::Core::Storage;
using namespace KOVA::Storage::CGI;

extern "C" {

// Ties each pair of interface name and method name to the function that serves it, and offers the
// result under two names with C linkage: the array and a function that returns it. The compiler
// checks that a handler exists and fits the row, while the names are plain text that nothing here
// verifies. The table is constant, and an empty row closes it. This declaration must come before
// the definition: a const object at namespace scope is otherwise private to its file, and code
// outside could not link to it by name.
KOVA_EXPORT extern const KOVA::APITableRow gTable[];

// Interface and method together tell the rows apart, and no pair stands here twice: "create" leads
// to VolumeCreate_v1 for "KOVA.Core.Storage.Volume" but to VolumeCreate for
// "KOVA.Storage.CGI.Volume". A handler's name does not follow from the method's, as
// "get_performance_test_log" leads to DiskPerfLogList_v1, so look it up here. The unqualified
// handler names are found through the two using directives, and a new one must be declared in an
// included header. New rows go above the empty one, since a reader that stops there would not see
// rows below it.
const KOVA::APITableRow gTable[] = {
    // Volumes, the newer interface
    {"KOVA.Core.Storage.Volume", 1, "list", VolumeList_v1},
    {"KOVA.Core.Storage.Volume", 1, "get", VolumeGet_v1},
    {"KOVA.Core.Storage.Volume", 1, "create", VolumeCreate_v1},
    {"KOVA.Core.Storage.Volume", 1, "create_on_pool", VolumeCreateOnExistingPoll_v1},
    {"KOVA.Core.Storage.Volume", 1, "expand_pool_child", VolumeExpandPoolChild_v1},
    {"KOVA.Core.Storage.Volume", 1, "conf_set", VolumeConfSet_v1},

    // Pools, the newer interface
    {"KOVA.Core.Storage.Pool", 1, "list", PoolList_v1},
    {"KOVA.Core.Storage.Pool", 1, "create", PoolCreate_v1},
    {"KOVA.Core.Storage.Pool", 1, "expand_by_add_disk", PoolExpandByAddDisk_v1},
    {"KOVA.Core.Storage.Pool", 1, "get_progress", PoolGetProgress_v1},
    {"KOVA.Core.Storage.Pool", 1, "delete", PoolDelete_v1},

    // Disks
    {"KOVA.Core.Storage.Disk", 1, "list", DiskList_v1},
    {"KOVA.Core.Storage.Disk", 1, "get_smart_info", DiskGetSmartInfo_v1},
    {"KOVA.Core.Storage.Disk", 1, "do_smart_test", DiskDoSmartTest_v1},
    {"KOVA.Core.Storage.Disk", 1, "get_smart_test_log", DiskGetSmartTestLog_v1},
    {"KOVA.Core.Storage.Disk", 1, "do_performance_test", DiskDoPerformanceTest_v1},
    {"KOVA.Core.Storage.Disk", 1, "stop_performance_test", DiskStopPerformanceTest_v1},
    {"KOVA.Core.Storage.Disk", 1, "get_performance_test_status", DiskGetPerformanceTestStatus_v1},
    {"KOVA.Core.Storage.Disk", 1, "get_performance_test_log", DiskPerfLogList_v1},
    {"KOVA.Core.Storage.Disk", 1, "get_performance_test_info", DiskGetPerformanceTestInfo_v1},
    {"KOVA.Core.Storage.Disk", 1, "do_adv_test", DiskDoAdvTest_v1},
    {"KOVA.Core.Storage.Disk", 1, "get_adv_test_log", DiskGetAdvTestLog_v1},
    {"KOVA.Core.Storage.Disk", 1, "export_test_log", DiskExportTestLog_v1},
    {"KOVA.Core.Storage.Disk", 1, "get_kovablock", DiskGetKovablock_v1},
    {"KOVA.Core.Storage.Disk", 1, "get_disk_log", DiskGetDiskLog_v1},
    {"KOVA.Core.Storage.Disk", 1, "export_disk_log", DiskExportDiskLog_v1},
    {"KOVA.Core.Storage.Disk", 1, "get_disk_led_status", DiskLedStatusGet_v1},
    {"KOVA.Core.Storage.Disk", 1, "set_disk_led_status", DiskLedStatusSet_v1},
    {"KOVA.Core.Storage.Disk", 1, "test_deactivate_disk", DiskDeactivationTest_v1},
    {"KOVA.Core.Storage.Disk", 1, "deactivate_disk", DiskDeactivate_v1},
    {"KOVA.Core.Storage.Disk", 1, "disk_config_get", DiskConfigGet_v1},
    {"KOVA.Core.Storage.Disk", 1, "disk_config_set", DiskConfigSet_v1},
    {"KOVA.Core.Storage.Disk", 1, "import_previous_log", DiskPreviousLogImport_v1},
    {"KOVA.Core.Storage.Disk", 1, "disk_test_log_get", DiskTestLogGet_v1},
    {"KOVA.Core.Storage.Disk", 1, "get_disk_log_importing_progress", DiskLogImportingProgressGet_v1},
    {"KOVA.Core.Storage.Disk", 1, "disk_partition_rescan", DiskPartRescan_v1},
    {"KOVA.Core.Storage.Disk", 1, "get_offlinekit_ver", DiskOfflineKitVerGet_v1},
    {"KOVA.Core.Storage.Disk", 1, "upload_offlinekit", DiskOfflineKitUpgrade_v1},

    // Drive firmware
    {"KOVA.Core.Storage.Disk.FWUpgrade", 1, "list_drive", DiskFWUpgradeListDrive_v1},
    {"KOVA.Core.Storage.Disk.FWUpgrade", 1, "prepare", DiskFWUpgradePrepare_v1},
    {"KOVA.Core.Storage.Disk.FWUpgrade", 1, "start_upgrade", DiskFWUpgradeStartUpgrade_v1},
    {"KOVA.Core.Storage.Disk.FWUpgrade", 1, "defer_upgrade", DiskFWUpgradeDeferUpgrade_v1},
    {"KOVA.Core.Storage.Disk.FWUpgrade", 1, "poll", DiskFWUpgradePoll_v1},
    {"KOVA.Core.Storage.Disk.FWUpgrade", 1, "get_summary", DiskFWUpgradeSummaryGet_v1},
    {"KOVA.Core.Storage.Disk.FWUpgrade", 1, "cancel_send_notification",
     DiskFWUpgradeCancelSendNotification_v1},
    {"KOVA.Core.Storage.Disk.FWUpgrade", 1, "cancel_auto_launch", DiskFWUpgradeCancelAutoLaunch_v1},
    {"KOVA.Core.Storage.Disk.FWUpgrade", 1, "send_notification", DiskFWUpgradeSendNotification},

    // iSCSI
    {"KOVA.Core.Storage.iSCSILUN", 1, "list", iSCSILunList_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "create", iSCSILunCreate_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "remove", iSCSILunRemove_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "create_block_lun", iSCSILunCreateBlockLun_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "create_block_lun_on_pool", iSCSILunCreateBlockLunOnPool_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "repair", iSCSILunRepair_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "update", iSCSILunUpdate_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "snapshot", iSCSILunSnapshot_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "load_snapshot", iSCSILunLoadSnapshot_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "clone", iSCSILunClone_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "load_lunbackup_tasks", iSCSILunLoadLunBackupTask_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "load_sched_snapshot", iSCSILunLoadSchedSnapshot_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "set_sched_snapshot", iSCSILunSetSchedSnapshot_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "data_scrubbing", iSCSILunDataScrubbing_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "expand_by_add_disk", iSCSILunExpandByDisk_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "expand_unallocated", iSCSILunExpandByUnallocated_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "migrate", iSCSILunMigrate_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "cancel_data_scrubbing", iSCSILunCancelDataScrubbing_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "pause_data_scrubbing", iSCSILunPauseDataScrubbing_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "estimate_size", iSCSILunEstimateSize_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "cancel_iscsilun_create", iSCSILunCancelCreation_v1},
    {"KOVA.Core.Storage.iSCSILUN", 1, "deploy_unused", iSCSILunDeplyUnused_v1},
    {"KOVA.Core.Storage.iSCSITargets", 1, "list", iSCSITrgList_v1},
    {"KOVA.Core.Storage.iSCSITargets", 1, "disable", iSCSITrgDisable_v1},
    {"KOVA.Core.Storage.iSCSITargets", 1, "enable", iSCSITrgEnable_v1},
    {"KOVA.Core.Storage.iSCSITargets", 1, "create", iSCSITrgCreate_v1},
    {"KOVA.Core.Storage.iSCSITargets", 1, "update", iSCSITrgUpdate_v1},
    {"KOVA.Core.Storage.iSCSITargets", 1, "remove", iSCSITrgRemove_v1},
    {"KOVA.Core.Storage.iSCSIUtils", 1, "load_plugin", iSCSIUtilLoadPlugin_v1},
    {"KOVA.Core.Storage.iSCSIUtils", 1, "update_isns", iSCSIUtilUpdateISNS_v1},

    // Hot spares and start-up checks
    {"KOVA.Storage.CGI.Spare", 1, "set", SpareSet_v1},
    {"KOVA.Storage.CGI.Spare.Conf", 1, "set", SpareConfSet_v1},
    {"KOVA.Storage.CGI.Check", 1, "do_disk_scan", CheckDoDiskScan_v1},
    {"KOVA.Storage.CGI.Check", 1, "remove_ask_for_remap_scan", CheckRemoveAskForRemapScan_v1},
    {"KOVA.Storage.CGI.Check", 1, "remove_ask_for_raid_force_scan", CheckRemoveAskForRaidForceScan_v1},
    {"KOVA.Storage.CGI.Check", 1, "remove_ask_for_wcache_lost_data_scrubbing",
     CheckRemoveAskForWCacheLostDataScrubbing_v1},
    {"KOVA.Storage.CGI.Check", 1, "remove_ask_for_fsck_scan", CheckRemoveAskForFsckScan_v1},
    {"KOVA.Storage.CGI.Check", 1, "remove_ask_for_fsck", CheckRemoveAskForFsck_v1},
    {"KOVA.Storage.CGI.Check", 1, "is_data_scrubbing", CheckIsDataScrubbing_v1},
    {"KOVA.Storage.CGI.Check", 1, "do_data_scrubbing", CheckDoDataScrubbing_v1},
    {"KOVA.Storage.CGI.Check", 1, "ignore_data_scrubbing", CheckIgnoreDataScrubbing_v1},
    {"KOVA.Storage.CGI.Check", 1, "is_building", CheckIsBuilding_v1},
    {"KOVA.Storage.CGI.Check", 1, "reboot_after_rebuild", CheckRebootAfterRebuild_v1},
    {"KOVA.Storage.CGI.Check", 1, "should_ask_for_fsck_scan", CheckShouldAskForFsckScan_v1},
    {"KOVA.Storage.CGI.Check", 1, "ignore_ebox_reassemble_notification",
     CheckIgnoreEboxReassembleNotification_v1},

    // The machine's storage as a whole
    {"KOVA.Storage.CGI.Storage", 1, "load_info", StorageLoadInfo_v1},
    {"KOVA.Storage.CGI.Storage", 1, "load_system_raid", StorageLoadSystemRaid_v1},
    {"KOVA.Storage.CGI.Storage", 1, "login_check", StorageLoginCheck_v1},
    {"KOVA.Storage.CGI.Storage", 1, "repair_sys_partition", StorageRepairSysPartition_v1},
    {"KOVA.Storage.CGI.Storage", 1, "repair_system_partition", StorageRepairSystemPartition_v1},
    {"KOVA.Storage.CGI.Storage", 1, "set_system_raid", StorageSetSystemRaid_v1},
    {"KOVA.Storage.CGI.Storage", 1, "set_schedule_plan", StorageSetSchedulePlan_v1},
    {"KOVA.Storage.CGI.Storage", 1, "get_schedule_plan", StorageGetSchedulePlan_v1},
    {"KOVA.Storage.CGI.Storage", 1, "set_resync_speed", StorageSetResyncSpeed_v1},
    {"KOVA.Storage.CGI.Storage", 1, "get_resync_speed", StorageGetResyncSpeed_v1},
    {"KOVA.Storage.CGI.Storage", 1, "set_data_scrubbing_schedule", StorageSetDataScrubbingSchedule_v1},
    {"KOVA.Storage.CGI.Storage", 1, "set_data_scrubbing_schedule_status",
     StorageSetDataScrubbingScheduleStatus_v1},
    {"KOVA.Storage.CGI.Storage", 1, "reload_raid_config", StorageReloadRaidConfig_v1},

    // Volumes
    {"KOVA.Storage.CGI.Volume", 1, "cancel_data_scrubbing", VolumeCancelDataScrubbing},
    {"KOVA.Storage.CGI.Volume", 1, "pause_data_scrubbing", VolumePauseDataScrubbing},
    {"KOVA.Storage.CGI.Volume", 1, "cancel_defrag", VolumeCancelDefrag},
    {"KOVA.Storage.CGI.Volume", 1, "cancel_fs_scrubbing", VolumeCancelFSScrubbing},
    {"KOVA.Storage.CGI.Volume", 1, "cancel_create", VolumeCancelCreate},
    {"KOVA.Storage.CGI.Volume", 1, "create", VolumeCreate},
    {"KOVA.Storage.CGI.Volume", 1, "create_on_existing_pool", VolumeCreateOnExistingPool},
    {"KOVA.Storage.CGI.Volume", 1, "data_scrubbing", VolumeDataScrubbing},
    {"KOVA.Storage.CGI.Volume", 1, "defrag", VolumeDefrag},
    {"KOVA.Storage.CGI.Volume", 1, "delete", VolumeDelete},
    {"KOVA.Storage.CGI.Volume", 1, "deploy_unused", VolumeDeployUnused},
    {"KOVA.Storage.CGI.Volume", 1, "enum_resource", VolumeEnumResource},
    {"KOVA.Storage.CGI.Volume", 1, "estimate_size", VolumeEstimateSize},
    {"KOVA.Storage.CGI.Volume", 1, "expand_pool_child", VolumeExpandPoolChild},
    {"KOVA.Storage.CGI.Volume", 1, "expand_unfinished_vkz", VolumeExpandUnfinishedVKZ},
    {"KOVA.Storage.CGI.Volume", 1, "expand_by_add_disk", VolumeExpandByAddDisk},
    {"KOVA.Storage.CGI.Volume", 1, "expand_unallocated", VolumeExpandUnallocated},
    {"KOVA.Storage.CGI.Volume", 1, "convert_vkz_to_pool", VolumeConvertVKZToPool},
    {"KOVA.Storage.CGI.Volume", 1, "fs_scrubbing", VolumeFSScrubbing},
    {"KOVA.Storage.CGI.Volume", 1, "migrate", VolumeMigrate},
    {"KOVA.Storage.CGI.Volume", 1, "next_trim_time_get", VolumeNextTrimTimeGet},
    {"KOVA.Storage.CGI.Volume", 1, "repair", VolumeRepair},
    {"KOVA.Storage.CGI.Volume", 1, "ssd_trim_save", VolumeSSDTrimSave},
    {"KOVA.Storage.CGI.Volume", 1, "ssd_trim_get", VolumeSSDTrimGet},
    {"KOVA.Storage.CGI.Volume", 1, "vol_extent_size_get", VolumeExtentSizeGet},
    {"KOVA.Storage.CGI.Volume", 1, "vol_extent_size_set", VolumeExtentSizeSet},
    {"KOVA.Storage.CGI.Volume", 1, "set_data_scrubbing_schedule", VolumeSetDataScrubbingSchedule},

    // Pools
    {"KOVA.Storage.CGI.Pool", 1, "cancel_data_scrubbing", PoolCancelDataScrubbing},
    {"KOVA.Storage.CGI.Pool", 1, "pause_data_scrubbing", PoolPauseDataScrubbing},
    {"KOVA.Storage.CGI.Pool", 1, "cancel_create", PoolCancelCreate},
    {"KOVA.Storage.CGI.Pool", 1, "create", PoolCreate},
    {"KOVA.Storage.CGI.Pool", 1, "data_scrubbing", PoolDataScrubbing},
    {"KOVA.Storage.CGI.Pool", 1, "delete", PoolDelete},
    {"KOVA.Storage.CGI.Pool", 1, "edit_desc", PoolEditDesc},
    {"KOVA.Storage.CGI.Pool", 1, "get_setting", PoolGetSetting},
    {"KOVA.Storage.CGI.Pool", 1, "set_setting", PoolSetSetting},
    {"KOVA.Storage.CGI.Pool", 1, "enum_resource", PoolEnumResource},
    {"KOVA.Storage.CGI.Pool", 1, "estimate_size", PoolEstimateSize},
    {"KOVA.Storage.CGI.Pool", 1, "expand_by_add_disk", PoolExpandByAddDisk},
    {"KOVA.Storage.CGI.Pool", 1, "expand_unallocated", PoolExpandUnallocated},
    {"KOVA.Storage.CGI.Pool", 1, "expand_unfinished_vkz", PoolExpandUnfinishedVKZ},
    {"KOVA.Storage.CGI.Pool", 1, "migrate", PoolMigrate},
    {"KOVA.Storage.CGI.Pool", 1, "remove_lun", PoolRemoveLun},
    {"KOVA.Storage.CGI.Pool", 1, "repair", PoolRepair},
    {"KOVA.Storage.CGI.Pool", 1, "set_data_scrubbing_schedule", PoolSetDataScrubbingSchedule},

    // SSD caches
    {"KOVA.Storage.CGI.Flashcache", 1, "check_system_raid", FlashcacheCheckSystemRaid},
    {"KOVA.Storage.CGI.Flashcache", 1, "configure", FlashcacheConfigure},
    {"KOVA.Storage.CGI.Flashcache", 1, "create", FlashcacheCreate},
    {"KOVA.Storage.CGI.Flashcache", 1, "estimate_mem_size", FlashcacheEstimateMemSize},
    {"KOVA.Storage.CGI.Flashcache", 1, "estimate_repair", FlashcacheEstimateRepair},
    {"KOVA.Storage.CGI.Flashcache", 1, "load_history_data", FlashcacheLoadHistoryData},
    {"KOVA.Storage.CGI.Flashcache", 1, "remove", FlashcacheRemove},
    {"KOVA.Storage.CGI.Flashcache", 1, "remove_cancel", FlashcacheRemoveCancel},
    {"KOVA.Storage.CGI.Flashcache", 1, "repair", FlashcacheRepair},
    {"KOVA.Storage.CGI.Flashcache", 1, "statistics", FlashcacheStatistics},
    {"KOVA.Storage.CGI.Flashcache", 1, "statistics_check", FlashcacheStatisticsCheck},

    // Drive health
    {"KOVA.Storage.CGI.HddMan", 1, "get", HddManGet_v1},
    {"KOVA.Storage.CGI.HddMan", 1, "set", HddManSet_v1},
    {"KOVA.Storage.CGI.HddMan", 1, "send_health_report", HddManSendHealthReport_v1},
    {"KOVA.Storage.CGI.Smart", 1, "get", SmartGet_v1},
    {"KOVA.Storage.CGI.Smart", 1, "get_health_info", SmartGetHealthInfo_v1},
    {"KOVA.Storage.CGI.Smart", 1, "get_smart_info", SmartGetSmartInfo_v1},
    {"KOVA.Storage.CGI.Smart", 1, "get_smart_test_log", SmartGetSmartTestLog_v1},
    {"KOVA.Storage.CGI.Smart", 1, "do_smart_test", SmartDoSmartTest_v1},
    {"KOVA.Storage.CGI.Smart", 1, "secure_erase", SmartSecureErase_v1},
    {"KOVA.Storage.CGI.Smart", 1, "list", SmartList_v1},
    {"KOVA.Storage.CGI.Smart", 1, "update_smartctl_db", SmartUpdateSmartctlDb_v1},
    {"KOVA.Storage.CGI.Smart", 1, "smart_warning_set", SmartInfoWarningSet_v1},
    {"KOVA.Storage.CGI.Smart", 1, "smart_warning_get", SmartInfoWarningGet_v1},
    {"KOVA.Storage.CGI.Smart.Scheduler", 1, "get", SmartSchedulerGet_v1},
    {"KOVA.Storage.CGI.Smart.Scheduler", 1, "set", SmartSchedulerSet_v1},
    {"KOVA.Storage.CGI.Smart.Scheduler", 1, "list", SmartSchedulerList_v1},
    {"KOVA.Storage.CGI.Smart.Scheduler", 1, "delete", SmartSchedulerDelete_v1},
    {"KOVA.Storage.CGI.Smart.Scheduler", 1, "run", SmartSchedulerRun_v1},
    {"KOVA.Storage.CGI.Smart.Scheduler", 1, "change_state", SmartSchedulerChangeState_v1},

    {},
};

// C linkage keeps the function's name plain, so it can be looked up by that name in the loaded
// module. The table has static storage: the pointer holds as long as the module stays loaded, and
// the caller must neither free it nor write through it.
KOVA_EXPORT const KOVA::APITableRow* GetAPITable()
{
    // The array becomes a pointer to its first row here and its length is lost, so a caller has to
    // walk the rows until it meets the empty one.
    return gTable;
}

} // extern "C"
