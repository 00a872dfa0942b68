// Erasing a whole disk with the drive's own security erase.
#pragma once

#include <string>

namespace KOVA::Core::Storage {

/// The name under which the node is erased, "/dev/erase" and the disk's name, must fit 32 bytes.
constexpr size_t kLongestErasedName = 32 - sizeof "/dev/erase";

/// Waits for the erase of a device that DiskName accepts, and reports how it ended.
bool SecureErase(const std::string& device);

} // namespace KOVA::Core::Storage
