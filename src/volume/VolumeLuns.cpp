#include "volume/VolumeLuns.h"

#include "common/Api.h"
#include "common/Log.h"
#include "kova/manager/Volume.h"

#include <json/value.h>

namespace KOVA::Storage::CGI {

std::optional<LunsOnVolumes> LunsOn(const std::set<std::string>& volumes)
{
    LunsOnVolumes found;
    for (const auto& volume : volumes) {
        Json::Value services(Json::arrayValue);
        Json::Value shares(Json::arrayValue);
        Json::Value luns(Json::arrayValue);
        Json::Value packages(Json::arrayValue);
        if (!Volume::DumpResources(volume, services, shares, luns, packages)) {
            LogError("failed to dump resources on %s", volume.c_str());
            return std::nullopt;
        }
        auto& uuids = found[volume];
        for (const auto& lun : luns) {
            uuids.insert(lun["uuid"].asString());
        }
    }
    return found;
}

bool NoLunMadeSince(const LunsOnVolumes& before, const std::set<std::string>& volumes)
{
    const auto now = LunsOn(volumes);
    if (!now) {
        return false;
    }
    for (const auto& [volume, uuids] : *now) {
        const auto stood = before.find(volume);
        for (const auto& uuid : uuids) {
            if (stood == before.end() || !stood->second.contains(uuid)) {
                LogError("A LUN [%s] has been made on volume [%s] since the request", uuid.c_str(),
                         volume.c_str());
                return false;
            }
        }
    }
    return true;
}

} // namespace KOVA::Storage::CGI
