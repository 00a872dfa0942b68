// A task is a file that holds its status, and a lock that its process holds while it lives.
#include "kova/polling.h"

#include "core/Files.h"
#include "core/Gate.h"
#include "core/Process.h"
#include "webapi/Guard.h"

#include <sys/file.h>

using namespace platform;

namespace KOVA {
namespace {

constexpr int kOperationFailed = 117;
constexpr size_t kIdDigits = 16;
constexpr size_t kLongestId = 64;

/// Only such an id may become part of a path.
bool IsTaskId(const std::string& id)
{
    return id.size() <= kLongestId && IsName(id, "-");
}

std::string RecordPath(const std::string& id)
{
    return "/run/kova/tasks/" + id + ".json";
}

std::string LockPath(const std::string& id)
{
    return "/run/kova/tasks/" + id + ".lock";
}

Json::Value ReadRecord(const std::string& id)
{
    try {
        return ParseJson(ReadFile(RecordPath(id)).value_or("null"));
    } catch (const std::runtime_error&) {
        return Json::nullValue;
    }
}

} // namespace

void APIPolling::SetRequest(APIRequest* request)
{
    KOVA_GATE_SURE(void, request);
    request_ = request;
}

void APIPolling::SetGroupAttr(const std::string& group)
{
    KOVA_GATE_SURE(void, group);
    group_ = group;
}

void APIPolling::SetRemoveAttr(bool remove)
{
    KOVA_GATE_SURE(void, remove);
    remove_ = remove;
}

void APIPolling::SetPrefixAttr(const std::string& prefix)
{
    KOVA_GATE_SURE(void, prefix);
    prefix_ = prefix;
}

bool APIPolling::Start(APIResponse* response, Task* task, const char* data)
{
    // Failing, too, has to answer the request: its handler has no more to say.
    KOVA_GATE_ENTER(Returns, response, task, data);
    const std::string id = prefix_ + '-' + RandomHex(kIdDigits);
    const auto run = [&](const std::function<void()>& underWay) {
        const Descriptor alive = Lock(LockPath(id), LOCK_EX);
        Json::Value record;
        record["group"] = group_;
        record["remove"] = remove_;
        record["finished"] = false;
        APIResponse answers([&](const Json::Value& answer) {
            if (std::exchange(record["answer"], answer) != answer &&
                WriteFile(RecordPath(id), JsonText(record))) {
                underWay();
            }
        });
        EnsureAnswer("task " + id, answers, [&] { task(request_, &answers, data); });
        record["finished"] = true;
        WriteFile(RecordPath(id), JsonText(record));
    };
    if (kovaGate.Intercepted() || !IsTaskId(id) || !StartBackground(run)) {
        error_ = POLLING_ERR_CANNOT_START;
        response->SetError(kOperationFailed, error_);
        return false;
    }
    Json::Value started;
    started["task_id"] = id;
    response->SetSuccess(started);
    return true;
}

bool APIPolling::Status(const std::string& taskId, Json::Value& out)
{
    KOVA_GATE(false, taskId, out);
    const bool known = IsTaskId(taskId) && FileExists(RecordPath(taskId));
    // Asked before the record is read, so that a task which ends in between is not taken for a killed one.
    const bool gone = known && Lock(LockPath(taskId), LOCK_SH | LOCK_NB);
    const Json::Value record = known ? ReadRecord(taskId) : Json::nullValue;
    if (!record.isObject()) {
        error_ = POLLING_ERR_NO_SUCH_TASK;
        return false;
    }
    const bool finished = record["finished"] == true;
    APIResponse killed;
    killed.SetError(kOperationFailed, Json::nullValue);
    out["finished"] = finished || gone;
    out["answer"] = gone && !finished ? killed.Answer() : record["answer"];
    if ((finished || gone) && record["remove"] == true) {
        RemoveFile(RecordPath(taskId));
        RemoveFile(LockPath(taskId));
    }
    return true;
}

int APIPolling::GetError() const
{
    KOVA_GATE_SURE(int);
    return error_;
}

} // namespace KOVA
