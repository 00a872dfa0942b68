/*
 * Turns the "space_id" of a request into the path of a space, and on request its uuid, answering
 * the client itself when that fails. A caller that gets nothing must therefore just return,
 * without a second refusal. An absent parameter is refused as missing, an id that ValidSpacePath
 * rejects as a bad request. The scrubbing variants share one helper that differs in its log lines.
 */
#include "volume/SpaceRequests.h"

#include "common/Log.h"
#include "common/Params.h"
#include "kova/manager/StorageUtil.h"

namespace KOVA::Storage::CGI {

std::optional<std::string> RequiredText(const APIRequest& request, APIResponse* response, const char* name)
{
    auto text = StringParam(request, name);
    if (!text) {
        LogError("No required parameters");
        Refuse(response, ApiError::MissingParameter);
    }
    return text;
}

std::optional<std::string> NamedSpace(const APIRequest& request, APIResponse* response)
{
    std::string uuid;
    return NamedSpace(request, response, uuid);
}

std::optional<std::string> NamedSpace(const APIRequest& request, APIResponse* response, std::string& uuid)
{
    const auto id = RequiredText(request, response, "space_id");
    std::string path;
    // Without an id, RequiredText has already refused, so the test of `id` keeps the response from
    // being refused twice.
    if (id && !StorageUtil::ValidSpacePath(id->c_str(), path, uuid)) {
        LogError("Bad request");
        Refuse(response, ApiError::BadRequest);
        return std::nullopt;
    }
    return id ? std::optional(path) : std::nullopt;
}

namespace {

std::optional<std::string> ScrubbedSpace(const APIRequest& request, APIResponse* response,
                                         bool hasOtherParameters, std::string* uuid)
{
    const auto id = StringParam(request, "space_id");
    // This comes before the look-up, so a request that lacks a parameter and also has a bad id is
    // answered as missing a parameter.
    if (!id || !hasOtherParameters) {
        LogError("Scrubbing:No required parameters");
        Refuse(response, ApiError::MissingParameter);
        return std::nullopt;
    }
    std::string path;
    // A null `uuid` means that the caller wants the path alone.
    if (!(uuid != nullptr ? StorageUtil::ValidSpacePath(id->c_str(), path, *uuid)
                          : StorageUtil::ValidSpacePath(id->c_str(), path))) {
        LogError("Scrubbing:Bad request");
        Refuse(response, ApiError::BadRequest);
        return std::nullopt;
    }
    return path;
}

} // namespace

std::optional<std::string> ScrubbedSpace(const APIRequest& request, APIResponse* response,
                                         bool hasOtherParameters)
{
    return ScrubbedSpace(request, response, hasOtherParameters, nullptr);
}

std::optional<std::string> ScrubbedSpace(const APIRequest& request, APIResponse* response, std::string& uuid)
{
    return ScrubbedSpace(request, response, true, &uuid);
}

std::optional<std::string> ScrubbedSpace(const APIRequest& request, APIResponse* response,
                                         bool hasOtherParameters, std::string& uuid)
{
    return ScrubbedSpace(request, response, hasOtherParameters, &uuid);
}

Json::Value PackagesError(const std::string& volumes, const std::string& packages, int line)
{
    Json::Value extra;
    StorageUtil::CGIErrno(extra, "pkgmgr", "error_remove_vol_dep_packages", line);
    // The parameters are told apart by position, so the volumes must stay ahead of the packages.
    extra["errinfo"]["params"].append(volumes);
    extra["errinfo"]["params"].append(packages);
    return extra;
}

} // namespace KOVA::Storage::CGI
