// What the drives report through S.M.A.R.T., in the shapes that the answers have.
#pragma once

#include "kova/conf.h"

#include <json/value.h>

namespace KOVA::Core::Storage {

/// An entry for each disk of the machine and of its expansion units; none when they cannot be listed.
Json::Value InternalDiskInfo(const KovaConf& conf);
/// Appends an entry for each eSATA disk to "hddinfo".
bool ESataDiskInfoAppend(const KovaConf& conf, Json::Value& answer);
/// Sets "quick_last" and "extend_last"; empty for a test that the tool has never run.
void SmartLastTestTimeGet(Json::Value& out, const std::string& device);
/// Makes `out` the array of the drive's attributes. A failure is the caller's to log.
bool SmartAttributesGet(const std::string& device, Json::Value& out);
/// The last results and the progress of the self-tests of a device that DiskName accepts.
bool SelfTestInfoGet(const std::string& device, Json::Value& entry);
/// Sets "db_last_update_time".
bool DatabaseUpdateTimeGet(Json::Value& out);

} // namespace KOVA::Core::Storage
