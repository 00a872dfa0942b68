// Stacking a cache on its target, repairing it there, and taking it away.
#include "core/Gate.h"
#include "kova/vspace.h"
#include "sim/Jobs.h"
#include "sim/Spaces.h"
#include "sim/flashcache/Caches.h"

using namespace platform;
using namespace sim;

namespace {

// Seconds of machine time.
constexpr int kRebuildTime = 7;
constexpr int kRemoveTime = 2;

// Turns the result of CopyOut into that of a C call; a negative size counts as 0.
int Tell(const std::string& path, char* buffer, int size)
{
    return CopyOut(path, buffer, std::max(size, 0)) ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

} // namespace

// Keeps what follows the last slash: "/dev/md3" gives "/dev/mapper/cache_md3". Without a slash,
// rfind returns npos, npos + 1 wraps to 0 and the whole path is used.
std::string sim::LayerPath(const Cache& cache)
{
    return "/dev/mapper/cache_" + cache.path.substr(cache.path.rfind('/') + 1);
}

// The layers are a set of bits, so a space can report both at once, and 0 means that nothing is
// stacked on it.
int KOVAVSpaceLayerNumGet(const _space_info_* space, int* layers)
{
    KOVA_GATE(-1, space, layers);
    const auto machine = Read();
    const Space* found = FindSpace(*machine, PathOf(space));
    if (found == nullptr || layers == nullptr) {
        return Fail(QLIBC_ERR_NOT_FOUND);
    }
    *layers = (StackedOn(*machine, found->path) != nullptr ? VSPACE_LAYER_CACHE : 0) |
              (Contains(machine->cacheSystem.tarvix, found->reference) ? VSPACE_LAYER_TARVIX : 0);
    return 0;
}

// Answers for the cache layer alone and reads just the first path, which names the target. Other
// layers end in QLIBC_ERR_NOT_FOUND.
int KOVAVSpaceLayerPathGet(_vspace_layer_ layer, const char* const* paths, char* layerPath, int size)
{
    KOVA_GATE(-1, layer, paths, layerPath, size);
    const auto machine = Read();
    const Cache* cache =
        layer == VSPACE_LAYER_CACHE && paths != nullptr ? StackedOn(*machine, OrEmpty(paths[0])) : nullptr;
    return cache != nullptr ? Tell(LayerPath(*cache), layerPath, size) : Fail(QLIBC_ERR_NOT_FOUND);
}

int QLIBVSpaceUnderDevPathGet(const _space_info_* space, _vspace_layer_ layer, char* device, int size)
{
    KOVA_GATE(-1, space, layer, device, size);
    return space != nullptr ? Tell(space->path, device, size) : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

// Stacks a cache whose record already exists, as KOVAFlashCacheConfigSet leaves it; from the
// request's config it uses the cache path alone.
int KOVAVSpaceWrapperCreate(const _vspace_create_request_* request, char* device, int size)
{
    KOVA_GATE(-1, request, device, size);
    if (request == nullptr || request->config == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    return Apply([&](Machine& machine) {
        Cache* cache = CacheOf(machine, PathOf(request->target));
        const Space* raid = FindSpace(machine, OrEmpty(request->config->cachePath));
        // The cache recorded for the target must be the one on the requested RAID, and it must fit
        // there. A size of 0 passes, since SizeOf reads it as the whole RAID.
        if (cache == nullptr || raid == nullptr || cache->path != raid->path || cache->attached ||
            cache->size > raid->size) {
            return false;
        }
        cache->attached = true;
        return Tell(LayerPath(*cache), device, size) == 0;
    });
}

int KOVAVSpaceWrapperDelete(const _vspace_delete_request_* request, char* device, int size)
{
    KOVA_GATE(-1, request, device, size);
    if (request == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    // The time passes before the state changes, so others still see the cache as stacked while the
    // removal runs.
    Work(BUILD_STEP_REMOVE, kRemoveTime);
    return Apply([&](Machine& machine) {
        const Cache* cache = StackedOn(machine, PathOf(request->target));
        // The caller gets the target's own path back, because no layer lies above it any more.
        if (cache == nullptr || Tell(PathOf(request->target), device, size) < 0) {
            return false;
        }
        // The path is passed by reference out of the cache's record, so the record may be erased
        // only after this.
        RemoveCacheRaid(machine, cache->path);
        machine.caches.erase(machine.caches.begin() + (cache - machine.caches.data()));
        return true;
    });
}

int KOVAVSpaceWrapperRepairFCache(const _vspace_repair_request_* request, char* device, int size)
{
    KOVA_GATE(-1, request, device, size);
    if (request == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    // Runs twice: first on a copy of the state to learn whether the repair can work at all, then
    // on the real one. It must therefore touch nothing but the machine it is given and the output
    // buffer.
    const auto repair = [&](Machine& machine) {
        Cache* cache = StackedOn(machine, PathOf(request->target));
        Space* raid = cache != nullptr ? FindSpace(machine, cache->path) : nullptr;
        if (raid == nullptr || !ReplaceLostDisks(machine, *raid, Items(request->disks))) {
            return false;
        }
        cache->sysctls.erase(std::to_string(FLASHCACHE_SYSCTL_SYNCING)); // it follows the RAID again
        return Tell(LayerPath(*cache), device, size) == 0;
    };
    // The RAID stays degraded until its new members hold their data.
    Machine trial = *Read();
    // The order of the operands matters: a repair that cannot succeed fails at once without the
    // rebuild time, and one whose sync does not complete never reaches the real state.
    return repair(trial) && Work(BUILD_STEP_SYNC, kRebuildTime) ? Apply(repair) : Fail(QLIBC_ERR_UNKNOWN);
}

int KOVAFlashCacheDestroy(const char* cachePath)
{
    KOVA_GATE(-1, cachePath);
    return Apply([&](Machine& machine) {
        Cache* cache = Find(machine.caches, &Cache::path, OrEmpty(cachePath));
        // A stacked write-back cache may hold data that its target lacks, so it is refused unless
        // the target has crashed. Other caches can be detached at any time. The record and the
        // RAID both stay.
        if (cache == nullptr || (cache->attached && IsWriteBack(cache->mode) &&
                                 HealthAt(machine, cache->target) != RAID_STATUS_CRASHED)) {
            return false;
        }
        cache->attached = false;
        return true;
    });
}
