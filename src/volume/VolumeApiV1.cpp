#include "volume/VolumeApiV1.h"

#include "common/Log.h"
#include "common/Paging.h"
#include "common/Params.h"
#include "common/Text.h"
#include "kova/manager/Handlers.h"
#include "kova/manager/Volume.h"
#include "volume/PolledTask.h"
#include "volume/VolumeService.h"

#include <utility>

namespace KOVA::Core::Storage {
namespace {

constexpr std::pair<const char*, int> kLocations[] = {
    {"internal", VOL_LOCATION_INTERNAL},
    {"external", kExternalLocations},
    {"all", VOL_LOCATION_INTERNAL | kExternalLocations},
};

constexpr std::pair<const char*, int> kOptions[] = {
    {"include_glusterfs_used", VOLUME_INFO_INCLUDE_GLUSTERFS},
    {"include_cold_storage", VOLUME_INFO_INCLUDE_COLD_STORAGE},
};

/// 0 for a name that the table does not have.
int BitsOf(std::span<const std::pair<const char*, int>> table, const std::optional<std::string>& name)
{
    for (const auto& [known, bits] : table) {
        if (name == known) {
            return bits;
        }
    }
    return 0;
}

void StartCreation(APIRequest* request, APIResponse* response, std::span<const InputKey> keys,
                   bool (VolumeHandler::*create)(const Json::Value&, Json::Value&))
{
    APIPolling polling(request);
    const auto input = ReadInput(*request, keys);
    if (!input) {
        return Refuse(response, ApiError::MissingParameter);
    }
    std::string path;
    Volume::FindUnusedPath(path);
    Json::Value output(Json::objectValue);
    if (!(VolumeHandler().*create)(*input, output)) {
        LogError("Failed to create volume");
        return Refuse(response, ApiError::Failed, output);
    }
    StartTask(polling, request, response, WaitVolumeIdle, path);
}

bool ApplyConf(const Json::Value& entry)
{
    const auto path = StringMember(entry, "vol_path");
    if (!path) {
        return false;
    }
    VolumeConfig config{};
    int fields = 0;
    if (const auto option = StringMember(entry, "atime_opt")) {
        CopyText(config.atimeOpt, *option);
        fields |= VOLUME_CONF_ATIME_OPT;
    }
    if (const auto checked = BoolMember(entry, "atime_checked")) {
        config.atimeChecked = *checked ? 1 : 0;
        fields |= VOLUME_CONF_ATIME_CHECKED;
    }
    if (KOVAVolumeConfSet(path->c_str(), &config, fields) < 0) {
        LogError("Fail to set volume conf of %s", path->c_str());
        return false;
    }
    return true;
}

} // namespace

void VolumeList_v1(APIRequest* request, APIResponse* response)
{
    auto page = Page::From(*request);
    const auto location =
        static_cast<_tag_vol_location_>(BitsOf(kLocations, StringParam(*request, "location")));
    const auto optionName = StringParam(*request, "option");
    if (!page || location == 0 || (request->HasParam("option") && !optionName)) {
        return Refuse(response, ApiError::BadRequest);
    }
    const auto option = static_cast<_tag_volume_info_option_>(BitsOf(kOptions, optionName));
    VolumeService service;
    Json::Value volumes(Json::arrayValue);
    if (!service.GetVolumes(location, option, volumes)) {
        LogError("Fail to get volumes");
        return response->SetError(service.GetErrorNumber(), Json::nullValue);
    }
    // Unlike the other lists, this one starts over past its end, and a limit of 0 means all too.
    page->offset = std::cmp_less(page->offset, volumes.size()) ? page->offset : 0;
    page->limit = page->limit != 0 ? page->limit : -1;

    Json::Value answer;
    answer["total"] = volumes.size();
    answer["offset"] = page->offset;
    answer["volumes"] = page->Of(std::move(volumes));
    response->SetSuccess(std::move(answer));
}

void VolumeGet_v1(APIRequest* request, APIResponse* response)
{
    const auto path = StringParam(*request, "volume_path");
    if (!path) {
        return Refuse(response, ApiError::BadRequest);
    }
    VolumeService service;
    Json::Value volume(Json::objectValue);
    if (!service.GetVolume(*path, volume)) {
        LogError("Fail to get volume of [%s]", path->c_str());
        return response->SetError(service.GetErrorNumber(), Json::nullValue);
    }
    Json::Value answer;
    answer["volume"] = std::move(volume);
    response->SetSuccess(std::move(answer));
}

void VolumeCreate_v1(APIRequest* request, APIResponse* response)
{
    StartCreation(request, response, kCreationKeys, &VolumeHandler::CreateVolume);
}

void VolumeCreateOnExistingPoll_v1(APIRequest* request, APIResponse* response)
{
    constexpr InputKey kKeys[] = {{"allocate_size", Json::stringValue}, {"pool_path", Json::stringValue}};
    StartCreation(request, response, kKeys, &VolumeHandler::CreateVolumeOnPool);
}

void VolumeExpandPoolChild_v1(APIRequest* request, APIResponse* response)
{
    constexpr InputKey kKeys[] = {{"new_size", Json::stringValue}, {"space_id", Json::stringValue}};
    APIPolling polling(request);
    const auto input = ReadInput(*request, kKeys);
    if (!input) {
        return Refuse(response, ApiError::MissingParameter);
    }
    const char* id = (*input)["space_id"].asCString();
    std::string path;
    std::string uuid;
    if (!StorageUtil::ValidSpacePath(id, path, uuid)) {
        LogError("Failed to valid space id [%s]", id);
        return Refuse(response, ApiError::MissingParameter);
    }
    // The library grows only the volume that the id named here, and refuses one that has taken its path
    // since.
    Json::Value named = *input;
    named["space_uuid"] = uuid;
    Json::Value output(Json::objectValue);
    if (!VolumeHandler().ExpandVolumePoolChild(named, output)) {
        LogError("Failed to expand volume pool child");
        return Refuse(response, ApiError::Failed, output);
    }
    StartTask(polling, request, response, WaitVolumeIdle, path);
}

void VolumeConfSet_v1(APIRequest* request, APIResponse* response)
{
    const auto entries = ArrayParam(*request, "volumes");
    if (!entries) {
        LogError("No required parameters");
        return Refuse(response, ApiError::MissingParameter);
    }
    response->SetSuccess(Json::nullValue);
    for (const auto& entry : *entries) {
        if (!ApplyConf(entry)) {
            Refuse(response, ApiError::Failed);
        }
    }
}

} // namespace KOVA::Core::Storage
