#include "frame/StorageApiV1.h"

#include "common/Log.h"
#include "frame/StorageManager.h"

namespace KOVA::Storage::CGI {

void StorageLoadInfo_v1(APIRequest*, APIResponse* response)
{
    Json::Value answer(Json::objectValue);
    if (!StorageManager().LoadInfo(answer)) {
        LogError("Failed to load storage info");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(std::move(answer));
}

} // namespace KOVA::Storage::CGI
