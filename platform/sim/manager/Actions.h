#pragma once

#include "kova/manager/ActionLog.h"

namespace KOVA::QRT::STORAGE_MANAGER {

/// Appends an entry to the action log. The action is named after the member of ActionLog that writes it.
void WriteAction(const char* action, const LOG_PARAMETER& log, const std::string& target);

} // namespace KOVA::QRT::STORAGE_MANAGER
