// KOVA.Storage.CGI.Spare and KOVA.Storage.CGI.Spare.Conf: the hot spares and their repair policy.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

KOVA_EXPORT APIHandler SpareSet_v1;
KOVA_EXPORT APIHandler SpareConfSet_v1;

} // namespace KOVA::Core::Storage
