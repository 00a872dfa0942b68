// Reading the parameters that the platform's validators own.
#pragma once

#include "sim/Spaces.h"

#include <json/value.h>

namespace sim {

/// The devices that an array of disk ids or devices names; nothing when one is unknown or named twice.
std::optional<Texts> ReadDevices(const Machine& machine, const Json::Value& ids);
/// A decimal text or a whole number, not below 0.
std::optional<uint64_t> ReadSize(const Json::Value& value);
/// An optional member: `absent` when it is not there, nothing when it cannot be read.
std::optional<uint64_t> ReadSize(const Json::Value& params, const char* key, uint64_t absent);
std::optional<bool> ReadFlag(const Json::Value& params, const char* key, bool absent = false);
/// Null for a device type that is unknown, or that this model does not offer.
const Layout* SupportedLayout(const std::string& deviceType);

} // namespace sim
