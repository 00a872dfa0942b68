#include "common/Params.h"

#include "common/Api.h"

namespace KOVA {
namespace {

template <typename T>
std::optional<T> IfSet(const APIParameter<T>& parameter)
{
    return parameter.IsSet() ? std::optional(parameter.Get()) : std::nullopt;
}

} // namespace

std::optional<std::string> AsString(const Json::Value& value)
{
    if (!value.isString() || value.asString().find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return value.asString();
}

const Json::Value& Member(const Json::Value& object, const char* key)
{
    return object.isObject() ? object[key] : Json::Value::nullSingleton();
}

std::optional<std::string> StringMember(const Json::Value& object, const char* key)
{
    return AsString(Member(object, key));
}

std::optional<int> IntMember(const Json::Value& object, const char* key)
{
    const Json::Value& value = Member(object, key);
    return value.isInt() ? std::optional(value.asInt()) : std::nullopt;
}

std::optional<bool> BoolMember(const Json::Value& object, const char* key)
{
    const Json::Value& value = Member(object, key);
    return value.isBool() ? std::optional(value.asBool()) : std::nullopt;
}

Json::Value AllParams(const APIRequest& request)
{
    return request.GetParam("", Json::nullValue);
}

std::optional<std::string> StringParam(const APIRequest& request, const char* name)
{
    return IfSet(request.GetAndCheckString(name, APIRequest::PARAM_REQUIRED, nullptr));
}

std::optional<int> IntParam(const APIRequest& request, const char* name)
{
    return IfSet(request.GetAndCheckInt(name, APIRequest::PARAM_REQUIRED, nullptr));
}

std::optional<bool> BoolParam(const APIRequest& request, const char* name)
{
    return IfSet(request.GetAndCheckBool(name, APIRequest::PARAM_REQUIRED, nullptr));
}

std::optional<Json::Value> ArrayParam(const APIRequest& request, const char* name)
{
    return IfSet(request.GetAndCheckArray(name, APIRequest::PARAM_REQUIRED, nullptr));
}

bool FlagParam(const APIRequest& request, const char* name)
{
    return request.GetAndCheckBool(name, APIRequest::PARAM_OPTIONAL, nullptr).Get(false);
}

void RefuseInvalid(APIResponse* response, SourceLine caller)
{
    os::syslog(LOG_ERR, "%s:%d Invalid parameter", caller.file, caller.line);
    Refuse(response, ApiError::MissingParameter);
}

} // namespace KOVA
