// The long operations of the newer interface. The storage library does the work; a task that the host runs
// follows it through the lists, and keeps an answer up to date for get_progress.
#pragma once

#include "common/Api.h"
#include "kova/polling.h"

#include <span>

namespace KOVA::Core::Storage {

struct InputKey {
    const char* name;
    Json::ValueType type;
};

/// What a creation on disks takes, of a volume or of a pool.
inline constexpr InputKey kCreationKeys[] = {
    {"allocate_size", Json::stringValue},  {"disk_id", Json::arrayValue},
    {"device_type", Json::stringValue},    {"is_pool_child", Json::booleanValue},
    {"is_disk_check", Json::booleanValue}, {"spare_disk_count", Json::stringValue},
};

/// An object of exactly these parameters. Nothing, and a log line, when one is missing or of another type.
std::optional<Json::Value> ReadInput(const APIRequest& request, std::span<const InputKey> keys);

/// Hands the request over to the host, which answers it.
void StartTask(APIPolling& polling, APIRequest* request, APIResponse* response, APIPolling::Task* task,
               const std::string& identity);

// The tasks. Their data is a pool's id, or a volume's path.
APIPolling::Task WaitPoolIdle;
APIPolling::Task WaitPoolDeleted;
APIPolling::Task WaitVolumeIdle;

} // namespace KOVA::Core::Storage
