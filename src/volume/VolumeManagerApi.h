// KOVA.Storage.CGI.Volume: the older volume interface.
#pragma once

#include "common/Api.h"

namespace KOVA::Storage::CGI {

KOVA_EXPORT APIHandler VolumeCreate;

} // namespace KOVA::Storage::CGI
