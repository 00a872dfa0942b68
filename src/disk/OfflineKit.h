// Taking the drive firmware out of a kit that the user has uploaded.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

/// Whether this is the active node of a pair whose other node can be reached.
bool ForwardsKitsToPeer();

/// Hands the firmware of the kit at `path`, which was uploaded as `name`, to the drive library. The error to
/// answer; nothing on success. Either way the working folder is left for RemoveOfflineKitFolder.
std::optional<ApiError> ImportOfflineKit(const std::string& name, const std::string& path, bool forward);
void RemoveOfflineKitFolder();
/// Holds the working folder for this process while the object lives: one upload at a time extracts, unpacks
/// and removes it. The kernel lets go of it when the process ends, however it ends.
class OfflineKitClaim {
public:
    /// Takes the folder as root, or fails at once when another upload holds it.
    OfflineKitClaim();
    ~OfflineKitClaim();
    OfflineKitClaim(const OfflineKitClaim&) = delete;
    OfflineKitClaim& operator=(const OfflineKitClaim&) = delete;

    bool Held() const { return held_; }

private:
    int descriptor_ = -1;
    bool held_ = false;
};

} // namespace KOVA::Core::Storage
