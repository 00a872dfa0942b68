// What the cache libraries share.
#pragma once

#include "core/Error.h"
#include "sim/model/Machine.h"

namespace sim {

/// The cache of the space with that device path or reference path, or null.
template <typename M>
auto* CacheOf(M& machine, std::string_view target)
{
    const Space* space = FindSpace(machine, target);
    return space != nullptr ? Find(machine.caches, &Cache::target, space->ReferenceOrPath()) : nullptr;
}

/// The same, only while it is stacked.
template <typename M>
auto* StackedOn(M& machine, std::string_view target)
{
    auto* cache = CacheOf(machine, target);
    return cache != nullptr && cache->attached ? cache : nullptr;
}

template <typename M>
auto* FindCache(M& machine, const FlashCacheConfigQuery& query)
{
    const bool byPath = query.type == FLASHCACHE_QUERY_BY_CACHE_PATH;
    const char* given = byPath ? query.cachePath : query.targetPath;
    const std::string_view path = given != nullptr ? given : "";
    return byPath ? Find(machine.caches, &Cache::path, path) : CacheOf(machine, path);
}

/// Empty for a null record.
inline std::string PathOf(const _space_info_* space)
{
    return space != nullptr ? space->path : "";
}

/// A change with the result of a C call.
inline int Apply(const std::function<bool(Machine&)>& change)
{
    return Change(change) ? 0 : platform::Fail(QLIBC_ERR_UNKNOWN);
}

/// That of the disks below the space; a space that has gone counts as crashed.
_tag_raid_status_ HealthAt(const Machine& machine, const std::string& path);
uint64_t SizeOf(const Machine& machine, const Cache& cache);
std::string LayerPath(const Cache& cache);
/// Removes a cache's RAID and its device node.
void RemoveCacheRaid(Machine& machine, const std::string& path);

} // namespace sim
