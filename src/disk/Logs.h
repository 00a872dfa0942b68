// The readers of the test log and of the disk log.
#pragma once

#include <json/value.h>
#include <string>
#include <vector>

namespace KOVA::Core::Storage {

/// Objects whose members are texts for the user to read.
using LogRows = std::vector<Json::Value>;

/// Sets "testLog" to a page of the disk's entries, newest first, and "total". A limit of -1 means all, the
/// empty type any. -1, leaving `out` alone, on failure.
int DiskTestLogRead(const std::string& device, const std::string& type, int limit, int offset,
                    Json::Value& out);
/// The same page as rows of "time", "type" and "result". -1 on failure.
int ProcessTestLog(const std::string& device, const std::string& type, int limit, int offset, LogRows& rows);
/// The disk log, newest first, as rows of "time", "model", "serial", "container", "position" and "event":
/// those that hold the query anywhere but in the container.
bool DiskLogRead(const std::string& query, LogRows& rows);

} // namespace KOVA::Core::Storage
