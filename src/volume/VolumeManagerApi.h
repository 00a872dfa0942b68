// KOVA.Storage.CGI.Volume: the older volume interface.
#pragma once

#include "common/Api.h"

namespace KOVA::Storage::CGI {

KOVA_EXPORT APIHandler VolumeCancelDataScrubbing;
KOVA_EXPORT APIHandler VolumePauseDataScrubbing;
KOVA_EXPORT APIHandler VolumeCancelDefrag;
KOVA_EXPORT APIHandler VolumeCancelFSScrubbing;
KOVA_EXPORT APIHandler VolumeCancelCreate;
KOVA_EXPORT APIHandler VolumeCreate;
KOVA_EXPORT APIHandler VolumeCreateOnExistingPool;
KOVA_EXPORT APIHandler VolumeDataScrubbing;
KOVA_EXPORT APIHandler VolumeDefrag;
KOVA_EXPORT APIHandler VolumeDelete;
KOVA_EXPORT APIHandler VolumeDeployUnused;
KOVA_EXPORT APIHandler VolumeEnumResource;
KOVA_EXPORT APIHandler VolumeEstimateSize;
KOVA_EXPORT APIHandler VolumeExpandPoolChild;
KOVA_EXPORT APIHandler VolumeExpandUnfinishedVKZ;
KOVA_EXPORT APIHandler VolumeExpandByAddDisk;
KOVA_EXPORT APIHandler VolumeExpandUnallocated;
KOVA_EXPORT APIHandler VolumeConvertVKZToPool;
KOVA_EXPORT APIHandler VolumeFSScrubbing;
KOVA_EXPORT APIHandler VolumeMigrate;
KOVA_EXPORT APIHandler VolumeNextTrimTimeGet;
KOVA_EXPORT APIHandler VolumeRepair;
KOVA_EXPORT APIHandler VolumeSSDTrimSave;
KOVA_EXPORT APIHandler VolumeSSDTrimGet;
KOVA_EXPORT APIHandler VolumeExtentSizeGet;
KOVA_EXPORT APIHandler VolumeExtentSizeSet;
KOVA_EXPORT APIHandler VolumeSetDataScrubbingSchedule;

} // namespace KOVA::Storage::CGI
