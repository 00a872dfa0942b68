// KOVA.Core.Storage.Volume: the newer volume interface.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

KOVA_EXPORT APIHandler VolumeList_v1;
KOVA_EXPORT APIHandler VolumeGet_v1;
KOVA_EXPORT APIHandler VolumeCreate_v1;
KOVA_EXPORT APIHandler VolumeCreateOnExistingPoll_v1;
KOVA_EXPORT APIHandler VolumeExpandPoolChild_v1;
KOVA_EXPORT APIHandler VolumeConfSet_v1;

} // namespace KOVA::Core::Storage
