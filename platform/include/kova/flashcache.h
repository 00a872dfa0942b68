// SSD caches: their configuration records, their RAIDs, the running caches and the file statistics.
#pragma once

#include "kova/space.h"

#include <cstddef>
#include <cstdint>

enum FlashCacheWriteType : int32_t {
    FLASHCACHE_NONE = 0,
    FLASHCACHE_READ_WRITE = 1,
    FLASHCACHE_READ_ONLY = 2,
    FLASHCACHE_WRITE_THROUGH = 4,
    FLASHCACHE_READ_WRITE_PINNED = 5,
};

/// Whether a cache of that mode holds data that its target does not have yet.
constexpr bool IsWriteBack(FlashCacheWriteType mode)
{
    return mode == FLASHCACHE_READ_WRITE || mode == FLASHCACHE_READ_WRITE_PINNED;
}

/// The record and each of its texts are malloc'ed blocks, which KOVAFlashCacheConfigFree frees.
struct FlashCacheConfig {
    char* cacheUuid;
    char* cachePath;
    char* targetUuid;
    char* targetPath;
    char* targetReferencePath;
    FlashCacheWriteType mode;
    uint32_t reserved1[3];
    uint32_t skipSeqIO;
    uint32_t reserved2;
    char* ssdId;
    char* ssdLocations;
    uint32_t attached; ///< set by the library while the cache is stacked on its target
    uint32_t oldStyle;
    uint32_t newStyle;
    uint64_t size;
    uint32_t version;
    uint32_t readWrite;
    uint32_t format;
    char* state;
};

static_assert(sizeof(void*) != 4 ||
                  (sizeof(FlashCacheConfig) == 88 && offsetof(FlashCacheConfig, mode) == 20 &&
                   offsetof(FlashCacheConfig, skipSeqIO) == 36 && offsetof(FlashCacheConfig, ssdId) == 44 &&
                   offsetof(FlashCacheConfig, oldStyle) == 56 && offsetof(FlashCacheConfig, size) == 64 &&
                   offsetof(FlashCacheConfig, state) == 84),
              "the layout that the library has on the 32-bit target");

enum FlashCacheQueryType : int32_t {
    FLASHCACHE_QUERY_BY_CACHE_PATH = 3,
    FLASHCACHE_QUERY_BY_TARGET = 5,
};

struct FlashCacheConfigQuery {
    FlashCacheQueryType type;
    const char* cacheUuid;
    const char* cachePath;
    const char* targetUuid;
    const char* targetPath; ///< the device path or the reference path
    const char* ssdId;
};

/// 1 with the record, 0 when there is none, below 0 on failure.
int KOVAFlashCacheConfigGet(const FlashCacheConfigQuery* query, FlashCacheConfig** config);
/// The same from the copy that the running system keeps.
int KOVAFlashCacheConfigTmpGet(const FlashCacheConfigQuery* query, FlashCacheConfig** config);
void KOVAFlashCacheConfigFree(FlashCacheConfig* config);
/// Adds or replaces the record of a cache RAID. Below 0 on failure, as for a second cache of one target.
int KOVAFlashCacheConfigSet(const FlashCacheConfig* config);
/// Below 0 on failure, as for a cache that is still stacked.
int KOVAFlashCacheConfigDelete(const FlashCacheConfigQuery* query);
/// What a space records about its cache. Both return below 0 on failure.
int QLIBSpaceCacheInfoSet(const _space_info_* target, const FlashCacheConfig* config);
int QLIBSpaceCacheInfoDelete(const _space_info_* target);
/// Writes the device of the cache that the space records: 1 with it, 0 when the space records none, below 0
/// on failure, as when it does not fit.
int QLIBSpaceCacheInfoGet(const _space_info_* target, char* cachePath, int size);

// The RAID of SSDs that holds a cache.

struct _space_ssd_cache_request_ {
    _tag_raid_type_ raidType;
    const QLIBSZLIST* disks;
    const char* targetUuid;
    int flags;
    const char* raidPath;
    FlashCacheWriteType mode;
};

/// Builds the RAID for a volume or block LUN and writes its device path. Below 0 on failure.
int KOVASpaceSSDCacheCreate(const _space_ssd_cache_request_* request, char* devicePath, int size);
/// Frees the SSDs. Below 0 on failure, as for a cache that is still stacked.
int KOVASpaceSSDCacheDelete(const char* devicePath);

constexpr int CACHE_CRASH_DISK_LOST = 1;
constexpr int CACHE_CRASH_DISK_ERROR = 2;
/// Why the space's RAID has crashed; 0 when it has not.
int KOVASpaceCacheRAIDCrashedReasonGet(const _space_info_* space);

// The memory that caches need.

/// The bytes of cache that the memory still allows, and whether that is enough for a new cache.
/// Below 0 on failure.
int QLIBSpaceSsdCacheSizeEvaluate(uint64_t* bytes, int* memoryEnough);
/// The same as if there were no cache yet.
int QLIBSpaceSsdCacheMaxSizeGet(uint64_t* bytes, int* memoryEnough);
/// The KB of memory that a GiB of that cache takes; of a new cache for a null query.
int KOVAFlashCacheGetCacheMemoryComsuptionKb(const FlashCacheConfigQuery* query);

// A running cache, named by its RAID and the device below its layer, or by the layer's path.

enum FlashCacheSysctl : int {
    FLASHCACHE_SYSCTL_SYNC_PAUSED = 3,
    FLASHCACHE_SYSCTL_WRITE_POLICY = 10,
    FLASHCACHE_SYSCTL_IDLE_CLEANING = 11,
    FLASHCACHE_SYSCTL_RECOVERY = 13,
    FLASHCACHE_SYSCTL_SYNCING = 14,
    FLASHCACHE_SYSCTL_SKIP_SEQ_KB = 16, ///< longer sequential runs bypass the cache; 0: none does
};

/// Both return 0, or -1 on failure.
int KOVAFlashCacheDoSysctlSet(FlashCacheSysctl item, int value, const char* cache, const char* target);
int KOVAFlashCacheSysctlGet(FlashCacheSysctl item, const char* cache, const char* target, int* value);

/// Lets a flush give up on data that cannot be read or written.
constexpr int FLASHCACHE_ATTR_FORCE_REMOVE = 1;
/// The attribute, or -1 on failure.
int KOVAFlashCacheAttributeGet(const char* cache, const char* target);
/// Nonzero on failure.
int KOVAFlashCacheAttributeSet(const char* cache, const char* target, int attribute);

/// Writes the cache's data back to its target: above 0 when done, 0 when cancelled, below 0 on failure.
int KOVAFlashCacheFlush(const char* layerPath);

constexpr int FLASHCACHE_CANCEL_NO_FLUSH = 0;
constexpr int FLASHCACHE_CANCEL_ACCEPTED = 1;
constexpr int FLASHCACHE_CANCEL_TOO_LATE = 2;
/// Stops the flush of a removal, also one that has yet to begin. A FLASHCACHE_CANCEL_ result, or below 0.
int KOVAFlashCacheFlushCancel(const char* layerPath);

/// Forgets which blocks of the volume are pinned in its cache. Nonzero on failure.
int KOVAFlashCachePinDeleteVolumeBitmap(const char* referencePath);
/// Takes the cache off its target without a flush. Nonzero on failure, as for a write-back cache on a space
/// that has not crashed.
int KOVAFlashCacheDestroy(const char* cachePath);
/// Nonzero when callers are to log more.
int KOVAFlashCacheIsDebug();

constexpr int FLASHCACHE_EVENT_REMOVED_WITH_SYNC = 0x11600102;
constexpr int FLASHCACHE_EVENT_REMOVED_WITHOUT_SYNC = 0x11600103;

// How recently the files of a volume were used.

/// A key-value file with a section per volume id.
constexpr const char* FLASHCACHE_STATISTICS_FILE = "/etc/flashcache_file_statistics";

/// Goes through a mounted volume and replaces its section. -1 on failure, as while another run goes on.
int KOVAFlashcacheDoStatistics(const char* volumeId, const char* spacePath);
/// Nonzero, with the volume's id, while a run goes on.
int FlashcacheCheckFileStatisticsProgressFile(char* volumeId, int size);
/// Nonzero when a run has left a report.
int FlashcacheFileStatisticsDataIsExist();
