#include "common/SpaceIdentity.h"

#include "common/Log.h"
#include "common/Records.h"
#include "kova/manager/StorageUtil.h"

#include <cstdlib>

namespace KOVA {

std::optional<std::string> SpaceUuidAt(const std::string& path)
{
    // Read in one call, of the space that is at the path as it is read: the uuid of a record looked up
    // first would be read anew at the record's device, which the next space takes once this one has gone.
    _space_info_ named{};
    named.path = path;
    char* uuid = KOVASpaceUUIDGet(&named);
    if (uuid == nullptr) {
        LogLibraryError("No space at [%s] ", path.c_str());
        return std::nullopt;
    }
    std::string text(uuid);
    std::free(uuid);
    if (text.empty()) {
        LogError("Space [%s] has no uuid", path.c_str());
        return std::nullopt;
    }
    return text;
}

bool StillTheSpace(const std::string& path, const std::string& uuid)
{
    const auto now = SpaceUuidAt(path);
    if (!now) {
        return false;
    }
    if (*now != uuid) {
        LogError("Space [%s] is another since the request: [%s], was [%s]", path.c_str(), now->c_str(),
                 uuid.c_str());
        return false;
    }
    return true;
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

} // namespace KOVA
