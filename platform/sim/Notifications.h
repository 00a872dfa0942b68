#pragma once

#include <json/value.h>

namespace sim {

/// Appends an entry to the log of desktop notifications.
bool Notify(const Json::Value& notification);

} // namespace sim
