// The "offset" and "limit" of the list methods.
#pragma once

#include "kova/webapi.h"

#include <optional>

namespace KOVA {

struct Page {
    int offset;
    int limit; ///< below 0: up to the end

    /// Nothing unless both are there and integers, and the offset is not below 0.
    static std::optional<Page> From(const APIRequest& request);
    /// The page's part of an array; empty when the offset is past its end.
    Json::Value Of(Json::Value items) const;
};

} // namespace KOVA
