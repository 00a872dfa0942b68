#include "volume/VolumeManagerApi.h"

#include "common/Log.h"
#include "common/Params.h"
#include "common/Records.h"
#include "volume/VolumeManager.h"

namespace KOVA::Storage::CGI {

void VolumeCreate(APIRequest* request, APIResponse* response)
{
    VolumeManager manager;
    CREATE_VOLUME_INPUT input;
    bool force = false;
    if (!VolumeManager::CreateVolumeInputValidate(AllParams(*request), input, force)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    const StringList disks(input.space.disks);
    Json::Value extra(Json::objectValue);
    if (!VolumeManager::CreateFeasibilityCheck(force, input.fsType, extra)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    if (!manager.CreateVolume(input, extra)) {
        LogError("Fail to create volume");
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

} // namespace KOVA::Storage::CGI
