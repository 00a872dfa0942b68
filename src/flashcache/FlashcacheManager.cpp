// The creation of an SSD cache.
#include "flashcache/FlashcacheManager.h"

#include "common/DiskClaims.h"
#include "common/SpaceIdentity.h"
#include "common/SpaceSteps.h"
#include "common/Text.h"
#include "frame/include/Utils.h"
#include "kova/ha_flashcache.h"
#include "kova/vspace.h"
#include "volume/StoppedServices.h"
#include "volume/VolumeManager.h"

#include <charconv>
#include <cinttypes>
#include <fcntl.h>

namespace KOVA::Storage::CGI {
namespace {

/// While it exists, caches are made in the original format.
constexpr const char* kOriginalVersionFlag = "/tmp/flashcache-create-ori";
// ConfigVersion picks one of these two for a new cache by the flag file; kConfigFormat is stored
// with either.
constexpr uint32_t kOriginalVersion = 0;
constexpr uint32_t kCurrentVersion = 1;
constexpr uint32_t kConfigFormat = 3;
constexpr int kLocationsSize = 4096;

// False also when the layers cannot be read. BuildCache asks this twice, before and after it has
// the lock, so it must stay a plain question that changes nothing.
bool MayHaveCache(const CREATE_FLASHCACHE_INPUT& input)
{
    const char* device = input.target->path.c_str();
    int layers = 0;
    if (KOVAVSpaceLayerNumGet(input.target.Get(), &layers) < 0) {
        LogError("Fail to get virtual space layer number of [%s]", device);
        return false;
    }
    // `layers` is a set of bits, one for each kind of layer, so other layers do not stand in the
    // way of a cache; only the read-write mode has a further condition.
    if ((layers & VSPACE_LAYER_CACHE) != 0) {
        LogError("SSD cache is already mounted on space [%s]", device);
        return false;
    }
    if (input.cacheMode == FLASHCACHE_READ_WRITE && (layers & VSPACE_LAYER_TARVIX) != 0) {
        LogError("Tarvix is enabled, can not create SSD read-write cache on [%s]", device);
        return false;
    }
    return true;
}

// A size of 0, which stands for the whole RAID, passes the comparison here; SizeOnRaid calls again
// once the real size is known.
bool FitsInMemory(uint64_t size)
{
    uint64_t allowed = 0;
    int memoryEnough = 0;
    if (QLIBSpaceSsdCacheSizeEvaluate(&allowed, &memoryEnough) < 0) {
        LogError("Fail to evaluate cache size");
        return false;
    }
    // Tested on its own, because a size of 0 would pass the comparison below however little is
    // allowed.
    if (memoryEnough == 0) {
        LogError("Not enough memory for SSD cache");
        return false;
    }
    if (size > allowed) {
        LogError("Illegal cache size [%" PRIu64 " Byte], lager than system allowed cache size [%" PRIu64
                 " Byte]",
                 size, allowed);
        return false;
    }
    return true;
}

// Takes entry 0 of the list, so the list must be empty on entry or an older name could be taken
// for the new one. On failure `name` is left empty.
bool TakeUnusedName(_space_name_kind_ kind, StringList& list, std::string& name)
{
    const char* first =
        KOVASpacePathUnusedGet(kind, 1, list.Address()) >= 0 ? QLIBCSzListGet(list.Get(), 0) : nullptr;
    name = first != nullptr ? first : "";
    return first != nullptr;
}

bool ReadDeviceSize(const char* device, uint64_t& size)
{
    const int descriptor = os::open(device, O_RDONLY);
    if (descriptor < 0) {
        LogError("Failed to open %s.", device);
        // A failed open sets only errno, so the library error is set by hand for callers that log
        // it.
        SetLibraryError(QLIBC_ERR_OPEN_FAILED);
        return false;
    }
    // The outcome is kept in a variable so that the descriptor is closed on success and failure
    // alike.
    const bool known = RAIDIoctlSize(descriptor, &size) >= 0;
    if (!known) {
        LogLibraryError("Failed to ioctl for raid size.");
    }
    os::close(descriptor);
    return known;
}

/// The size of the cache on its new RAID. A size of 0 stands for all of the RAID, which is known only now,
/// and so can be held against the memory only now.
bool SizeOnRaid(const char* device, const CREATE_FLASHCACHE_INPUT& input, uint64_t& size)
{
    // On a RAID of 400 bytes, a size of 0 gives 400, a size of 500 with isMax gives 400, and 300
    // with isMax gives 300. Without isMax a size other than 0 is taken as it stands, and the
    // device is not even opened.
    const bool wholeRaid = input.size == 0;
    size = input.size;
    if (!wholeRaid && !input.isMax) {
        return true;
    }
    uint64_t raidSize = 0;
    if (!ReadDeviceSize(device, raidSize)) {
        return false;
    }
    size = wholeRaid ? raidSize : std::min(size, raidSize);
    // A size that the request gave was held against the memory before the RAID was made, and the
    // minimum can only lower it, so only the whole RAID needs the test here.
    return !wholeRaid || FitsInMemory(size);
}

/// Null on failure.
HeapText UuidOf(const char* device)
{
    const _space_filter_ filter{.devicePath = device};
    SpaceInfo space;
    // Covers an error and a search without a match: both leave no record to take the uuid from.
    if (KOVASpaceInfoFilter(&filter, space.Out()) <= 0) {
        LogLibraryError("failed to filter space of %s ", device);
        return HeapText();
    }
    HeapText uuid(KOVASpaceUUIDGet(space.Get()));
    if (!uuid) {
        LogLibraryError("failed to get uuid of space %s ", device);
    }
    return uuid;
}

/// Where the SSDs sit, such as "1-3,1-4". `locations` is an empty list to work with.
std::optional<std::string> LocationsOf(const QLIBSZLIST* ssds, StringList& locations)
{
    for (const auto& ssd : Items(ssds)) {
        // One bad entry fails the whole list instead of being left out, so that the stored
        // locations speak for all of the SSDs.
        if (ssd.empty()) {
            LogError("NULL entry in disk list");
            return std::nullopt;
        }
        _tag_disk_id_ id{};
        if (DiskPathParse(ssd.c_str(), &id) < 0) {
            LogLibraryError("Failed to get disk info. ");
            return std::nullopt;
        }
        unsigned unit = 0;
        unsigned bay = 0;
        if (DiskGetLocation(&id, ssd.c_str(), &unit, &bay) < 0 ||
            QLIBCSzListPush(locations.Address(), Format("%u-%u", unit, bay).c_str()) < 0) {
            LogLibraryError("Failed to get the disk location. ");
            return std::nullopt;
        }
    }
    auto joined = JoinList(locations.Get(), kLocationsSize);
    if (!joined) {
        LogLibraryError("Fail to join new disk list. ");
    }
    return joined;
}

uint32_t ConfigVersion()
{
    if (QLIBCFileExist(kOriginalVersionFlag) == 0) {
        return kCurrentVersion;
    }
    // The line is advice to whoever reads the log. Nothing here deletes the file, and new caches
    // get the original version for as long as it stays.
    LogError("Delete %s, set config version to original version", kOriginalVersionFlag);
    return kOriginalVersion;
}

// Needs the RAID to exist, since its size and uuid are read from `device`. All that can return
// false comes before the assignment, so a config for which this fails is still as the caller
// passed it.
bool FillConfig(FlashCacheConfig& config, const CREATE_FLASHCACHE_INPUT& input, const char* device,
                const std::string& ssdId, StringList& scratch)
{
    uint64_t size = 0;
    if (!SizeOnRaid(device, input, size)) {
        return false;
    }
    HeapText uuid = UuidOf(device);
    // Without a uuid the locations are not looked up, so the one test below covers both failures.
    const auto locations = uuid ? LocationsOf(input.ssds.Get(), scratch) : std::nullopt;
    if (!locations) {
        return false;
    }
    const uint32_t version = ConfigVersion();
    // The texts are heap copies, and the uuid is released from its owner, because the config
    // outlives the locals here: it goes on to the layer's creation and is freed only when the job
    // closes.
    config = {
        .cacheUuid = uuid.Release(),
        .cachePath = strdup(device),
        .targetUuid = strdup(input.targetUuid.Get()),
        .targetPath = strdup(input.target->path.c_str()),
        .targetReferencePath = strdup(input.target->referencePath.c_str()),
        .mode = input.cacheMode,
        .skipSeqIO = input.skipSeqIO,
        .ssdId = strdup(ssdId.c_str()),
        .ssdLocations = strdup(locations->c_str()),
        .newStyle = 1,
        .size = size,
        .version = version,
        .readWrite = input.cacheMode == FLASHCACHE_READ_WRITE,
        .format = kConfigFormat,
        .state = strdup("normal"),
    };
    return true;
}

// Writes two records, the cache's config and the cache info on the target space. They must stand
// or fall together, so when the second cannot be written the first is deleted again.
bool StoreConfig(const FlashCacheConfig& config, const _space_info_* target)
{
    if (KOVAFlashCacheConfigSet(&config) < 0) {
        return false;
    }
    if (!Attempt([&] { return QLIBSpaceCacheInfoSet(target, &config) >= 0; })) {
        LogError("Fail to set cache info");
        const auto query = ByCachePath(config.cachePath);
        KOVAFlashCacheConfigDelete(&query);
        return false;
    }
    return true;
}

} // namespace

// The entries "a" and "b" give "a,b". The result is copied into a string before the buffer is
// freed. A failed join is not logged here but left to the callers, which know what the list was
// for.
std::optional<std::string> JoinList(const QLIBSZLIST* list, int size)
{
    HeapText buffer(static_cast<char*>(std::calloc(size, 1)));
    if (!buffer) {
        LogError("Fail to allocate memory");
        return std::nullopt;
    }
    if (QLIBCSzListJoin(list, ",", buffer.Address(), &size) < 0) {
        return std::nullopt;
    }
    return buffer.Get();
}

// Reads digits up to the first other character: "10GB" gives 10, while "", "abc" and "-5" give 0,
// because from_chars then leaves the number as it was.
uint64_t LeadingNumber(std::string_view text)
{
    uint64_t number = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // Without this, 18446744073709551616, one more than fits, would come out as 0 and be taken for
    // the whole RAID.
    return result.ec == std::errc::result_out_of_range ? UINT64_MAX : number;
}

bool FlashcacheManager::ValidateRaidLevel(const _tag_raid_type_& raidType)
{
    return raidType == RAID_TYPE_0 || raidType == RAID_TYPE_1 || raidType == RAID_TYPE_4 ||
           raidType == RAID_TYPE_5 || raidType == RAID_TYPE_6;
}

// Only the exact text "writeCache" gives the read-write mode; each other string gives the
// read-only one. `out` is not touched when the value is no string.
bool FlashcacheManager::ValidateCacheMode(const Json::Value& mode, FlashCacheWriteType& out)
{
    if (!mode.isString()) {
        LogError("Bad parameter");
        return false;
    }
    out = mode == "writeCache" ? FLASHCACHE_READ_WRITE : FLASHCACHE_READ_ONLY;
    return true;
}

// A missing "disk_id" and one that does not validate are refused alike. On success the caller owns
// the list.
bool FlashcacheManager::ValidateSSD(const Json::Value& params, QLIBSZLIST** out)
{
    if (!params.isMember("disk_id") || !StorageUtil::ValidCacheDevice(params["disk_id"], out)) {
        LogLibraryError("Illegal disk id. ");
        return false;
    }
    return true;
}

// On success the caller owns the record in *out and, if it passed a place for it, the heap copy of
// the uuid. `uuid` may be null for a caller that needs only the record. *out is written last, so a
// failure leaves no record behind.
bool FlashcacheManager::FindSpace(const Json::Value& params, _space_info_** out, char** uuid)
{
    const auto reference = StringMember(params, "reference_path");
    if (!reference) {
        LogError("input has no space reference path");
        return false;
    }
    // The uuid is what the request first reads of the space it names by path, so that the record found next
    // is held against it: a path goes to the next space once its own has gone. A space named by its id is
    // told in the look that resolves the id, as the id goes to the next space too.
    const bool byPath = reference->starts_with('/');
    auto named = byPath ? SpaceUuidAt(*reference) : std::nullopt;
    std::string spacePath;
    std::string byId;
    if (!(byPath ? StorageUtil::ValidSpacePath(params["reference_path"], spacePath)
                 : StorageUtil::ValidSpacePath(params["reference_path"], spacePath, byId))) {
        LogError("validate space reference path error");
        return false;
    }
    named = byPath ? named : std::optional(byId);
    const _space_filter_ filter{.referencePath = spacePath.c_str()};
    SpaceInfo space;
    // The last condition closes the gap around the record: the uuid was read before it and is
    // compared after it, so a path that went to another space in between fails here. `named` is
    // tested first because the comparison needs its value.
    if (!named || KOVASpaceInfoFilter(&filter, space.Out()) <= 0 || !space ||
        !StillTheSpace(spacePath, *named)) {
        LogError("failed to get space of %s", spacePath.c_str());
        return false;
    }
    if (uuid != nullptr) {
        *uuid = strdup(named->c_str());
        if (*uuid == nullptr) {
            LogError("failed to get space uuid");
            return false;
        }
    }
    *out = space.Release();
    return true;
}

// Fills only what has to be looked up: the SSDs, the target and its uuid. The plain values, such
// as size and mode, are set by the handler.
bool FlashcacheManager::ValidateCreateInput(const Json::Value& params, CREATE_FLASHCACHE_INPUT& input)
{
    if (!ValidateSSD(params, input.ssds.Out())) {
        LogError("Illegal SSD path");
        return false;
    }
    if (!FindSpace(params, input.target.Out(), input.targetUuid.Out())) {
        LogError("Can't find space");
        return false;
    }
    return true;
}

bool FlashcacheManager::CreateFeasibilityCheck(bool force, Json::Value& out, const std::string& referencePath,
                                               const std::string& ssds)
{
    // Both run, so that the user gets all reasons at once.
    const bool canUnmount = VolumeManager::UnmountFeasibilityCheck(force, referencePath.c_str(), out);
    // The check stands on the left of && on purpose: with canUnmount first it would be skipped for
    // a volume that cannot be unmounted, and its reasons would be missing from `out`.
    return FeasibilityCheck(FEAS_CACHE_CREATE, force, out, referencePath.c_str(), ssds.c_str()) && canUnmount;
}

// Sets only the RAID's part of the identity; the target's uuid is left as it is. An empty raidUuid
// with a result of true means that no RAID was at the path.
bool FlashcacheManager::IdentifyCache(const std::string& cachePath, CacheIdentity& identity)
{
    if (const auto uuid = SpaceUuidAt(cachePath)) {
        identity.raidUuid = *uuid;
        return true;
    }
    // No RAID there is no failure: a removal then finds what a killed one left of the cache.
    SpaceInfo raid;
    // Only 0 proves that there is no RAID. A negative result, or a RAID whose uuid could not be
    // read, must fail, since an empty uuid would declare the device vacant.
    if (KOVASpaceInfoGet(cachePath.c_str(), raid.Out()) != 0) {
        LogLibraryError("Failed to look for the SSD cache RAID [%s] ", cachePath.c_str());
        return false;
    }
    identity.raidUuid.clear();
    return true;
}

// A null target leaves the target out of the comparison. The answer lasts only while the space
// lock is held, as caches are removed and created under it.
bool FlashcacheManager::StillTheCache(const std::string& cachePath, const _space_info_* target,
                                      const CacheIdentity& identity)
{
    if (target != nullptr && !StillTheSpace(target->referencePath, identity.targetUuid)) {
        return false;
    }
    if (!identity.raidUuid.empty()) {
        return StillTheSpace(cachePath, identity.raidUuid);
    }
    // What the request found without a RAID, such as the record that a removal killed long ago left, is of no
    // RAID that has come to the device since.
    SpaceInfo raid;
    if (KOVASpaceInfoGet(cachePath.c_str(), raid.Out()) != 0) {
        LogError("SSD cache RAID [%s] is another since the request", cachePath.c_str());
        return false;
    }
    return true;
}

bool FlashcacheManager::FindUnusedPathAndID(std::string& raidPath, std::string& ssdId)
{
    StringList list(QLIBCSzListAlloc(kMediumList));
    if (!list) {
        return false;
    }
    if (!TakeUnusedName(SPACE_NAME_RAID_PATH, list, raidPath)) {
        LogError("failed to find unused RAID path");
        return false;
    }
    // TakeUnusedName reads entry 0, which would still be the RAID path without this, and the path
    // would be given out as the SSD id.
    QLIBCSzListRemoveAll(list.Get());
    if (!TakeUnusedName(SPACE_NAME_SSD_ID, list, ssdId)) {
        LogError("failed to find unused SSD ID.");
        return false;
    }
    return true;
}

// Asks the peer, claims the disks and runs BuildCache as a job. The peer comes first, so that its
// refusal leaves no progress entry and no line in the action log.
bool FlashcacheManager::CreateCache(const CREATE_FLASHCACHE_INPUT& input, Json::Value& out)
{
    if (!input.target || !input.ssds || !input.targetUuid) {
        LogError("Bad parameter");
        return false;
    }
    if (KOVAHAIsRunning() != 0 &&
        !PeerAgrees(out, HA_CHECK_CREATE_CACHE, input.ssds.Get(), input.target->path.c_str())) {
        return false;
    }
    return RunOnClaimedDisks(input.ssds.Get(), [&] {
        // The lock and the config are declared here and not in BuildCache, because the closing
        // steps need them after it has returned, whichever way it ended.
        SpaceLock lock;
        CacheConfig config;
        const bool created = Attempt([&] { return BuildCache(input, lock, config); });
        // These steps follow a failed build as well as a good one, even one that BuildCache gave
        // up before it began the progress entries. The release of the lock is listed before the
        // start of the services, and the action log gets the result in `created`.
        Close({
            [&] { util_.ProgressEnd(kCacheEntry); },
            [&] { util_.ProgressEnd(kTargetEntry); },
            [&] {
                actionLog_.MountFlashcache(Finished(created), input.target.Get(),
                                           IsWriteBack(input.cacheMode));
            },
            [&] { KOVAFlashCacheConfigFree(config.Release()); },
            [&] { lock.ReleaseAlways(); },
            StartServicesLeftStopped,
        });
    });
}

// Goes from what costs nothing to what must be undone: checks and names first, then the progress
// entries, the lock and the same checks again, and only then the RAID, its records and the cache
// layer.
bool FlashcacheManager::BuildCache(const CREATE_FLASHCACHE_INPUT& input, SpaceLock& lock, CacheConfig& config)
{
    if (!MayHaveCache(input) || !FitsInMemory(input.size)) {
        return false;
    }
    std::string raidPath;
    std::string ssdId;
    if (!FindUnusedPathAndID(raidPath, ssdId)) {
        LogLibraryError("Fail to get unused SSD path and ID. ");
        return false;
    }
    if (KOVAHAIsRunning() != 0 && KOVAHAChkPassiveSSDCacheDL(0, 0, input.ssds.Get()) > 0) {
        LogLibraryError("ssd disks on passive are not identical, kovaerr=");
        return false;
    }

    const _space_info_* target = input.target.Get();
    // Two entries, one on the target and one for the cache, which carries its path, SSDs and id
    // before the cache exists. CreateCache ends both.
    util_.ProgressBegin(BUILD_TASK_MOUNT_CACHE, BUILD_STEP_BEGIN, target->referenceType,
                        target->referencePath, nullptr, kTargetEntry, "", "", nullptr);
    util_.ProgressBegin(BUILD_TASK_CREATE, BUILD_STEP_BEGIN, SPACE_REF_SSD_CACHE, raidPath, input.ssds.Get(),
                        kCacheEntry, ssdId, target->referencePath, nullptr);
    actionLog_.MountFlashcache(Started(), target, IsWriteBack(input.cacheMode));
    if (!lock.Take("failed to lock mount ssd cache, kovaerr=")) {
        return false;
    }
    // What was checked before the lock may have changed while the job waited for it: another job may have
    // put its cache on the target or taken memory with one of its own, or the target may be another space.
    if (!StillTheSpace(target->referencePath, input.targetUuid.Get()) || !MayHaveCache(input) ||
        !FitsInMemory(input.size)) {
        return false;
    }
    *config.Out() = static_cast<FlashCacheConfig*>(std::calloc(1, sizeof(FlashCacheConfig)));
    // The memory is zeroed, so that the free in CreateCache finds null pointers when a step fails
    // before FillConfig has set the fields.
    if (!config) {
        LogError("Fail to allocate SSD cache config");
        return false;
    }
    // Takes back its own work when it fails, so nothing is undone here; from the next step on, the
    // RAID and its records stand and a failure must delete them.
    if (!CreateSSDConfAndRAID(config.Get(), input, raidPath, ssdId)) {
        return false;
    }
    const _vspace_create_request_ request{VSPACE_LAYER_CACHE, target, config.Get(), 0};
    char layerPath[SPACE_PATH_SIZE] = "";
    if (!Attempt([&] { return KOVAVSpaceWrapperCreate(&request, layerPath, sizeof layerPath) >= 0; })) {
        LogLibraryError("Failed to create flashcache on %s ", target->referencePath.c_str());
        DeleteSSDConfAndRAID(target, raidPath);
        return false;
    }
    // The cache is there now, whatever becomes of the peer's.
    Attempt([&] { return KOVAHAIsRunning() != 0 && KOVAHAFlashcacheCreateDL(target, config.Get()) >= 0; });
    return true;
}

// Leaves the RAID and both of its records in place, or reports failure after trying to delete the
// RAID it made.
bool FlashcacheManager::CreateSSDConfAndRAID(FlashCacheConfig* config, const CREATE_FLASHCACHE_INPUT& input,
                                             const std::string& raidPath, const std::string& ssdId)
{
    if (config == nullptr) {
        LogError("Bad parameters");
        return false;
    }
    // Allocated before the RAID is created, so that a lack of memory shows while there is nothing
    // to undo.
    StringList locations(QLIBCSzListAlloc(kMediumList));
    if (!locations) {
        LogError("Fail to allocate list");
        return false;
    }
    const Owned<_space_block_, KOVASpaceBlockFree> block(KOVASpaceBlockAlloc());
    if (!block) {
        LogError("Fail to allocate space block");
        return false;
    }
    const _space_ssd_cache_request_ request{input.raidType,   input.ssds.Get(), input.targetUuid.Get(), 0,
                                            raidPath.c_str(), input.cacheMode};
    char device[SPACE_PATH_SIZE] = "";
    // Gives back the path of the new RAID in `device`. What follows uses that path, because the
    // size and the uuid can only be read from the RAID itself.
    if (KOVASpaceSSDCacheCreate(&request, device, sizeof device) < 0) {
        LogLibraryError("failed to create ssd cache space of %s ", input.target->path.c_str());
        return false;
    }
    const bool configured = Attempt([&] {
        return FillConfig(*config, input, device, ssdId, locations) &&
               StoreConfig(*config, input.target.Get());
    });
    // StoreConfig has removed its own config record if it failed, so only the RAID is left to
    // delete.
    if (!configured) {
        KOVASpaceSSDCacheDelete(device);
    }
    return configured;
}

// Undoes CreateSSDConfAndRAID once the cache layer could not be made. Each step is tried even when
// the one before it failed, so that one refusal leaves as little as possible behind; failures are
// only logged, as the caller reports its own.
void FlashcacheManager::DeleteSSDConfAndRAID(const _space_info_* target, const std::string& raidPath)
{
    if (target == nullptr) {
        LogError("Bad parameters");
        return;
    }
    const auto query = ByCachePath(raidPath.c_str());
    if (KOVAFlashCacheConfigDelete(&query) < 0) {
        LogLibraryError("Failed to delete ssd config of [%s] ", raidPath.c_str());
    }
    if (KOVASpaceSSDCacheDelete(raidPath.c_str()) < 0) {
        LogLibraryError("Failed to delete ssd space of [%s] ", raidPath.c_str());
    }
    if (QLIBSpaceCacheInfoDelete(target) < 0) {
        LogError("Fail to delete cache info of space [%s]", target->path.c_str());
    }
}

} // namespace KOVA::Storage::CGI
