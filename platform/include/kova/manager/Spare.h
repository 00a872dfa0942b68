// Hot spares: idle disks kept for repairs.
#pragma once

#include "kova/core.h"

#include <json/value.h>

namespace KOVA::QRT::STORAGE_MANAGER {

class Spare {
public:
    static bool DumpSpares(Json::Value& out);
    /// Makes these devices, and no others, the spares. Refuses a disk that a space or a job uses.
    static bool SetSpares(const QLIBSZLIST* disks);
    static bool GetSpareConf(Json::Value& out);
    static bool SetSpareConf(bool crossRepair, const Json::Value& disableRepair);
};

} // namespace KOVA::QRT::STORAGE_MANAGER
