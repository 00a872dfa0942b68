// The configuration records of SSD caches.
#include "core/Gate.h"
#include "sim/flashcache/Caches.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace platform;
using namespace sim;

namespace {

/// The paths and uuids are looked up anew, since a target's device changes when it moves into a pool.
FlashCacheConfig NewRecord(const Machine& machine, const Cache& cache)
{
    // A space that is gone yields an empty string, not null, and strdup runs on both branches, so
    // the result can be handed to free either way.
    const auto copy = [&](const std::string& path, std::string Space::*text) {
        const Space* space = FindSpace(machine, path);
        return strdup(space != nullptr ? (space->*text).c_str() : "");
    };
    // Each string is an allocation of its own that passes to the caller, and
    // KOVAFlashCacheConfigFree releases them one by one. The id comes from the RAID's space while
    // that exists; the one stored in the cache record stands in once the RAID is gone.
    return {
        .cacheUuid = copy(cache.path, &Space::uuid),
        .cachePath = strdup(cache.path.c_str()),
        .targetUuid = copy(cache.target, &Space::uuid),
        .targetPath = copy(cache.target, &Space::path),
        .targetReferencePath = strdup(cache.target.c_str()),
        .mode = cache.mode,
        .skipSeqIO = cache.skipSeqIO,
        .ssdId = FindSpace(machine, cache.path) != nullptr ? copy(cache.path, &Space::id)
                                                           : strdup(cache.ssdId.c_str()),
        .ssdLocations = strdup(cache.locations.c_str()),
        .attached = cache.attached,
        .oldStyle = cache.oldStyle,
        .newStyle = !cache.oldStyle,
        .size = cache.size,
        .version = cache.version,
        .readWrite = IsWriteBack(cache.mode),
    };
}

/// Null unless the RAID is there and the target has no cache yet.
Cache* AddCache(Machine& machine, const FlashCacheConfig& config)
{
    // The RAID is looked up by path but the target by uuid, so a config for a new cache must carry
    // both cachePath and targetUuid.
    const Space* raid = FindSpace(machine, OrEmpty(config.cachePath));
    const Space* target = Find(machine.spaces, &Space::uuid, OrEmpty(config.targetUuid));
    if (raid == nullptr || raid->kind != SPACE_REF_SSD_CACHE || target == nullptr ||
        CacheOf(machine, target->path) != nullptr) {
        return nullptr;
    }
    // The target is stored as ReferenceOrPath because CacheOf compares against that same form; a
    // plain device path here would hide the cache of a space that has a reference path. Growing
    // the vector can move its elements, so pointers to other caches must not be kept across this
    // call.
    return &machine.caches.emplace_back(Cache{.path = raid->path, .target = target->ReferenceOrPath()});
}

} // namespace

// Returns 1 with a record that the caller must free, 0 if no cache matches, and a failure for null
// arguments. On 0 the caller's pointer is left untouched, so the result has to be checked before
// the record is read.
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
    *config = static_cast<FlashCacheConfig*>(std::malloc(sizeof(FlashCacheConfig)));
    **config = NewRecord(*machine, *cache);
    return 1;
}

// Gives the same record under the same ownership as KOVAFlashCacheConfigGet.
int KOVAFlashCacheConfigTmpGet(const FlashCacheConfigQuery* query, FlashCacheConfig** config)
{
    KOVA_GATE(-1, query, config);
    return KOVAFlashCacheConfigGet(query, config);
}

void KOVAFlashCacheConfigFree(FlashCacheConfig* config)
{
    KOVA_GATE_SURE(void, config);
    if (config != nullptr) {
        // Strings that are null are fine here, since free ignores them.
        for (char* text : {config->cacheUuid, config->cachePath, config->targetUuid, config->targetPath,
                           config->targetReferencePath, config->ssdId, config->ssdLocations, config->state}) {
            std::free(text);
        }
        std::free(config);
    }
}

// Updates the cache at cachePath, or adds one if there is none.
int KOVAFlashCacheConfigSet(const FlashCacheConfig* config)
{
    KOVA_GATE(-1, config);
    if (config == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    return Apply([&](Machine& machine) {
        Cache* cache = Find(machine.caches, &Cache::path, OrEmpty(config->cachePath));
        cache = cache != nullptr ? cache : AddCache(machine, *config);
        if (cache == nullptr) {
            return false;
        }
        // From here on a new and an existing cache are treated alike. The path, the target and the
        // attached flag are not taken from the config, so this call can neither move a cache to
        // another target nor stack it.
        cache->mode = config->mode;
        cache->size = config->size;
        cache->skipSeqIO = config->skipSeqIO != 0;
        cache->locations = OrEmpty(config->ssdLocations);
        cache->ssdId = OrEmpty(config->ssdId);
        cache->version = config->version;
        cache->oldStyle = config->oldStyle != 0;
        return true;
    });
}

int KOVAFlashCacheConfigDelete(const FlashCacheConfigQuery* query)
{
    KOVA_GATE(-1, query);
    return Apply([&](Machine& machine) {
        const Cache* cache = query != nullptr ? FindCache(machine, *query) : nullptr;
        // A stacked cache keeps its record, because the lookups of the running layer go through
        // it. KOVAFlashCacheDestroy clears the flag first.
        if (cache == nullptr || cache->attached) {
            return false;
        }
        // The distance from data() is the index: a cache at data() + 2 is erased at begin() + 2.
        // This holds because FindCache returns a pointer into this very vector.
        machine.caches.erase(machine.caches.begin() + (cache - machine.caches.data()));
        return true;
    });
}

int QLIBSpaceCacheInfoSet(const _space_info_* target, const FlashCacheConfig* config)
{
    KOVA_GATE(-1, target, config);
    return Apply([&](Machine& machine) {
        const Space* space = FindSpace(machine, PathOf(target));
        if (space == nullptr || config == nullptr) {
            return false;
        }
        // Keyed by uuid, so the entry is still found after the target's path changes. An earlier
        // entry for the same target is replaced.
        machine.cacheSystem.infos[space->uuid] = OrEmpty(config->cachePath);
        return true;
    });
}

int QLIBSpaceCacheInfoDelete(const _space_info_* target)
{
    KOVA_GATE(-1, target);
    return Apply([&](Machine& machine) {
        const Space* space = FindSpace(machine, PathOf(target));
        // Deleting an entry that does not exist still succeeds; only an unknown target fails.
        if (space != nullptr) {
            machine.cacheSystem.infos.erase(space->uuid);
        }
        return space != nullptr;
    });
}

int QLIBSpaceCacheInfoGet(const _space_info_* target, char* cachePath, int size)
{
    KOVA_GATE(-1, target, cachePath, size);
    const auto machine = Read();
    const Space* space = FindSpace(*machine, PathOf(target));
    if (space == nullptr || cachePath == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const auto found = machine->cacheSystem.infos.find(space->uuid);
    if (found == machine->cacheSystem.infos.end()) {
        return 0;
    }
    // Returns 1 for a copied path, in contrast to the 0 above for a target without an entry. A
    // negative size is treated as an empty buffer.
    return CopyOut(found->second, cachePath, std::max(size, 0)) ? 1 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}
