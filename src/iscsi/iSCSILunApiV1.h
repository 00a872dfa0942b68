// KOVA.Core.Storage.iSCSILUN: LUNs, their snapshots, and the spaces of block LUNs.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

KOVA_EXPORT APIHandler iSCSILunList_v1;
KOVA_EXPORT APIHandler iSCSILunCreate_v1;
KOVA_EXPORT APIHandler iSCSILunClone_v1;
KOVA_EXPORT APIHandler iSCSILunUpdate_v1;
KOVA_EXPORT APIHandler iSCSILunRemove_v1;

// Snapshots and backups
KOVA_EXPORT APIHandler iSCSILunSnapshot_v1;
KOVA_EXPORT APIHandler iSCSILunLoadSnapshot_v1;
KOVA_EXPORT APIHandler iSCSILunSetSchedSnapshot_v1;
KOVA_EXPORT APIHandler iSCSILunLoadSchedSnapshot_v1;
KOVA_EXPORT APIHandler iSCSILunLoadLunBackupTask_v1;

// The spaces of block LUNs
KOVA_EXPORT APIHandler iSCSILunCreateBlockLun_v1;
KOVA_EXPORT APIHandler iSCSILunCreateBlockLunOnPool_v1;
KOVA_EXPORT APIHandler iSCSILunDeplyUnused_v1;
KOVA_EXPORT APIHandler iSCSILunCancelCreation_v1;
KOVA_EXPORT APIHandler iSCSILunRepair_v1;
KOVA_EXPORT APIHandler iSCSILunExpandByDisk_v1;
KOVA_EXPORT APIHandler iSCSILunExpandByUnallocated_v1;
KOVA_EXPORT APIHandler iSCSILunMigrate_v1;
KOVA_EXPORT APIHandler iSCSILunDataScrubbing_v1;
KOVA_EXPORT APIHandler iSCSILunCancelDataScrubbing_v1;
KOVA_EXPORT APIHandler iSCSILunPauseDataScrubbing_v1;
KOVA_EXPORT APIHandler iSCSILunEstimateSize_v1;

} // namespace KOVA::Core::Storage
