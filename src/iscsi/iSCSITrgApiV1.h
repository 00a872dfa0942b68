// KOVA.Core.Storage.iSCSITargets: what initiators connect to.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

KOVA_EXPORT APIHandler iSCSITrgList_v1;
KOVA_EXPORT APIHandler iSCSITrgDisable_v1;
KOVA_EXPORT APIHandler iSCSITrgEnable_v1;
KOVA_EXPORT APIHandler iSCSITrgCreate_v1;
KOVA_EXPORT APIHandler iSCSITrgUpdate_v1;
KOVA_EXPORT APIHandler iSCSITrgRemove_v1;

} // namespace KOVA::Core::Storage
