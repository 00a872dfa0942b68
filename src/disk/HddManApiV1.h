// KOVA.Storage.CGI.HddMan: the health report and the thresholds of the health warnings.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

KOVA_EXPORT APIHandler HddManGet_v1;
KOVA_EXPORT APIHandler HddManSet_v1;
KOVA_EXPORT APIHandler HddManSendHealthReport_v1;

} // namespace KOVA::Core::Storage
