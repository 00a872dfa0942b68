#include "disk/SmartSchedulerApiV1.h"

#include "common/Params.h"
#include "common/Records.h"
#include "common/RootSection.h"
#include "disk/ScheduledTest.h"
#include "kova/manager/Disk.h"

#include <ctime>

namespace KOVA::Core::Storage {
namespace {

/// "tasks", when it is an array of nothing but what `isValid` accepts: no change is begun on a bad list.
template <typename Predicate>
std::optional<Json::Value> TasksParam(const APIRequest& request, Predicate isValid)
{
    auto tasks = ArrayParam(request, "tasks");
    return tasks && std::all_of(tasks->begin(), tasks->end(), isValid) ? tasks : std::nullopt;
}

bool IsId(const Json::Value& id)
{
    return id.isInt();
}

bool IsState(const Json::Value& state)
{
    return IntMember(state, "id") && BoolMember(state, "enabled");
}

void StartToday(KOVASchedTask& task)
{
    constexpr int kFirstYear = 1900;
    const time_t now = std::time(nullptr);
    tm today{};
    localtime_r(&now, &today);
    task.kind = SCHED_KIND_FROM_DATE;
    task.startYear = today.tm_year + kFirstYear;
    task.startMonth = today.tm_mon + 1;
    task.startDay = today.tm_mday;
}

Json::Value ListItem(const KOVASchedTask* task)
{
    Json::Value item;
    item["enabled"] = KOVASchedTaskIsEnabled(task);
    item["id"] = KOVASchedTaskGetID(task);
    item["task_name"] = KOVASchedTaskGetName(task);
    item["app_name"] = KOVASchedTaskGetAppName(task);
    item["simple_edit_form"] = KOVASchedTaskIsSimpleEditForm(task);
    item["edit_form"] = KOVASchedTaskGetEditForm(task);
    item["edit_app"] = KOVASchedTaskGetEditDialog(task);
    item["app"] = KOVASchedTaskGetApp(task);
    item["can_run"] = KOVASchedTaskIsCanRunFromUI(task);
    item["app_args"] = KOVASchedTaskGetAppArgs(task);
    item["action"] = KOVASchedTaskGetAction(task);
    item["next_trigger_time"] = KOVASchedTaskGetNextTriggerTime(task);
    return item;
}

} // namespace

void SmartSchedulerGet_v1(APIRequest* request, APIResponse* response)
{
    const auto id = IntParam(*request, "id");
    if (!id) {
        return RefuseInvalid(response);
    }
    const ScheduledTask task(KOVASchedTaskAlloc());
    if (!task) {
        LogLibraryError("alloc task failed. id:[%d] ", *id);
        return Refuse(response, ApiError::Failed);
    }
    if (KOVASchedTaskLoad(*id, task.Get()) < 0) {
        LogLibraryError("load task failed. id:[%d] ", *id);
        return Refuse(response, ApiError::Failed);
    }
    Json::Value answer;
    Json::Value& json = answer["task"].append(Json::objectValue);
    if (!KOVASchedTaskConvertToJson_Basic(task.Get(), json)) {
        LogLibraryError("convert task to json (basic) faield. id:[%d] ", *id);
        return Refuse(response, ApiError::Failed);
    }
    if (*id == SCHED_NEW_TASK) {
        StartToday(*task);
    }
    if (!KOVASchedTaskConvertToJson_Schedule(task.Get(), json)) {
        LogLibraryError("convert task to json (schedule) faield. id:[%d] ", *id);
        return Refuse(response, ApiError::Failed);
    }
    if (!AsRoot([&] { return DiskTestToJson(task.Get(), json["app"]); })) {
        LogLibraryError("convert task to json (app) faield. id:[%d] ", *id);
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(std::move(answer));
}

void SmartSchedulerSet_v1(APIRequest* request, APIResponse* response)
{
    Json::Value json;
    for (const char* part : {"basic", "schedule", "app"}) {
        json[part] = request->GetAndCheckObject(part, APIRequest::PARAM_REQUIRED, nullptr).Get();
    }
    if (!json["basic"].isObject() || !json["schedule"].isObject()) {
        return RefuseInvalid(response);
    }
    const ScheduledTask task(KOVASchedTaskAlloc());
    if (!task) {
        LogLibraryError("Failed to new task. ");
        return Refuse(response, ApiError::Failed);
    }
    if (!KOVASchedTaskConvertFromJson_Basic(json, task.Get())) {
        LogLibraryError("Convert task from json (basic) failed. ");
        return Refuse(response, ApiError::Failed);
    }
    if (!KOVASchedTaskConvertFromJson_Schedule(json, task.Get())) {
        LogLibraryError("Convert task from json (schedule) failed. ");
        return Refuse(response, ApiError::Failed);
    }
    if (!DiskTestFromJson(json["app"], task.Get())) {
        LogLibraryError("Convert task from json (app) failed. ");
        return Refuse(response, ApiError::Failed);
    }
    if (AsRoot([&] { return KOVASchedTaskSave(task.Get()); }) < 0) {
        LogLibraryError("Save task failed. ");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void SmartSchedulerList_v1(APIRequest*, APIResponse* response)
{
    Owned<KOVASchedTask, KOVASchedTaskListFree> tasks;
    if (KOVASchedTaskListGet(tasks.Out(), Disk::onlyListable) < 0) {
        LogLibraryError("get task list failed. ");
        return Refuse(response, ApiError::Failed);
    }
    Json::Value items(Json::arrayValue);
    for (const KOVASchedTask* task = tasks.Get(); task != nullptr; task = KOVASchedTaskNext(task)) {
        if (KOVASchedTaskGetApp(task) == kDiskTestApp) {
            items.append(ListItem(task));
        }
    }
    Json::Value answer;
    answer["total"] = items.size();
    answer["items"] = items.empty() ? Json::Value("") : items;
    response->SetSuccess(std::move(answer));
}

void SmartSchedulerDelete_v1(APIRequest* request, APIResponse* response)
{
    const auto ids = TasksParam(*request, IsId);
    if (!ids) {
        return RefuseInvalid(response);
    }
    for (const Json::Value& id : *ids) {
        if (AsRoot([&] { return KOVASchedTaskRemove(id.asInt()); }) < 0) {
            LogLibraryError("Failed to delete task %ld. ", long{id.asInt()});
            return Refuse(response, ApiError::Failed);
        }
    }
    response->SetSuccess(Json::nullValue);
}

void SmartSchedulerRun_v1(APIRequest* request, APIResponse* response)
{
    const auto ids = request->HasParam("tasks") ? TasksParam(*request, IsId) : Json::Value(Json::arrayValue);
    if (!ids) {
        return RefuseInvalid(response);
    }
    for (const Json::Value& id : *ids) {
        if (AsRoot([&] { return KOVASchedTaskRun(id.asInt(), 0, 0); }) < 0) {
            LogLibraryError("Failed to run task [%ld]. ", long{id.asInt()});
            return Refuse(response, ApiError::Failed);
        }
    }
    response->SetSuccess(Json::nullValue);
}

void SmartSchedulerChangeState_v1(APIRequest* request, APIResponse* response)
{
    const auto states = TasksParam(*request, IsState);
    if (!states) {
        return RefuseInvalid(response);
    }
    const ScheduledTask task(KOVASchedTaskAlloc());
    if (!task) {
        LogLibraryError("Failed to new task %ld. ", long{SCHED_NEW_TASK});
        return Refuse(response, ApiError::Failed);
    }
    for (const Json::Value& state : *states) {
        const int id = state["id"].asInt();
        // The id of a new task would load, and saving that would add an empty task.
        if (id == SCHED_NEW_TASK || KOVASchedTaskLoad(id, task.Get()) < 0) {
            LogLibraryError("Failed to get task %ld. ", long{id});
            return Refuse(response, ApiError::Failed);
        }
        KOVASchedCTaskSetState(task.Get(), state["enabled"].asBool() ? 1 : 0);
        if (AsRoot([&] { return KOVASchedTaskSave(task.Get()); }) < 0) {
            LogLibraryError("Failed to upadte task %ld. ", long{id});
            return Refuse(response, ApiError::Failed);
        }
    }
    response->SetSuccess(Json::nullValue);
}

} // namespace KOVA::Core::Storage
