// A task that the web API host runs in the background for a request, and that later requests can ask about.
#pragma once

#include "kova/webapi.h"

namespace KOVA {

enum POLLING_ERROR : int {
    POLLING_ERR_NONE = 0,
    POLLING_ERR_NO_SUCH_TASK = 1,
    POLLING_ERR_CANNOT_START = 2,
};

class APIPolling {
public:
    /// Each answer that the task sets replaces the one before.
    using Task = void(APIRequest* request, APIResponse* response, const char* data);

    explicit APIPolling(APIRequest* request = nullptr) : request_(request) {}

    /// The request that the task is handed.
    void SetRequest(APIRequest* request);
    /// The group of users that the task is recorded for.
    void SetGroupAttr(const std::string& group);
    /// Whether the task is forgotten once it has been read as finished.
    void SetRemoveAttr(bool remove);
    /// What the task's id starts with: letters and digits.
    void SetPrefixAttr(const std::string& prefix);

    /// Answers {"task_id"} once the task has set its first answer; when it cannot be started, 117 with the
    /// error number.
    bool Start(APIResponse* response, Task* task, const char* data);
    /// Fills `out` with "finished" and the latest "answer".
    bool Status(const std::string& taskId, Json::Value& out);
    /// The POLLING_ERROR of the last failure.
    int GetError() const;

private:
    APIRequest* request_;
    std::string group_;
    std::string prefix_;
    bool remove_ = false;
    int error_ = POLLING_ERR_NONE;
};

} // namespace KOVA
