// The drives that have firmware to get, and the checks on those that the user has chosen.
#pragma once

#include "common/Records.h"

#include <json/value.h>
#include <optional>

namespace KOVA::Core::Storage {

/// The drive's entry of list_drive; nothing when it is up to date or cannot be asked.
std::optional<Json::Value> FirmwareOffer(const _tag_disk_info_& disk);

/// Adds a hash to `entries` and a device to `devices` for each of the request's drives. When false, the error
/// record is QLIBC_ERR_OUT_OF_DATE for a drive that is not the one the client saw, and QLIBC_ERR_BUSY for one
/// that has other work to do.
bool CollectChosenDrives(const Json::Value& drives, const HashList& entries, StringList& devices);

} // namespace KOVA::Core::Storage
