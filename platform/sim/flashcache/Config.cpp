// The configuration records of SSD caches.
#include "kova/flashcache.h"

#include "core/Error.h"
#include "core/Gate.h"
#include "sim/model/Machine.h"

#include <cstdlib>
#include <cstring>

using namespace platform;
using namespace sim;

namespace {

const Cache* FindCache(const Machine& machine, const FlashCacheConfigQuery& query)
{
    if (query.type == FLASHCACHE_QUERY_BY_CACHE_PATH) {
        return Find(machine.caches, &Cache::path, OrEmpty(query.cachePath));
    }
    const Space* target = FindSpace(machine, OrEmpty(query.targetPath));
    return target != nullptr ? Find(machine.caches, &Cache::target, target->ReferenceOrPath()) : nullptr;
}

} // namespace

int KOVAFlashCacheConfigGet(const FlashCacheConfigQuery* query, FlashCacheConfig** config)
{
    KOVA_GATE(-1, query, config);
    if (query == nullptr || config == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const auto machine = Read();
    const Cache* cache = FindCache(*machine, *query);
    if (cache == nullptr) {
        return 0;
    }
    *config = static_cast<FlashCacheConfig*>(std::calloc(1, sizeof(FlashCacheConfig)));
    (*config)->cachePath = strdup(cache->path.c_str());
    (*config)->targetReferencePath = strdup(cache->target.c_str());
    (*config)->mode = cache->mode;
    (*config)->attached = cache->attached;
    return 1;
}

void KOVAFlashCacheConfigFree(FlashCacheConfig* config)
{
    KOVA_GATE_SURE(void, config);
    if (config != nullptr) {
        for (char* text : {config->cacheUuid, config->cachePath, config->targetUuid, config->targetPath,
                           config->targetReferencePath, config->ssdId, config->ssdLocations, config->state}) {
            std::free(text);
        }
        std::free(config);
    }
}
