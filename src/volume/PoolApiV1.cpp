#include "volume/PoolApiV1.h"

#include "common/Log.h"
#include "common/Paging.h"
#include "common/Params.h"
#include "kova/manager/Handlers.h"
#include "kova/manager/Pool.h"
#include "volume/PolledTask.h"

namespace KOVA::Core::Storage {

void PoolList_v1(APIRequest* request, APIResponse* response)
{
    const auto page = Page::From(*request);
    if (!page) {
        return Refuse(response, ApiError::BadRequest);
    }
    const Pool pool;
    const Space scope(SPACE_REF_VOLUME | SPACE_REF_ISCSI_LUN | SPACE_REF_POOL | SPACE_REF_UNUSED);
    Json::Value pools(Json::arrayValue);
    if (!pool.DumpPools(scope, pools)) {
        LogError("Failed to list pool");
        return Refuse(response, ApiError::BadRequest);
    }
    pool.DumpUnDeployed(scope, pools);
    pool.DumpDeployed(scope, SPACE_REF_VOLUME, pools);
    pool.DumpDeployed(scope, SPACE_REF_ISCSI_LUN, pools);

    Json::Value answer;
    answer["pools"] = page->Of(std::move(pools));
    response->SetSuccess(std::move(answer));
}

void PoolCreate_v1(APIRequest* request, APIResponse* response)
{
    APIPolling polling(request);
    const auto input = ReadInput(*request, kCreationKeys);
    if (!input) {
        return Refuse(response, ApiError::MissingParameter);
    }
    std::string path;
    const std::string id =
        Pool::FindUnsedPoolPath(path) ? StorageUtil::ToUISpaceID(SPACE_REF_POOL, path) : "";
    Json::Value output(Json::objectValue);
    if (!PoolHandler().CreatePool(*input, output)) {
        LogError("Failed to create pool");
        return Refuse(response, ApiError::Failed, output);
    }
    StartTask(polling, request, response, WaitPoolIdle, id);
}

void PoolExpandByAddDisk_v1(APIRequest* request, APIResponse* response)
{
    constexpr InputKey kKeys[] = {{"disk_id", Json::arrayValue}, {"space_id", Json::stringValue}};
    APIPolling polling(request);
    const auto input = ReadInput(*request, kKeys);
    if (!input) {
        return Refuse(response, ApiError::MissingParameter);
    }
    Json::Value output;
    if (!PoolHandler().ExpandPoolByAddDisk(*input, output)) {
        LogError("Failed to expand pool by adding disk");
        return Refuse(response, ApiError::Failed);
    }
    StartTask(polling, request, response, WaitPoolIdle, (*input)["space_id"].asString());
}

void PoolGetProgress_v1(APIRequest* request, APIResponse* response)
{
    APIPolling polling(request);
    const std::string taskId = StringParam(*request, "task_id").value_or("");
    if (taskId.empty()) {
        return Refuse(response, ApiError::MissingParameter);
    }
    Json::Value status;
    if (!polling.Status(taskId, status)) {
        return Refuse(response, ApiError::Failed, polling.GetError());
    }
    response->SetSuccess(status);
}

void PoolDelete_v1(APIRequest* request, APIResponse* response)
{
    APIPolling polling;
    const auto id = StringParam(*request, "space_id");
    if (!id) {
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value input;
    input["space_id"] = *id;
    Json::Value output;
    if (!PoolHandler().DeletePool(input, output)) {
        LogError("Failed to delete pool [%s]", id->c_str());
        return Refuse(response, ApiError::BadRequest);
    }
    StartTask(polling, request, response, WaitPoolDeleted, *id);
}

} // namespace KOVA::Core::Storage
