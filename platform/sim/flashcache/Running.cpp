// A cache while it is stacked: its settings and its flush.
#include "core/Files.h"
#include "core/Gate.h"
#include "core/Process.h"
#include "sim/Jobs.h"
#include "sim/flashcache/Caches.h"

#include <unistd.h>

using namespace platform;
using namespace sim;

namespace {

/// Seconds of machine time.
constexpr int kFlushTime = 12;
constexpr int kSkipSeqKb = 1024;

// Both names must agree: the target must have a stacked cache, and that cache must lie at
// cachePath. The target may be given by device or reference path, but the cache path has to match
// exactly.
template <typename M>
auto* FindRunning(M& machine, const char* cachePath, const char* target)
{
    auto* cache = StackedOn(machine, OrEmpty(target));
    return cache != nullptr && cache->path == OrEmpty(cachePath) ? cache : nullptr;
}

// Layer paths are not stored, so each stacked cache's path is built anew and compared.
const Cache* FindLayer(const Machine& machine, const char* layerPath)
{
    for (const Cache& cache : machine.caches) {
        if (cache.attached && LayerPath(cache) == OrEmpty(layerPath)) {
            return &cache;
        }
    }
    return nullptr;
}

// The value that a setting has while nobody has set it. Syncing gives 1 or 0 and follows the
// RAID's present health; the sequential limit is 1024 for a cache with skipSeqIO; other items give
// 0.
int InitialValue(const Machine& machine, const Cache& cache, FlashCacheSysctl item)
{
    if (item == FLASHCACHE_SYSCTL_SYNCING) {
        // A write-back cache that has lost its protection brings its data to safety by itself.
        return IsWriteBack(cache.mode) && HealthAt(machine, cache.path) == RAID_STATUS_DEGRADED;
    }
    return item == FLASHCACHE_SYSCTL_SKIP_SEQ_KB && cache.skipSeqIO ? kSkipSeqKb : 0;
}

// Both the RAID and the target must be usable for a flush, unless the cache is marked for forced
// removal, which passes even when either has crashed.
bool CanFlush(const Machine& machine, const char* layerPath)
{
    const Cache* cache = FindLayer(machine, layerPath);
    return cache != nullptr && (cache->attribute == FLASHCACHE_ATTR_FORCE_REMOVE ||
                                (HealthAt(machine, cache->path) != RAID_STATUS_CRASHED &&
                                 HealthAt(machine, cache->target) != RAID_STATUS_CRASHED));
}

} // namespace

int KOVAFlashCacheDoSysctlSet(FlashCacheSysctl item, int value, const char* cache, const char* target)
{
    KOVA_GATE(-1, item, value, cache, target);
    return Apply([&](Machine& machine) {
        Cache* running = FindRunning(machine, cache, target);
        if (running == nullptr) {
            return false;
        }
        // A setting put back to what the cache does by itself leaves the cache to follow its own again.
        if (value == InitialValue(machine, *running, item)) {
            // For a cache with skipSeqIO, setting the sequential limit to 1024 removes the stored
            // entry, while setting it to 0 stores a 0 that then overrides the default.
            running->sysctls.erase(std::to_string(item));
        } else {
            running->sysctls[std::to_string(item)] = value;
        }
        return true;
    });
}

int KOVAFlashCacheSysctlGet(FlashCacheSysctl item, const char* cache, const char* target, int* value)
{
    KOVA_GATE(-1, item, cache, target, value);
    const auto machine = Read();
    const Cache* running = FindRunning(*machine, cache, target);
    if (running == nullptr || value == nullptr) {
        return Fail(QLIBC_ERR_NOT_FOUND);
    }
    // A stored value wins, even if it is 0, so the test is for the entry's presence and not for
    // its value.
    const auto set = running->sysctls.find(std::to_string(item));
    *value = set != running->sysctls.end() ? set->second : InitialValue(*machine, *running, item);
    return 0;
}

int KOVAFlashCacheAttributeGet(const char* cache, const char* target)
{
    KOVA_GATE(-1, cache, target);
    const auto machine = Read();
    const Cache* running = FindRunning(*machine, cache, target);
    return running != nullptr ? running->attribute : Fail(QLIBC_ERR_NOT_FOUND);
}

int KOVAFlashCacheAttributeSet(const char* cache, const char* target, int attribute)
{
    KOVA_GATE(-1, cache, target, attribute);
    return Apply([&](Machine& machine) {
        Cache* running = FindRunning(machine, cache, target);
        if (running != nullptr) {
            running->attribute = attribute;
        }
        return running != nullptr;
    });
}

// Returns 1 for a finished flush, 0 for a cancelled one, and a failure otherwise.
int KOVAFlashCacheFlush(const char* layerPath)
{
    KOVA_GATE(-1, layerPath);
    // Checked before the work so that a hopeless flush does not take its time, and again
    // afterwards because disks may be lost or the cache detached meanwhile.
    if (!CanFlush(*Read(), layerPath)) {
        return Fail(QLIBC_ERR_UNKNOWN);
    }
    Work(BUILD_STEP_FLUSH_CACHE, kFlushTime);
    // Decided under the state's lock, so that no cancel is accepted for a flush that then counts as done.
    bool cancelled = false;
    const int result = Apply([&](Machine& machine) {
        // Reading the flag and moving the job to the remove step belong in one change. A cancel
        // that comes earlier is seen here; one that comes later finds the remove step and is told
        // that it is too late.
        cancelled = IsCancelled(machine);
        if (Job* own = Find(machine.jobs, &Job::pid, getpid())) {
            own->step = BUILD_STEP_REMOVE;
        }
        return CanFlush(machine, layerPath);
    });
    // This comes before the result is looked at, so an accepted cancel is reported as such even if
    // the cache could no longer be flushed.
    if (cancelled) {
        return 0;
    }
    return result < 0 ? result : 1;
}

int KOVAFlashCacheFlushCancel(const char* layerPath)
{
    KOVA_GATE(-1, layerPath);
    int outcome = FLASHCACHE_CANCEL_NO_FLUSH;
    const int result = Apply([&](Machine& machine) {
        const Cache* cache = FindLayer(machine, layerPath);
        // A cache that is not write-back, or is of the old style, has no flush to cancel: the call
        // succeeds with FLASHCACHE_CANCEL_NO_FLUSH. An unknown layer fails.
        if (cache == nullptr || !IsWriteBack(cache->mode) || cache->oldStyle) {
            return cache != nullptr;
        }
        for (Job& job : machine.jobs) {
            // Jobs whose process has ended are passed over, since nobody would act on their flag.
            if (job.task != BUILD_TASK_UNMOUNT_CACHE || job.path != cache->target || !IsAlive(job.pid)) {
                continue;
            }
            // The flag is never taken back: a repeated cancel is accepted again even after the job
            // has reached the remove step. A first cancel in that step leaves it unset.
            job.cancelled = job.cancelled || job.step != BUILD_STEP_REMOVE;
            outcome =
                std::max(outcome, job.cancelled ? FLASHCACHE_CANCEL_ACCEPTED : FLASHCACHE_CANCEL_TOO_LATE);
        }
        return true;
    });
    return result < 0 ? result : outcome;
}

// Changes nothing; it succeeds for a target that has a cache, stacked or not.
int KOVAFlashCachePinDeleteVolumeBitmap(const char* referencePath)
{
    KOVA_GATE(-1, referencePath);
    // No method shows which blocks are pinned.
    return CacheOf(*Read(), OrEmpty(referencePath)) != nullptr ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}

int KOVAFlashCacheIsDebug()
{
    KOVA_GATE_SURE(int);
    return FileExists("/tmp/flashcache-debug");
}
