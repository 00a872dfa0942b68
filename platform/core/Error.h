#pragma once

#include "kova/core.h"

namespace platform {

/// Sets the library's error record and returns -1, for `return Fail(code);`.
int Fail(int code, const char* file = __builtin_FILE(), int line = __builtin_LINE());

} // namespace platform
