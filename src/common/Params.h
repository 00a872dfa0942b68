// Reading parameters without ever throwing. Each reader gives nothing for a value that is absent or of
// another type; a text that holds a NUL counts as of another type, since a C call would see it cut.
#pragma once

#include "common/Log.h"
#include "kova/webapi.h"

#include <optional>
#include <string>

namespace KOVA {

std::optional<std::string> AsString(const Json::Value& value);

/// A member of what need not be an object at all; null when there is none.
const Json::Value& Member(const Json::Value& object, const char* key);
std::optional<std::string> StringMember(const Json::Value& object, const char* key);
std::optional<int> IntMember(const Json::Value& object, const char* key);
std::optional<bool> BoolMember(const Json::Value& object, const char* key);

Json::Value AllParams(const APIRequest& request);
std::optional<std::string> StringParam(const APIRequest& request, const char* name);
std::optional<int> IntParam(const APIRequest& request, const char* name);
std::optional<bool> BoolParam(const APIRequest& request, const char* name);
std::optional<Json::Value> ArrayParam(const APIRequest& request, const char* name);
/// An optional boolean, such as "force": false unless it is there and true.
bool FlagParam(const APIRequest& request, const char* name);

/// Answers 114, and logs "Invalid parameter" in the caller's name.
void RefuseInvalid(APIResponse* response, SourceLine caller = SourceLine());

} // namespace KOVA
