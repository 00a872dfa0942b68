#include "iscsi/NamedVolume.h"

#include "common/Params.h"
#include "common/SpaceIdentity.h"

namespace KOVA::QRT::STORAGE_MANAGER {

void NameTheVolume(Json::Value& holder)
{
    const auto location = StringMember(holder, "location");
    if (!location) {
        // A location that is no text is refused by the library as it stands.
        return;
    }
    // The path and the uuid in one look, which is also the request's first look at the volume.
    const auto named = SpaceNamedBy(Json::Value(*location));
    holder["location_uuid"] = named ? named->uuid : "";
}

} // namespace KOVA::QRT::STORAGE_MANAGER
