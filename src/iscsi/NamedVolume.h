// The volume that a change of a file LUN names by its path, told by its space's uuid.
#pragma once

#include <json/value.h>

namespace KOVA::QRT::STORAGE_MANAGER {

/// Names by its space's uuid the volume that the "location" of `holder` names now, for the library to put
/// the LUN only on that volume. A location where no space can be told gets a uuid that no space has, so that
/// a volume made there meanwhile is not taken for it. Without a location there is nothing to name.
void NameTheVolume(Json::Value& holder);

} // namespace KOVA::QRT::STORAGE_MANAGER
