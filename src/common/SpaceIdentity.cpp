#include "common/SpaceIdentity.h"

#include "common/Log.h"
#include "common/Records.h"
#include "kova/manager/StorageUtil.h"

#include <cstdlib>

namespace KOVA {

std::optional<std::string> SpaceUuidOf(const _space_info_& space)
{
    char* uuid = KOVASpaceUUIDGet(&space);
    if (uuid == nullptr) {
        LogLibraryError("No space at [%s] ", space.path.c_str());
        return std::nullopt;
    }
    std::string text(uuid);
    std::free(uuid);
    return text;
}

std::optional<std::string> SpaceUuidAt(const std::string& path)
{
    // Read in one call, of the space that is at the path as it is read: a record that holds only the path
    // is read where it is now, never as a record looked up a moment before.
    _space_info_ named{};
    named.path = path;
    auto uuid = SpaceUuidOf(named);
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
    _space_info_ named{};
    named.path = path;
    return IsTheSpace(named, uuid);
}

std::optional<NamedSpace> SpaceNamedBy(const Json::Value& id)
{
    NamedSpace named;
    if (!QRT::STORAGE_MANAGER::StorageUtil::ValidSpacePath(id, named.path, named.uuid)) {
        LogError("No space that can be told has the id [%s]", id.isString() ? id.asCString() : "");
        return std::nullopt;
    }
    return named;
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
