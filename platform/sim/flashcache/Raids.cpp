// The RAIDs that hold SSD caches, and the memory that caches take.
#include "core/Files.h"
#include "core/Gate.h"
#include "sim/Jobs.h"
#include "sim/Names.h"
#include "sim/Spaces.h"
#include "sim/disk/Drives.h"
#include "sim/flashcache/Caches.h"

using namespace platform;
using namespace sim;

namespace {

/// Seconds of machine time.
constexpr int kBuildTime = 7;
constexpr uint64_t kGiB = uint64_t{1} << 30;
// Memory in KB that one GiB of cache takes.
constexpr int kKbPerGiB = 400;
constexpr int kKbPerGiBOfOriginalVersion = 800;

// Version 0 takes twice the memory. Null, for a cache that is not known, counts at the lower rate.
int KbPerGiB(const Cache* cache)
{
    return cache != nullptr && cache->version == 0 ? kKbPerGiBOfOriginalVersion : kKbPerGiB;
}

// The division drops the remainder, so only whole GiB are offered: 1000 KB allow 2 GiB, while 399
// KB allow 0 and report that memory is not enough.
int TellAllowedSize(uint64_t memoryKb, uint64_t* bytes, int* memoryEnough)
{
    if (bytes == nullptr || memoryEnough == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    *bytes = memoryKb / kKbPerGiB * kGiB;
    *memoryEnough = *bytes > 0;
    return 0;
}

} // namespace

_tag_raid_status_ sim::HealthAt(const Machine& machine, const std::string& path)
{
    const Space* space = FindSpace(machine, path);
    return space != nullptr ? HealthOf(HostOf(machine, *space)) : RAID_STATUS_CRASHED;
}

// A stored size of 0 means the whole RAID. If the RAID is gone as well, the result is 0.
uint64_t sim::SizeOf(const Machine& machine, const Cache& cache)
{
    const Space* raid = FindSpace(machine, cache.path);
    return cache.size == 0 && raid != nullptr ? raid->size : cache.size;
}

void sim::RemoveCacheRaid(Machine& machine, const std::string& path)
{
    RemoveFile(path);
    RemoveSpace(machine, path);
}

int KOVASpaceSSDCacheCreate(const _space_ssd_cache_request_* request, char* devicePath, int size)
{
    KOVA_GATE(-1, request, devicePath, size);
    const Layout* layout = request != nullptr ? FindLayout(request->raidType, 0) : nullptr;
    const int number = request != nullptr ? SpaceNumber(OrEmpty(request->raidPath)) : 0;
    // The number 0 stands for a path that names no usable array. The device path is copied out
    // before the state is touched, so a failed copy leaves no array behind.
    if (layout == nullptr || number == 0 || !CopyOut(RaidPath(number), devicePath, std::max(size, 0))) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const std::string id = ClaimSsdId();
    const int result = Apply([&](Machine& machine) {
        const Space* target = Find(machine.spaces, &Space::uuid, OrEmpty(request->targetUuid));
        // The target needs a reference path and must not have crashed.
        if (target == nullptr || target->reference.empty() ||
            HealthAt(machine, target->path) == RAID_STATUS_CRASHED) {
            return false;
        }
        Space* raid = AddArray(machine, number, *layout, Items(request->disks));
        if (raid == nullptr) {
            return false;
        }
        // Kind and id are set in the same change that adds the array, so no reader finds it
        // without them. AddCache and KOVASpaceSSDCacheDelete both depend on the kind.
        raid->kind = SPACE_REF_SSD_CACHE;
        raid->id = id;
        return WriteFile(raid->path, std::to_string(raid->size)); // the node is a file that tells its size
    });
    // The build time runs after the change, so the array is already visible in the state while it
    // is being built.
    if (result == 0) {
        NoteClaimedChanges(Items(request->disks), "KOVASpaceSSDCacheCreate");
        Work(BUILD_STEP_BUILD_RAID, kBuildTime);
    }
    return result;
}

// Reads the text that KOVASpaceSSDCacheCreate wrote to the node; content that is not a number is a
// failure.
int RAIDIoctlSize(int descriptor, uint64_t* bytes)
{
    KOVA_GATE(-1, descriptor, bytes);
    const auto size = ToNumber<uint64_t>(ReadAll(descriptor));
    if (!size || bytes == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    *bytes = *size;
    return 0;
}

int KOVASpaceSSDCacheDelete(const char* devicePath)
{
    KOVA_GATE(-1, devicePath);
    return Apply([&](Machine& machine) {
        const Space* raid = FindSpace(machine, OrEmpty(devicePath));
        // Refuses a RAID that is no SSD cache or that HoldsData reports as in use.
        if (raid == nullptr || raid->kind != SPACE_REF_SSD_CACHE || HoldsData(machine, *raid)) {
            return false;
        }
        RemoveCacheRaid(machine, devicePath);
        return true;
    });
}

int KOVASpaceCacheRAIDCrashedReasonGet(const _space_info_* space)
{
    KOVA_GATE(-1, space);
    // Losing disks is the only way in which an array of this machine crashes.
    return KOVASpaceIsCrashed(space) != 0 ? CACHE_CRASH_DISK_LOST : 0;
}

// Starts from the machine's memory for caches and takes off what the existing ones need.
int QLIBSpaceSsdCacheSizeEvaluate(uint64_t* bytes, int* memoryEnough)
{
    KOVA_GATE(-1, bytes, memoryEnough);
    const auto machine = Read();
    uint64_t leftKb = machine->cacheSystem.memoryKb;
    for (const Cache& cache : machine->caches) {
        const uint64_t size = SizeOf(*machine, cache);
        // Each started GiB counts in full: 1.5 GiB is charged as 2, which is 800 KB, or 1600 KB
        // for version 0. The limit to leftKb keeps the unsigned subtraction from wrapping when the
        // caches need more than there is.
        leftKb -= std::min(leftKb, (size / kGiB + (size % kGiB != 0 ? 1 : 0)) * KbPerGiB(&cache));
    }
    return TellAllowedSize(leftKb, bytes, memoryEnough);
}

// Unlike QLIBSpaceSsdCacheSizeEvaluate, this leaves the existing caches out of account.
int QLIBSpaceSsdCacheMaxSizeGet(uint64_t* bytes, int* memoryEnough)
{
    KOVA_GATE(-1, bytes, memoryEnough);
    return TellAllowedSize(Read()->cacheSystem.memoryKb, bytes, memoryEnough);
}

// The result is the rate per GiB, not the total for the cache.
int KOVAFlashCacheGetCacheMemoryComsuptionKb(const FlashCacheConfigQuery* query)
{
    KOVA_GATE_SURE(int, query);
    const auto machine = Read();
    return KbPerGiB(query != nullptr ? FindCache(*machine, *query) : nullptr);
}
