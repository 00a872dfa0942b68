// The marks with which a user suppresses or disables a drive's health warnings.
#pragma once

#include "kova/smart.h"

#include <json/value.h>
#include <optional>
#include <string_view>

namespace KOVA::Core::Storage {

std::optional<SMART_ACTION> ActionNamed(std::string_view name);
std::optional<SMART_WARNING> WarningNamed(std::string_view name);

/// Brings the cached status that the warning is a part of up to date. The device is one that DiskName
/// accepts.
bool RefreshWarning(const std::string& device, SMART_WARNING warning);
/// The array of the marks that are in force; those that could be read.
Json::Value WarningMarks(const std::string& device);

} // namespace KOVA::Core::Storage
