// What the older volume and pool handlers read alike. When one of these gives nothing, it has refused the
// request.
#pragma once

#include "common/Api.h"

#include <optional>

namespace KOVA::Storage::CGI {

/// A text that the method cannot do without.
std::optional<std::string> RequiredText(const APIRequest& request, APIResponse* response, const char* name);
/// The path of the space that "space_id" names.
std::optional<std::string> NamedSpace(const APIRequest& request, APIResponse* response);
/// The same, with the uuid of the space found there in the same look; empty while it has none yet.
std::optional<std::string> NamedSpace(const APIRequest& request, APIResponse* response, std::string& uuid);
/// The same for a scrubbing method, whose log lines are its own.
std::optional<std::string> ScrubbedSpace(const APIRequest& request, APIResponse* response,
                                         bool hasOtherParameters = true);
/// The same, with the uuid of the space found there in the same look; empty while it has none yet.
std::optional<std::string> ScrubbedSpace(const APIRequest& request, APIResponse* response, std::string& uuid);
/// The same, for a method that needs other parameters besides the id.
std::optional<std::string> ScrubbedSpace(const APIRequest& request, APIResponse* response,
                                         bool hasOtherParameters, std::string& uuid);

/// The extra of a deletion that installed packages stand in the way of.
Json::Value PackagesError(const std::string& volumes, const std::string& packages,
                          int line = __builtin_LINE());

} // namespace KOVA::Storage::CGI
