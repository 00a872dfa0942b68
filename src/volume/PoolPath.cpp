#include "volume/PoolPath.h"

#include "common/Records.h"

namespace KOVA::Storage::CGI {

void GetPoolPathByID(const std::string& id, std::string& path)
{
    // An empty id would be no filter at all, and so find the first pool.
    const _space_meta_filter_ filter{.id = id.c_str()};
    SpaceMeta meta;
    path = !id.empty() && KOVASpaceMetaEnum(&filter, meta.Out()) > 0 && meta ? meta->path : "";
}

} // namespace KOVA::Storage::CGI
