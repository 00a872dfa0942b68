// A log as a file for the browser to download.
#pragma once

#include "disk/Logs.h"

namespace KOVA::Core::Storage {

enum class LogKind {
    Test,
    Disk,
};

/// Writes the HTTP headers and the file, "html" or "csv", to standard output.
void WriteLogExport(const std::string& type, LogKind kind, const LogRows& rows);

} // namespace KOVA::Core::Storage
