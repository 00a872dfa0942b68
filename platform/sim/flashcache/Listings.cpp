// SSD caches as the user interface lists them.
#include "core/Gate.h"
#include "kova/manager/Flashcache.h"
#include "sim/manager/Entries.h"

namespace KOVA::QRT::STORAGE_MANAGER {

bool Flashcache::DumpFlashcaches(const Space& scope, Json::Value& out)
{
    KOVA_GATE(false, scope, out);
    const sim::Entries entries;
    for (const sim::Space& space : entries.State().spaces) {
        if (space.kind == SPACE_REF_SSD_CACHE) {
            const sim::Cache* cache = Find(entries.State().caches, &sim::Cache::path, space.path);
            Json::Value& entry = out.append(entries.OfArray(space));
            entry["ssd_path"] = space.path;
            entry["path"] = cache != nullptr ? cache->target : "";
        }
    }
    return true;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
