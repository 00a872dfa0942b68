// KOVA.Core.Storage.Pool: the newer pool interface.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

KOVA_EXPORT APIHandler PoolList_v1;
KOVA_EXPORT APIHandler PoolCreate_v1;
KOVA_EXPORT APIHandler PoolExpandByAddDisk_v1;
KOVA_EXPORT APIHandler PoolGetProgress_v1;
KOVA_EXPORT APIHandler PoolDelete_v1;

} // namespace KOVA::Core::Storage
