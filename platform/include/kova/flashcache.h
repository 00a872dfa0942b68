// SSD caches and their configuration records.
#pragma once

#include <cstddef>
#include <cstdint>

enum FlashCacheWriteType : int32_t {
    FLASHCACHE_NONE = 0,
    FLASHCACHE_READ_WRITE = 1,
    FLASHCACHE_READ_ONLY = 2,
};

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
void KOVAFlashCacheConfigFree(FlashCacheConfig* config);
