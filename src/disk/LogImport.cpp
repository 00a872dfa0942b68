#include "disk/LogImport.h"

#include "common/Log.h"
#include "kova/disklog.h"
#include "kova/manager/StorageUtil.h"
#include "kova/notify.h"

#include <algorithm>
#include <optional>

namespace KOVA::Core::Storage {
namespace {

/// Nothing when there is no such file.
std::optional<off_t> FileSize(const char* path)
{
    struct stat status {};
    return os::stat(path, &status) == 0 ? std::optional(status.st_size) : std::nullopt;
}

bool IsTestLogWaiting()
{
    return (FileSize(PREVIOUS_SMART_TEST_LOG) || FileSize(PREVIOUS_ADV_TEST_LOG)) &&
           !FileSize(TEST_LOG_IMPORTING_FLAG);
}

bool IsDiskLogWaiting()
{
    return FileSize(PREVIOUS_DISK_LOG).value_or(0) > 0 && !IsImportingDiskLog();
}

constexpr PreviousLog kLogs[] = {
    {"test", IsTestLogWaiting, "/usr/kova/bin/kova_disk_test_log_import_from_xml",
     "Failed to import disk test log"},
    {"log", IsDiskLogWaiting, "/usr/kova/bin/kova_disk_log_import_from_xml", "Failed to import disk log"},
};

} // namespace

const PreviousLog* FindPreviousLog(std::string_view type)
{
    const auto* found = std::ranges::find(kLogs, type, &PreviousLog::type);
    return found != std::end(kLogs) ? found : nullptr;
}

bool ImportPreviousLog(const PreviousLog& log)
{
    if (QLIBCExecl(log.tool, QLIBC_EXEC_DEFAULT, nullptr) != 0) {
        LogError("%s", log.failure);
        return false;
    }
    const QRT::STORAGE_MANAGER::StorageUtil util;
    const std::string text = util.GetString().Text("log_import_done_note", "");
    if (QLIBCExecl(KOVA_NOTIFY_TOOL, QLIBC_EXEC_DEFAULT, "-e", "false", "@administrators",
                   "pxmnotify:system_event", text.c_str(), nullptr) == -1) {
        LogError("Failed to send notification");
        return false;
    }
    return true;
}

bool IsImportingDiskLog()
{
    return FileSize(DISK_LOG_IMPORTING_FLAG).has_value();
}

} // namespace KOVA::Core::Storage
