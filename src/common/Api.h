// What every handler needs: its form, and the errors that it can answer.
#pragma once

#include "kova/webapi.h"

/// The module is built with hidden visibility; this marks what the host and the system's programs may see.
#define KOVA_EXPORT __attribute__((visibility("default")))

namespace KOVA {

namespace QRT::STORAGE_MANAGER {}
using namespace QRT::STORAGE_MANAGER;

enum class ApiError {
    Internal = 100,
    BadRequest = 101,
    MissingParameter = 114,
    Failed = 117,
};

inline void Refuse(APIResponse* response, ApiError error, Json::Value extra = Json::nullValue)
{
    response->SetError(static_cast<int>(error), std::move(extra));
}

} // namespace KOVA
