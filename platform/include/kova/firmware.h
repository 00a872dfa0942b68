// The firmware of the drives, and the database that tells the S.M.A.R.T. tools about drive models.
#pragma once

/// 1 while the drive's firmware is being upgraded, 0 when not, below 0 on failure.
int KOVADriveBundleFWUpgradeIsUpgrading(const char* device);
/// Tells the administrators, once, of each drive that has newer firmware to get. Below 0 on failure.
int KOVADriveBundleFWUpgradeNotificationCheckAndSendAll();

/// Takes the database from the update server, or else from the offline kit that was just unpacked.
/// 1 when it changed, 0 when there was nothing new, below 0 on failure.
int DiskDbUpdate(int fromServer);
/// Seconds since the epoch; 0 when it never was updated. Below 0 on failure.
int DiskDbLastUpdateTimeGet(long* time);
