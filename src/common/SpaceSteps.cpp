#include "common/SpaceSteps.h"

#include "common/Api.h"
#include "common/Log.h"
#include "common/SpaceIdentity.h"
#include "kova/ha.h"
#include "kova/manager/Space.h"

namespace KOVA {

bool PeerAgrees(Json::Value& error, HA_CHECK_TYPE type, const QLIBSZLIST* disks, const char* path)
{
    if (!StorageUtil::HAValidRemote(error, type, disks, path)) {
        LogError("HAValidRemote() failed");
        return false;
    }
    return true;
}

bool TakeOverRemap(CREATE_SPACE_INPUT& input)
{
    return input.devType != SPACE_DEV_PLAIN && std::exchange(input.checkBadSectors, false);
}

bool StopDataScrubbing(_space_reference_type_ kind, const std::string& path, const std::string& uuid,
                       bool pause)
{
    if (uuid.empty()) {
        LogError("Scrubbing:Space [%s] cannot be told yet", path.c_str());
        return false;
    }
    if (!Space(kind, path, uuid).CancelDataScrubbing(pause)) {
        // Logs why, where a space given the path meanwhile is why.
        StillTheSpace(path, uuid);
        return false;
    }
    if (KOVAHAIsRunning() == 0) {
        return true;
    }
    if (pause && KOVAHADataScrubbingReqDL(kind, path.c_str(), HA_SCRUBBING_PAUSE) < 0) {
        LogError("Scrubbing:Failed to send pause data scrubbing request to remote node.");
    }
    if (!pause && KOVAHADataScrubbingReqDL(kind, path.c_str(), HA_SCRUBBING_CANCEL) < 0) {
        LogError("Scrubbing:Failed to send cancel data scrubbing request to remote node.");
    }
    return true;
}

std::optional<bool> HasAttachedCache(_space_reference_type_ kind, const std::string& path,
                                     CacheConfig& config)
{
    std::string reference;
    if (!Space(kind, path).GetReferencePath(reference)) {
        LogError("Fail to get reference path of space [%s]", path.c_str());
        return std::nullopt;
    }
    const FlashCacheConfigQuery query{.type = FLASHCACHE_QUERY_BY_TARGET, .targetPath = reference.c_str()};
    if (KOVAFlashCacheConfigGet(&query, config.Out()) < 0) {
        LogError("Fail to get SSD cache config of space [%s]", path.c_str());
        return std::nullopt;
    }
    return config && config->attached != 0;
}

} // namespace KOVA
