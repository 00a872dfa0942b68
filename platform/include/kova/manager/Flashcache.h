// SSD caches as the user interface lists them.
#pragma once

#include "kova/manager/Space.h"

namespace KOVA::QRT::STORAGE_MANAGER {

class Flashcache {
public:
    /// Appends an entry per cache to the array.
    static bool DumpFlashcaches(const Space& scope, Json::Value& out);
};

} // namespace KOVA::QRT::STORAGE_MANAGER
