// What the user wants to know before making an SSD cache: how large it can be, and what it would bring.
#include "common/Log.h"
#include "flashcache/FlashcacheManager.h"
#include "kova/manager/Disk.h"
#include "kova/manager/Flashcache.h"

#include <algorithm>

namespace KOVA::Storage::CGI {
namespace {

// Works out what an SSD cache could be or already is, and writes the answers into a JSON object.
// EstimateMemSize does the most: CheckPartitionStatus compares the chosen devices with the system
// RAID, DumpSysRaidAction reports the finding, and the smallest of three byte counts becomes the
// size offered. The other entry points stand alone: memory limits, memory cost, file statistics,
// and the list of caches. They share no state, and data passes through locals and the output
// object. The bool methods log a failure and return false, in EstimateMemSize possibly after part
// of the output is written, so output is complete only on true.
constexpr int kVolumeIdSize = 1024;

// What Capacity() has to know of a RAID type that keeps redundant data: the fewest devices it
// works with, and how many devices' worth of space the redundancy costs.
struct CacheLayout {
    _tag_raid_type_ type;
    size_t minDevices;
    // Taken off the number of devices to find those that hold data. Capacity() does not read it
    // for RAID_TYPE_1, where the copies leave one device's worth however many devices there are.
    size_t parity;
};

// RAID_TYPE_0 has no row because its capacity is a sum and not a multiple of the smallest device.
// A type with neither a row nor a branch of its own in Capacity() gets 0, so a new type needs one
// of the two.
constexpr CacheLayout kProtectedLayouts[] = {
    {RAID_TYPE_1, 2, 1}, {RAID_TYPE_4, 3, 1}, {RAID_TYPE_5, 3, 1}, {RAID_TYPE_6, 4, 2}};

// Stops at UINT64_MAX instead of wrapping round: a wrapped product could be a small number, which
// would then win the std::min in EstimateMemSize. The test divides so that it cannot overflow
// itself, and `right` is compared with 0 first because it is the divisor.
uint64_t CappedProduct(uint64_t left, uint64_t right)
{
    return right != 0 && left > UINT64_MAX / right ? UINT64_MAX : left * right;
}

/// In the unit of `sizes`; 0 when the devices are too few.
uint64_t Capacity(_tag_raid_type_ type, const std::vector<uint64_t>& sizes)
{
    // Without redundancy each device counts in full, even when the sizes differ: 100 and 300 give
    // 400, where RAID_TYPE_1 would give 100. No devices give 0.
    if (type == RAID_TYPE_0) {
        uint64_t sum = 0;
        for (const uint64_t size : sizes) {
            // Adds no more than the room left below UINT64_MAX, so the sum stops there and does
            // not wrap.
            sum += std::min(size, UINT64_MAX - sum);
        }
        return sum;
    }
    for (const CacheLayout& layout : kProtectedLayouts) {
        // The count has to be tested before the smallest size is taken, as an empty list has no
        // smallest element to read. Too few devices match no row and end at the 0 below.
        if (layout.type == type && sizes.size() >= layout.minDevices) {
            // The smallest device sets the share of each one. For sizes 100, 100, 120 and 200,
            // RAID_TYPE_5 has 4 - 1 = 3 devices for data and gives 300, RAID_TYPE_6 has 2 and
            // gives 200, and RAID_TYPE_1 gives 100. The subtraction cannot fall below zero, since
            // minDevices is larger than parity in each row.
            const size_t holdingData = type == RAID_TYPE_1 ? 1 : sizes.size() - layout.parity;
            return CappedProduct(*std::min_element(sizes.begin(), sizes.end()), holdingData);
        }
    }
    return 0;
}

// Counts the devices that `raid` lists as members in the active state. Empty names and members in
// another state are left out, so the result can be compared with the RAID's own disk count.
unsigned ActiveMembersAmong(const QLIBSZLIST* devices, const _tag_raid_info_& raid)
{
    unsigned count = 0;
    for (const auto& device : Items(devices)) {
        const _tag_raid_disk_* member = nullptr;
        // The state is read only when the search reports exactly one hit and has set the pointer.
        // `member` starts as null for each device, so a hit for the one before cannot be taken for
        // this one.
        if (!device.empty() && RAIDDiskListSearch(raid.disks, device.c_str(), &member) == 1 &&
            member != nullptr && member->state == RAID_DISK_ACTIVE) {
            ++count;
        }
    }
    return count;
}

/// Adds the entry of an access day, whose value is "count,size". `parts` is an empty list to work with.
void AddAccessDay(const std::string& day, const char* value, StringList& parts, Json::Value& days)
{
    // A value such as "12,4096" splits into two parts and becomes an entry with file_count 12 and
    // file_size 4096. A value of another shape adds no entry and is not treated as an error.
    if (QLIBCStrSep(value, ",", parts.Address()) == 2 && parts->count == 2) {
        const auto numbers = Items(parts.Get());
        Json::Value& entry = days.append(Json::objectValue);
        entry["access_day"] = day;
        // A double holds whole numbers exactly up to 2^53; a larger count or size is rounded.
        entry["file_count"] = static_cast<double>(LeadingNumber(numbers[0]));
        entry["file_size"] = static_cast<double>(LeadingNumber(numbers[1]));
    }
    // Done whether or not the value had the right shape, and only after the numbers were read.
    // LoadStatistics passes the same list for each day, and the next call relies on finding it
    // empty.
    QLIBCSzListRemoveAll(parts.Get());
}

} // namespace

// Puts the finding of CheckPartitionStatus into words for the client. The RAID's name goes along
// only with a repair, the one case in which that method sets it.
void DumpSysRaidAction(_tag_sys_raid_act_type action, const std::string& raidName, Json::Value& out)
{
    constexpr const char* kNames[] = {"err", "none", "repair", "warning"};
    // The enumerator's value is the index, so the names must follow the order of the enumeration.
    // A value outside the array is reported as "err"; a negative one is caught too, since it turns
    // into a huge size_t.
    out["sysRaidAct"] = kNames[static_cast<size_t>(action) < std::size(kNames) ? action : 0];
    if (action == SYS_RAID_ACT_REPAIR) {
        out["sysRaidType"] = raidName;
    }
}

// Finds out whether the devices include active members of the system's root or swap RAID. `action`
// is written only when there is such an overlap and `raidName` only for a repair, so the caller
// sets a starting value first. True means that the check could be made, not that the devices are
// free of system members.
bool FlashcacheManager::CheckPartitionStatus(const QLIBSZLIST* devices, _tag_sys_raid_act_type& action,
                                             std::string& raidName)
{
    if (devices == nullptr) {
        SetLibraryError(QLIBC_ERR_BAD_PARAMETERS);
        return false;
    }
    SystemRaid pair;
    if (RAIDSystemGet(&pair) < 0) {
        LogLibraryErrorAt(LOG_DEBUG, "Get sys RAID status fail. ");
        return false;
    }
    // Root comes first and ends the search when the devices cover it whole, so "swap" is named
    // only when root is not covered. A RAID that was not found is null and is passed over.
    for (const auto& [raid, name] : {std::pair{pair.root, "root"}, {pair.swap, "swap"}}) {
        if (raid == nullptr) {
            continue;
        }
        const unsigned count = ActiveMembersAmong(devices, *raid);
        // For a diskCount of 2, both members among the devices mean a repair, one means a warning,
        // and none leaves `action` as it was. A warning does not end the loop, so a root RAID
        // covered in part can still be followed by a repair for swap.
        if (count == raid->diskCount) {
            action = SYS_RAID_ACT_REPAIR;
            raidName = name;
            return true;
        }
        if (count > 0) {
            action = SYS_RAID_ACT_WARNING;
        }
    }
    return true;
}

// Offers the smallest of three limits, all in bytes: what memory allows, the size of the target
// space, and what the devices hold in the chosen RAID type. The finding about the system RAID is
// passed on to the client but does not stop the estimate.
bool FlashcacheManager::EstimateMemSize(const ESTIMATE_MEM_SIZE_INPUT& input, Json::Value& out)
{
    _tag_sys_raid_act_type action = SYS_RAID_ACT_NONE;
    std::string raidName;
    if (!CheckPartitionStatus(input.devices.Get(), action, raidName)) {
        LogLibraryError("Fail to check if disk partition in sys RAID. ");
        return false;
    }
    // Written before the sizes are known, so these members are in `out` even when a later step
    // fails.
    DumpSysRaidAction(action, raidName, out);

    const _space_filter_ filter{.referencePath = input.spacePath.c_str()};
    SpaceInfo space;
    if (KOVASpaceInfoFilter(&filter, space.Out()) <= 0 || !space) {
        LogError("Fail to get space info of %s", input.referencePath.c_str());
        return false;
    }
    uint64_t spaceBytes = 0;
    if (KOVASpaceDevSizeGet(space.Get(), &spaceBytes) < 0) {
        LogLibraryError("Failed to get size of [%s] ", space->path.c_str());
        return false;
    }
    std::vector<uint64_t> sectors;
    for (const auto& device : Items(input.devices.Get())) {
        // The size goes straight into the element just added. One unreadable device fails the
        // whole estimate, because a size left at 0 would bring the smallest device, and with it
        // the capacity, down to 0.
        if (DiskSizeGet(device.c_str(), &sectors.emplace_back()) <= 0) {
            LogLibraryError("Fail to get size of [%s]. ", device.c_str());
            return false;
        }
    }
    // The device sizes are in sectors and the two other limits in bytes, so the conversion has to
    // come before they are compared. Both products are capped, which keeps a very large capacity
    // from turning into a small one.
    const uint64_t capacity = CappedProduct(Capacity(input.raidType, sectors), DISK_SECTOR_BYTES);
    uint64_t allowed = 0;
    int memoryEnough = 0;
    if (QLIBSpaceSsdCacheSizeEvaluate(&allowed, &memoryEnough) < 0) {
        LogError("Fail to evaluate cache size");
        return false;
    }
    // Tells only of memory. It can be true while the size below is "0", as when there are too few
    // devices for the RAID type.
    out["canCreate"] = memoryEnough != 0;
    // With 400 allowed by memory, a space of 1000 and devices that hold 300, the answer is "300".
    // Sent as text, it keeps all its digits in a client whose numbers are doubles.
    out["allowedCacheSize"] = std::to_string(std::min({allowed, spaceBytes, capacity}));
    return true;
}

// Has no way to report failure: a failed query is only logged, both members are written all the
// same, and a value that the library did not set goes out as 0.
void FlashcacheManager::GetMemAllowedCacheSizeByte(Json::Value& out)
{
    uint64_t allowed = 0;
    uint64_t largest = 0;
    int memoryEnough = 0;
    if (QLIBSpaceSsdCacheSizeEvaluate(&allowed, &memoryEnough) < 0) {
        LogError("Fail to QLIBSpaceSsdCacheSizeEvaluate");
    }
    if (QLIBSpaceSsdCacheMaxSizeGet(&largest, &memoryEnough) < 0) {
        LogError("Fail to QLIBSpaceSsdCacheMaxSizeGet");
    }
    // Naming the type selects the 64-bit constructor of Json::Value, also where uint64_t is
    // another built-in type and the plain variable would be ambiguous.
    out["memAllowedCacheSize"] = Json::UInt64{allowed};
    out["memAllowedMaxCacheSize"] = Json::UInt64{largest};
}

bool FlashcacheManager::Get1GCacheMemComsuption(const std::string& volumeId, Json::Value& out)
{
    std::string spacePath;
    if (!StorageUtil::ValidSpacePath(volumeId.c_str(), spacePath)) {
        LogError("validate space reference path error");
        return false;
    }
    // Borrows the text of `spacePath`, which must stay alive and unchanged until the query is last
    // used below.
    const FlashCacheConfigQuery query{.type = FLASHCACHE_QUERY_BY_TARGET, .targetPath = spacePath.c_str()};
    CacheConfig config;
    if (KOVAFlashCacheConfigGet(&query, config.Out()) < 0) {
        LogError("Failed to get cache conf.");
        return false;
    }
    // `config` is null when the target has no cache configuration. The library then gets no query
    // at all, instead of one that names a target without a cache.
    out["cache_mem_ratio"] = KOVAFlashCacheGetCacheMemoryComsuptionKb(config ? &query : nullptr);
    return true;
}

void FlashcacheManager::StatisticsCheck(Json::Value& out)
{
    char volumeId[kVolumeIdSize] = "";
    Json::Value& info = out["statisticsInfo"];
    // This call also fills in `volumeId`, so it has to come before the buffer is copied into `out`
    // below. The buffer starts empty, so the member is an empty text if nothing was written.
    info["is_processing"] = FlashcacheCheckFileStatisticsProgressFile(volumeId, sizeof volumeId) != 0;
    info["report_exist"] = FlashcacheFileStatisticsDataIsExist() != 0;
    info["volume_id"] = volumeId;
}

// Sorts the volume's section of the statistics file into the time of the report, the heat map and
// the list of access days. The id has to pass the path check, but the section is looked up by the
// id itself and not by the path found. A volume without statistics is a success with an empty list
// and an empty heat map.
bool FlashcacheManager::LoadStatistics(const std::string& volumeId, Json::Value& out)
{
    std::string spacePath;
    if (!StorageUtil::ValidSpacePath(volumeId.c_str(), spacePath)) {
        LogError("validate space reference path error");
        return false;
    }
    StringHash section(QLIBCSzHashAlloc(kMediumList));
    if (!section) {
        LogLibraryError("Fail to alloc hash. ");
        return false;
    }
    StringList keys(QLIBCSzListAlloc(kMediumList));
    // Allocated only if the first list was, so that the one test below covers both.
    StringList parts(keys ? QLIBCSzListAlloc(kMediumList) : nullptr);
    if (!parts) {
        LogLibraryError("Fail to alloc list. ");
        return false;
    }
    const int count = QLIBCFileGetSection(FLASHCACHE_STATISTICS_FILE, volumeId.c_str(), section.Address());
    // A file that cannot be opened counts as having no statistics yet. The negative count then
    // skips the listing of keys, and the loop below has nothing to do.
    if (count < 0 && QLIBCErrGet() != QLIBC_ERR_OPEN_FAILED) {
        LogLibraryError("Fail to get section [%s] of [%s]. ", volumeId.c_str(), FLASHCACHE_STATISTICS_FILE);
        return false;
    }
    if (count > 0 && QLIBCSzHashEnumKey(section.Get(), keys.Address()) < 0) {
        LogError("Fail to enum keys in hash");
        return false;
    }

    // Both members are made before the loop, so a client finds them even when there are no keys.
    // The references stay valid while "statisticsTime" is added, as JsonCpp keeps the members of
    // an object in a map.
    Json::Value& days = out["statisticsResult"] = Json::arrayValue;
    Json::Value& heatMap = out["heatMap"] = Json::objectValue;
    for (const auto& key : Items(keys.Get())) {
        const char* value = key.empty() ? nullptr : QLIBCSzHashGetValue(section.Get(), key.c_str());
        if (value == nullptr) {
            continue;
        }
        // Two kinds of key are known by name and their values passed on as text. What remains is
        // taken for an access day, and AddAccessDay drops it if its value does not have two parts.
        if (key == "Time") {
            out["statisticsTime"] = value;
        } else if (key.starts_with("Level_")) {
            heatMap[key] = value;
        } else {
            AddAccessDay(key, value, parts, days);
        }
    }
    return true;
}

// Builds both lists in locals and moves them into `out` at the end, so a failure leaves `out` as
// it was. The same Space object serves both dumps.
bool FlashcacheManager::LoadCaches(Json::Value& out)
{
    const Space space(SPACE_REF_SSD_CACHE);
    const Disk ssds(true);
    Json::Value caches(Json::arrayValue);
    Json::Value devices(Json::arrayValue);
    Flashcache::DumpFlashcaches(space, caches);
    if (!ssds.DumpCacheDevices(space, devices)) {
        LogError("failed to dump cache devices");
        return false;
    }
    // Works on the entries that DumpCacheDevices has just added, so it has to follow that call and
    // come before the list is moved away.
    Flashcache::FillSSDSupportInfo(devices);
    out["cache_devices"] = std::move(devices);
    out["flashcaches"] = std::move(caches);
    return true;
}

} // namespace KOVA::Storage::CGI
