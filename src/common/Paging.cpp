#include "common/Paging.h"

#include "common/Params.h"

#include <algorithm>

namespace KOVA {

std::optional<Page> Page::From(const APIRequest& request)
{
    const auto offset = IntParam(request, "offset");
    const auto limit = IntParam(request, "limit");
    return offset && limit && *offset >= 0 ? std::optional(Page{*offset, *limit}) : std::nullopt;
}

Json::Value Page::Of(Json::Value items) const
{
    const int64_t count = items.size();
    const int64_t end = limit < 0 ? count : std::min(count, int64_t{offset} + limit);
    Json::Value page(Json::arrayValue);
    for (int index = offset; index < end; ++index) {
        page.append(std::move(items[index]));
    }
    return page;
}

} // namespace KOVA
