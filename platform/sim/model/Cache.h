#pragma once

#include "kova/flashcache.h"
#include "sim/model/Field.h"

#include <map>
#include <string>
#include <vector>

namespace sim {

/// The configuration of an SSD cache, and its state while it runs. Its RAID is a space of the cache kind.
struct Cache {
    std::string path;
    std::string target; ///< the reference path of the space that it serves
    FlashCacheWriteType mode = FLASHCACHE_READ_ONLY;
    bool attached = false;
    uint64_t size = 0; ///< 0: all of its RAID
    bool skipSeqIO = false;
    std::string locations;
    std::string ssdId; ///< as configured; its RAID's id tells it while the RAID is there
    unsigned version = 1;
    bool oldStyle = false;
    int attribute = 0;
    std::map<std::string, int> sysctls; ///< those that were set, by their number
    std::vector<int> hitRates;          ///< percent, oldest first

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"path", &Cache::path},           Field{"target", &Cache::target},
            Field{"mode", &Cache::mode},           Field{"attached", &Cache::attached},
            Field{"size", &Cache::size},           Field{"skip_seq_io", &Cache::skipSeqIO},
            Field{"locations", &Cache::locations}, Field{"ssd_id", &Cache::ssdId},
            Field{"version", &Cache::version},     Field{"old_style", &Cache::oldStyle},
            Field{"attribute", &Cache::attribute}, Field{"sysctls", &Cache::sysctls},
            Field{"hit_rates", &Cache::hitRates},
        };
    }
};

/// What the cache libraries know besides the caches themselves.
struct CacheSystem {
    unsigned memoryKb = 1 << 20;              ///< what all caches together may take
    std::vector<std::string> tarvix;          ///< the reference paths of the spaces that have this layer
    std::map<std::string, std::string> infos; ///< the cache that a space records, by the space's uuid
    bool peerSsdsDiffer = false;
    int statisticsPid = 0; ///< counts only while that process lives
    std::string statisticsVolume;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"memory_kb", &CacheSystem::memoryKb},
            Field{"tarvix", &CacheSystem::tarvix},
            Field{"infos", &CacheSystem::infos},
            Field{"peer_ssds_differ", &CacheSystem::peerSsdsDiffer},
            Field{"statistics_pid", &CacheSystem::statisticsPid},
            Field{"statistics_volume", &CacheSystem::statisticsVolume},
        };
    }
};

} // namespace sim
