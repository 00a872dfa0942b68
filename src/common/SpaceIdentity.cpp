#include "common/SpaceIdentity.h"

#include "common/Log.h"
#include "common/Records.h"

#include <cstdlib>

namespace KOVA {

std::optional<std::string> SpaceUuidOf(const _space_info_& space)
{
    char* uuid = KOVASpaceUUIDGet(&space);
    if (uuid == nullptr) {
        LogLibraryError("Failed to get the uuid of space [%s] ", space.path.c_str());
        return std::nullopt;
    }
    std::string text(uuid);
    std::free(uuid);
    return text;
}

std::optional<std::string> SpaceUuidAt(const std::string& path)
{
    SpaceInfo space;
    if (KOVASpaceInfoGet(path.c_str(), space.Out()) <= 0) {
        LogLibraryError("No space at [%s] ", path.c_str());
        return std::nullopt;
    }
    auto uuid = SpaceUuidOf(*space);
    if (uuid && uuid->empty()) {
        LogError("Space [%s] has no uuid", path.c_str());
        return std::nullopt;
    }
    return uuid;
}

bool IsTheSpace(const _space_info_& space, const std::string& uuid)
{
    const auto now = SpaceUuidOf(space);
    if (!now) {
        return false;
    }
    if (*now != uuid) {
        LogError("Space [%s] is another since the request: [%s], was [%s]", space.path.c_str(), now->c_str(),
                 uuid.c_str());
        return false;
    }
    return true;
}

bool StillTheSpace(const std::string& path, const std::string& uuid)
{
    SpaceInfo space;
    if (KOVASpaceInfoGet(path.c_str(), space.Out()) <= 0) {
        LogLibraryError("No space at [%s] ", path.c_str());
        return false;
    }
    return IsTheSpace(*space, uuid);
}

SpacesSeen::SpacesSeen()
{
    SpaceInfo spaces;
    const _space_filter_ every{};
    if (KOVASpaceInfoFilter(&every, spaces.Out()) < 0) {
        LogLibraryError("Failed to list the spaces ");
        return;
    }
    for (const _space_info_* space = spaces.Get(); space != nullptr; space = space->next) {
        const auto uuid = SpaceUuidOf(*space);
        if (uuid && !uuid->empty()) {
            uuids_.emplace(space->path, *uuid);
            uuids_.emplace(space->referencePath, *uuid);
        }
    }
}

std::optional<std::string> SpacesSeen::UuidAt(const std::string& path) const
{
    const auto found = uuids_.find(path);
    return found != uuids_.end() ? std::optional(found->second) : std::nullopt;
}

} // namespace KOVA
