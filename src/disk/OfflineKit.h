// Taking the drive firmware out of a kit that the user has uploaded.
#pragma once

#include "common/Api.h"
#include "common/FileClaim.h"

namespace KOVA::Core::Storage {

/// Whether this is the active node of a pair whose other node can be reached.
bool ForwardsKitsToPeer();

/// Hands the firmware of the kit at `path`, which was uploaded as `name`, to the drive library. The error to
/// answer; nothing on success. Either way the working folder is left for RemoveOfflineKitFolder.
std::optional<ApiError> ImportOfflineKit(const std::string& name, const std::string& path, bool forward);
void RemoveOfflineKitFolder();
/// Holds the working folder for this process while it lives: one upload at a time extracts, unpacks and
/// removes it. Fails at once when another upload holds it.
FileClaim ClaimOfflineKitFolder();

} // namespace KOVA::Core::Storage
