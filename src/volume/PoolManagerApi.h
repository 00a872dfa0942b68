// KOVA.Storage.CGI.Pool: the older pool interface.
#pragma once

#include "common/Api.h"

namespace KOVA::Storage::CGI {

// Cancelling and pausing a scrub are separate entry points here, while
// PoolManager::CancelDataScrubbing serves both through its `pause` argument. The names share the
// one type APIHandler, so a different signature for a single handler cannot be given in its
// declaration here.
KOVA_EXPORT APIHandler PoolCancelDataScrubbing;
KOVA_EXPORT APIHandler PoolPauseDataScrubbing;
KOVA_EXPORT APIHandler PoolCancelCreate;
KOVA_EXPORT APIHandler PoolCreate;
KOVA_EXPORT APIHandler PoolDataScrubbing;
KOVA_EXPORT APIHandler PoolDelete;
KOVA_EXPORT APIHandler PoolEditDesc;
KOVA_EXPORT APIHandler PoolGetSetting;
KOVA_EXPORT APIHandler PoolSetSetting;
KOVA_EXPORT APIHandler PoolEnumResource;
KOVA_EXPORT APIHandler PoolEstimateSize;
KOVA_EXPORT APIHandler PoolExpandByAddDisk;
KOVA_EXPORT APIHandler PoolExpandUnallocated;
KOVA_EXPORT APIHandler PoolExpandUnfinishedVKZ;
KOVA_EXPORT APIHandler PoolMigrate;
KOVA_EXPORT APIHandler PoolRemoveLun;
KOVA_EXPORT APIHandler PoolRepair;
KOVA_EXPORT APIHandler PoolSetDataScrubbingSchedule;

} // namespace KOVA::Storage::CGI
