// All that the health page shows of one drive.
#pragma once

#include <json/value.h>

namespace KOVA::Core::Storage {

/// Fills `health` with "overview", "smartInfo", "count" and "history". On failure `extra` may name a text.
bool HealthInfoGet(const std::string& device, Json::Value& health, Json::Value& extra);

} // namespace KOVA::Core::Storage
