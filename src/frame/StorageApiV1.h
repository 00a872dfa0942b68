// KOVA.Storage.CGI.Storage: the overview, and the settings that concern the machine as a whole.
#pragma once

#include "common/Api.h"

namespace KOVA::Storage::CGI {

KOVA_EXPORT APIHandler StorageLoadInfo_v1;

} // namespace KOVA::Storage::CGI
