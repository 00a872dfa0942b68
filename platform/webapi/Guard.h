#pragma once

#include "kova/webapi.h"

namespace platform {

/// Runs code of the module that is to answer through `response`. One that throws or stays silent has a bug:
/// that is logged under `name`, and the answer is 100 with the reason under "host". The names that the
/// platform gave out meanwhile go once it has answered, but the processes that it forked keep theirs.
void EnsureAnswer(const std::string& name, KOVA::APIResponse& response, const std::function<void()>& handler);

} // namespace platform
