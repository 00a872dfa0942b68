#pragma once

#include "kova/flashcache.h"
#include "sim/model/Field.h"

#include <string>

namespace sim {

/// The configuration of an SSD cache. Its RAID is a space of the cache kind.
struct Cache {
    std::string path;
    std::string target; ///< the reference path of the space that it serves
    FlashCacheWriteType mode = FLASHCACHE_READ_ONLY;
    bool attached = false;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"path", &Cache::path},
            Field{"target", &Cache::target},
            Field{"mode", &Cache::mode},
            Field{"attached", &Cache::attached},
        };
    }
};

} // namespace sim
