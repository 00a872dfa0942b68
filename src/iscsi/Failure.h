// How the iSCSI code fails, alike for the web methods and the CGI program.
#pragma once

#include "common/Api.h"
#include "common/Log.h"
#include "kova/manager/iSCSIUtil.h"

#include <functional>
#include <stdexcept>

namespace KOVA::QRT::STORAGE_MANAGER {

/// An exception whose text says where it was thrown.
std::runtime_error Failure(const std::string& message, SourceLine at = SourceLine());

/// Runs work of the facade; false when it threw. The exception's text goes to the administrators when a
/// background task was under way, and otherwise under "errinfo" of the answer.
bool Guarded(iSCSIUtil& util, Json::Value& answer, const std::function<void()>& work);

} // namespace KOVA::QRT::STORAGE_MANAGER
