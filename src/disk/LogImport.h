// The logs that an earlier installation has left behind.
#pragma once

#include <string_view>

namespace KOVA::Core::Storage {

struct PreviousLog {
    std::string_view type;
    /// Whether there is one, and no import of it under way.
    bool (*isWaiting)();
    const char* tool;
    const char* failure;
};

/// The test log for "test", the disk log for "log"; null for any other type.
const PreviousLog* FindPreviousLog(std::string_view type);
/// Waits for the import, then notifies the administrators.
bool ImportPreviousLog(const PreviousLog& log);
bool IsImportingDiskLog();

} // namespace KOVA::Core::Storage
