// What is done to a pool without a job: its description, stripe cache, scrubbing and size estimate.
#include "common/Job.h"
#include "common/Log.h"
#include "common/SpaceIdentity.h"
#include "common/SpaceSteps.h"
#include "common/Text.h"
#include "volume/PoolManager.h"

#include <algorithm>

namespace KOVA::Storage::CGI {
namespace {

// HasStripeCache tests an array's type against this mask with a bitwise and, so one test covers
// the three types.
constexpr int kRaidTypesWithStripeCache = RAID_TYPE_4 | RAID_TYPE_5 | RAID_TYPE_6;
constexpr int kDefaultStripeCache = 0;
constexpr int kSmallStripeCache = 256;

constexpr int kTuneBusy = 1;
constexpr int kTuneTries = 33;
constexpr int kTriesPerDoubling = 3;

/// What a new pool keeps for its own records.
constexpr uint64_t kPoolReserve = uint64_t{12} << 20;

/// With a `uuid`, whether the record is of that space: the request that gave it found that space at the path,
/// and another that has taken the path since is not the request's to change.
bool IsTheSpace(const _space_info_& space, const std::optional<std::string>& uuid)
{
    // The KOVA:: qualifier matters: the bare name would find this function first, which also
    // accepts a string as its uuid, and it would call itself without end.
    return !uuid || KOVA::IsTheSpace(space, *uuid);
}

// Gives an empty record when the look-up fails, when there is no space at the path, and when
// another space has taken it. Callers must test the result before they dereference it.
SpaceInfo FindSpace(const std::string& path, const std::optional<std::string>& uuid)
{
    SpaceInfo space;
    if (KOVASpaceInfoGet(path.c_str(), space.Out()) <= 0 || !space) {
        LogError("Failed to get info of space %s\n", path.c_str());
        return SpaceInfo();
    }
    // A conditional expression is not a plain return of a local, so without std::move the record
    // would be copied, not moved.
    return IsTheSpace(*space, uuid) ? std::move(space) : SpaceInfo();
}

// One matching array is enough: a pool with a RAID 1 and a RAID 5 array counts as having a stripe
// cache, and a pool without arrays does not.
bool HasStripeCache(const _space_info_& space)
{
    for (const auto& raid : Chain(space.raids)) {
        if ((raid.type & kRaidTypesWithStripeCache) != 0) {
            return true;
        }
    }
    return false;
}

/// An array that is being reshaped cannot be tuned, and that may last for an hour or more.
void RetryStripeCacheTune()
{
    int tries = 0;
    // Starts as busy because the caller has just had that answer, which is also why the sleep
    // comes before the first attempt. A result other than busy ends the loop.
    for (int result = kTuneBusy; result == kTuneBusy && tries < kTuneTries; ++tries) {
        // The wait doubles after every third try: tries 0 to 2 sleep 1 second each, 3 to 5 sleep
        // 2, and 30 to 32 sleep 1024. All 33 together wait 3 * 2047 = 6141 seconds, about an hour
        // and 42 minutes.
        const int seconds = 1 << (tries / kTriesPerDoubling);
        LogAt(LOG_INFO, "Retry %d times, will sleep %d seconds", tries, seconds);
        os::sleep(seconds);
        result = KOVARAIDStripeCacheTune();
        if (result < 0) {
            LogError("Failed to tune stripe_cache_size for space");
            break;
        }
    }
    LogAt(LOG_INFO, "Total retryied %d times.", tries);
}

/// A change that the pool refused says so in the log when the pool at the path is no longer the one of
/// `uuid`.
bool LoggingAnother(bool changed, const std::string& path, const std::string& uuid)
{
    if (!changed) {
        StillTheSpace(path, uuid);
    }
    return changed;
}

} // namespace

bool PoolManager::EditDesc(const std::string& path, const std::string& desc,
                           const std::optional<std::string>& uuid)
{
    SpaceInfo space;
    const int found = KOVASpaceInfoGet(path.c_str(), space.Out());
    if (found == 0) {
        LogError("Can't find space info of space path [%s]", path.c_str());
        return false;
    }
    if (found < 0) {
        LogError("Find space info of space path [%s] error", path.c_str());
        return false;
    }
    if (!IsTheSpace(*space, uuid)) {
        return false;
    }
    SpaceMeta old;
    if (KOVASpaceMetaGet(space.Get(), old.Out()) < 0 || !old) {
        LogError("Can't find space meta data of space path [%s]", path.c_str());
        return false;
    }
    // The record starts zeroed and takes the stored id along with the new description, which is
    // why the old meta data had to be read first. Other fields are handed over as zero.
    _space_meta_ meta{};
    std::ranges::copy(old->id, meta.id);
    CopyText(meta.desc, desc);
    if (KOVASpaceMetaSet(space.Get(), &meta) < 0) {
        LogLibraryError("Set description error ");
        return false;
    }
    return true;
}

bool PoolManager::GetStripeCacheSizeConfig(const std::string& path, Json::Value& out)
{
    const SpaceInfo space = FindSpace(path, std::nullopt);
    if (!space) {
        return false;
    }
    // An unsupported pool is an answer, not a failure, so this returns true; false is kept for a
    // space or setting that cannot be read.
    if (!HasStripeCache(*space)) {
        out["stripe_cache_size"] = "not_support";
        return true;
    }
    const int size = KOVASpaceRAIDStripeCacheSizeGetFromConfig(space.Get());
    if (size < 0) {
        LogError("Failed to get stripe cache size of pool %s", path.c_str());
        return false;
    }
    if (size == kDefaultStripeCache) {
        out["stripe_cache_size"] = "default";
    } else {
        // The value is text in each case: 0 gives "default", 256 gives "small", and 1024 would
        // give "1024".
        out["stripe_cache_size"] = size == kSmallStripeCache ? "small" : std::to_string(size);
    }
    return true;
}

bool PoolManager::SetStripeCacheSize(const std::string& path, pool_stripe_cache_size_type type,
                                     const std::optional<std::string>& uuid)
{
    const SpaceInfo space = FindSpace(path, uuid);
    if (!space) {
        return false;
    }
    if (type != POOL_STRIPE_CACHE_DEFAULT && type != POOL_STRIPE_CACHE_SMALL) {
        LogError("Invalid argument");
        return false;
    }
    const int size = type == POOL_STRIPE_CACHE_SMALL ? kSmallStripeCache : kDefaultStripeCache;
    // The setting is saved before the arrays are tuned, so a false return from the tuning below
    // leaves the new size in the configuration.
    if (KOVASpaceRAIDStripeCacheSizeSetToConfig(space.Get(), size) < 0) {
        LogError("Failed to set stripe cache size to pool %s", path.c_str());
        return false;
    }
    const int tuned = KOVARAIDStripeCacheTune();
    if (tuned < 0) {
        LogError("Failed to tune stripe_cache_size for space %s", space->path.c_str());
        return false;
    }
    // A positive result means that the arrays are busy. The retries may sleep for over an hour, so
    // they run in the background, and true then means saved and being retried, not yet in effect.
    if (tuned > 0 && !RunInBackground(RetryStripeCacheTune, 0)) {
        LogError("Failed to fork");
        return false;
    }
    return true;
}

bool PoolManager::DataScrubbing(const std::string& path, const std::string& uuid)
{
    // The uuid goes along with the path, so the request stays tied to the pool it found;
    // LoggingAnother passes the result through unchanged.
    return LoggingAnother(Space(SPACE_REF_POOL, path, uuid).DoDataScrubbing(), path, uuid);
}

bool PoolManager::CancelDataScrubbing(const std::string& path, const std::string& uuid, bool pause)
{
    return StopDataScrubbing(SPACE_REF_POOL, path, uuid, pause);
}

bool PoolManager::SetDataScrubbingSchedule(const std::string& path, const std::string& schedule,
                                           const std::string& uuid)
{
    return LoggingAnother(Space(SPACE_REF_POOL, path, uuid).SetDataScrubbingSchedule(schedule.c_str()), path,
                          uuid);
}

bool PoolManager::EstimateSize(const _space_estimate_size_params_& request, Json::Value& out)
{
    StringList paths(QLIBCSzListAlloc(kSmallList));
    if (!paths) {
        LogLibraryError("Failed to allocate list ");
        return false;
    }
    // The unused path is needed for the answer whatever the task, so failing to get one ends the
    // estimate early. `paths` must outlive `newPath`, which is taken from it.
    const char* newPath = KOVASpacePathUnusedGet(SPACE_NAME_SPACE_ID, 1, paths.Address()) >= 0
                              ? QLIBCSzListGet(paths.Get(), 0)
                              : nullptr;
    if (newPath == nullptr) {
        LogLibraryError("Get unused space id error. ");
        return false;
    }
    uint64_t size = 0;
    int stopType = 0;
    if (!Space::EstimateSize(request, size, stopType)) {
        LogError("failed to estimate size");
        return false;
    }
    if (request.task == BUILD_TASK_CREATE) {
        // Taking off at most `size` keeps the unsigned value from wrapping below zero. The reserve
        // is 12,582,912, so 20,000,000 becomes 7,417,088 and 5,000,000 becomes 0.
        size -= std::min(size, kPoolReserve);
    }
    // `out` is filled in only after the steps that can return false, so a refused estimate adds
    // nothing to it.
    out["size"] = StorageUtil::StrSize(size);
    out["stop_service_type"] = Space::ToJsonStopServiceType(request.spacePath, request.task, stopType);
    out["new_pool_path"] = newPath;
    return true;
}

} // namespace KOVA::Storage::CGI
