// Hot spares: idle disks kept for repairs.
#pragma once

#include <json/value.h>

namespace KOVA::QRT::STORAGE_MANAGER {

class Spare {
public:
    static bool DumpSpares(Json::Value& out);
    static bool GetSpareConf(Json::Value& out);
};

} // namespace KOVA::QRT::STORAGE_MANAGER
