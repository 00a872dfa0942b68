// What the system log and the administrators are told about a disk. When the disk cannot be identified, that
// is logged and nothing is told.
#pragma once

#include <string>

namespace KOVA::Core::Storage {

void LogWriteCacheChange(const std::string& device, bool enabled);
/// Writes the log entry and sends the notification.
void ReportSecureErase(const std::string& device, bool erased);

} // namespace KOVA::Core::Storage
