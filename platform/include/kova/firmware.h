// The firmware of the drives, and the database that tells the S.M.A.R.T. tools about drive models.
#pragma once

#include "kova/core.h"
#include "kova/disk.h"

/// 1 while the drive's firmware is being upgraded, 0 when not, below 0 on failure.
int KOVADriveBundleFWUpgradeIsUpgrading(const char* device);
/// Tells the administrators, once, of each drive that has newer firmware to get. Below 0 on failure.
int KOVADriveBundleFWUpgradeNotificationCheckAndSendAll();

/// Takes the database from the update server, or else from the offline kit that was just unpacked.
/// 1 when it changed, 0 when there was nothing new, below 0 on failure.
int DiskDbUpdate(int fromServer);
/// Seconds since the epoch; 0 when it never was updated. Below 0 on failure.
int DiskDbLastUpdateTimeGet(long* time);
/// 1 when the update server can be reached, 0 when not, below 0 on failure.
int KOVAOnlineDBAndFWCheck();

// What there is to upgrade. A name is what follows "/dev/" in a device.

enum {
    FW_UPGRADE_NONE = 1,
    FW_UPGRADE_OPTIONAL = 2,
    FW_UPGRADE_REQUIRED = 3,
};

/// The number of drives whose firmware can be upgraded; below 0 on failure. Freed with DiskInfoEnumFree.
int KOVADriveBundleDiskEnum(DISK_INFO_LIST** disks);
/// A FW_UPGRADE_ value; -1 on failure.
int KOVADriveBundleFWUpgradeStatusGet(const _tag_disk_info_* disk);
/// The drive's "serial" or "firm". Below 0 on failure.
int KOVADiskCacheGet(const char* name, const char* key, char* value, int size);
/// "sug_firm_upd_ver" is the firmware on offer for the model. Below 0 when there is none.
int KOVADiskGetStrValueCacheFile(const char* model, const char* key, char* value, int size);
/// Below 0 when there is no such drive or the path does not fit.
int KOVADiskDevPathGetByName(const char* name, char* device, int size);

// The upgrade. All of these are below 0 on failure.

/// Plans the upgrade of the drives, a hash of "drive_path" and "ui_json" each, and fetches their firmware.
/// The error record tells why not: QLIBC_ERR_NO_SUCH_PATH when none of them has new firmware, or _LOCKED (an
/// upgrade runs, or is going to start and keeps the plan that it has), _OUT_OF_DATE, _BUSY, _NO_SERVER,
/// _NO_SPACE.
int KOVADriveBundleFWUpgradeConfigGenToFile(int mode, const QLIBDLIST* drives);
/// 1 marks the upgrade as going to start, 0 takes the calling process's mark away. A mark is its process's
/// and goes with it; a child forked while it is set holds it too, until the child takes it away or ends.
/// While any process holds one, the upgrade does not count as finished.
int KOVADriveBundleFWUpgradeStateGoingToStartChange(int goingToStart);
/// The number of devices that the plan has yet to upgrade. Freed with KOVADriveBundleFWUpgradeDrivesFree.
int KOVADriveBundleFWUpgradeDrivesGet(QLIBSZLIST** devices);
void KOVADriveBundleFWUpgradeDrivesFree(QLIBSZLIST* devices);
/// Carries the plan out and returns when it is over. A drive that fails shows in the summaries only.
int KOVADriveBundleFWUpgradeByConfig();
/// Has the plan carried out when the machine shuts down.
int KOVADriveBundleFWUpgradeOnShutdownSet(int enable);
/// 0 while an upgrade runs or is about to, else 1.
int KOVADriveBundleFWUpgradeFinishCheck();

// The summaries, a hash for each drive: of the plan, of the upgrade that the administrators have yet to be
// notified of, and of the one that the interface has yet to show. Below 0 on failure, with
// QLIBC_ERR_NO_SUCH_PATH when there is none. Freed with QLIBCDListFree.

int KOVADriveBundleFWUpgradeConfigInfoGetByCurrent(QLIBDLIST** drives);
int KOVADriveBundleFWUpgradeConfigInfoGetByNotification(QLIBDLIST** drives);
int KOVADriveBundleFWUpgradeConfigInfoGetByAutoLaunch(QLIBDLIST** drives);
/// These two make the plan that summary, or drop the summary. Below 0 on failure.
int KOVADriveBundleFWUpgradeNotificationSet(int pending, int flags);
int KOVADriveBundleFWUpgradeLaunchSummarySet(int pending, int flags);

// Offline kits: firmware for machines that cannot reach the server.

inline constexpr const char* OFFLINE_KIT_FOLDER = "/var/lib/offlinekit/";

enum {
    KIT_DAMAGED = -1,
    KIT_TOO_LARGE = -2,
    KIT_NOT_WRITTEN = -3,
};

/// Replaces the folder with the kit's files, among them a "<model>.tar" for each machine model in lower case.
/// None of those holds anything but plain files for that same folder. 0, or a KIT_ code.
int KOVAFirmSAExtract(const char* kit, const char* folder);
/// The version of the kit that was installed last; 0 before the first.
int KOVADiskPreviousOfflineKitVersionGet();
/// The version of the kit in OFFLINE_KIT_FOLDER; below 0 when it cannot be read.
int KOVADiskUploadOfflineKitVersionGet();
/// Offers the drives the firmware that was unpacked into the folder. Below 0 on failure.
int KOVADriveBundleUpdateFirmwaresFromOfflineKit(const char* folder);
/// Records the kit in OFFLINE_KIT_FOLDER as installed. Below 0 on failure.
int KOVADiskOfflineKitVerUpdate();
