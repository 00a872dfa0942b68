// KOVA.Core.Storage.iSCSIUtils: the settings of the iSCSI service as a whole.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

KOVA_EXPORT APIHandler iSCSIUtilLoadPlugin_v1;
KOVA_EXPORT APIHandler iSCSIUtilUpdateISNS_v1;

} // namespace KOVA::Core::Storage
