// SSD caches as the user interface lists them.
#pragma once

#include "kova/manager/Space.h"

namespace KOVA::QRT::STORAGE_MANAGER {

class Flashcache {
public:
    /// Appends an entry per cache to the array.
    static bool DumpFlashcaches(const Space& scope, Json::Value& out);
    /// Tells in each entry of an array of disks, under "support", whether it can be part of a cache.
    static void FillSSDSupportInfo(Json::Value& disks);
    /// Makes `out` the array of a cache's read hit rates, oldest first; empty and false for an unknown uuid.
    static bool GetHistoryReadHitRate(const std::string& uuid, Json::Value& out);
};

} // namespace KOVA::QRT::STORAGE_MANAGER
