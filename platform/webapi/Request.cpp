/*
 * Gives handlers checked access to a request's parameters and builds the JSON answer they return.
 * The typed getters differ only in the type test they pass to Check, which settles whether a
 * parameter is absent, unusable or good. On the response side, SetSuccess and SetError each
 * replace the whole answer and then tell the listener, if there is one, so the last call decides
 * what the client gets.
 */
#include "core/Text.h"
#include "kova/webapi.h"

namespace KOVA {
namespace {

// The second member of the result marks an error. An absent parameter is one only if it is
// required, whereas a present one of the wrong type is an error even when optional, so a caller's
// mistake is not taken for an omission.
template <typename T>
APIParameter<T> Check(const Json::Value& params, const std::string& name,
                      APIRequest::PARAM_NECESSITY necessity, APIRequest::Validator validator,
                      bool (*hasType)(const Json::Value&))
{
    if (!params.isMember(name)) {
        return {std::nullopt, necessity == APIRequest::PARAM_REQUIRED};
    }
    const Json::Value& value = params[name];
    // The type is tested first, so a validator sees only values of the type it expects.
    if (!hasType(value) || (validator != nullptr && !validator(value))) {
        return {std::nullopt, true};
    }
    if constexpr (std::is_same_v<T, Json::Value>) {
        return {value, false};
    } else {
        return {value.as<T>(), false};
    }
}

} // namespace

bool APIRequest::HasParam(const std::string& name) const
{
    return params_.isMember(name);
}

// An empty name returns all parameters at once, and the fallback is then ignored.
Json::Value APIRequest::GetParam(const std::string& name, const Json::Value& fallback) const
{
    return name.empty() ? params_ : params_.get(name, fallback);
}

APIParameter<bool> APIRequest::GetAndCheckBool(const std::string& name, PARAM_NECESSITY necessity,
                                               Validator validator) const
{
    return Check<bool>(params_, name, necessity, validator, [](auto& value) { return value.isBool(); });
}

// The jsoncpp test goes by value: 3.0 passes as an integer, but 2147483648 does not fit an int and
// is refused.
APIParameter<int> APIRequest::GetAndCheckInt(const std::string& name, PARAM_NECESSITY necessity,
                                             Validator validator) const
{
    return Check<int>(params_, name, necessity, validator, [](auto& value) { return value.isInt(); });
}

APIParameter<std::string> APIRequest::GetAndCheckString(const std::string& name, PARAM_NECESSITY necessity,
                                                        Validator validator) const
{
    return Check<std::string>(params_, name, necessity, validator,
                              [](auto& value) { return platform::AsText(value).has_value(); });
}

APIParameter<Json::Value> APIRequest::GetAndCheckArray(const std::string& name, PARAM_NECESSITY necessity,
                                                       Validator validator) const
{
    return Check<Json::Value>(params_, name, necessity, validator,
                              [](auto& value) { return value.isArray(); });
}

APIParameter<Json::Value> APIRequest::GetAndCheckObject(const std::string& name, PARAM_NECESSITY necessity,
                                                        Validator validator) const
{
    return Check<Json::Value>(params_, name, necessity, validator,
                              [](auto& value) { return value.isObject(); });
}

std::string APIRequest::GetUILanguage() const
{
    return "en"; // the only language of the interface texts
}

void APIResponse::SetSuccess(Json::Value data)
{
    // Starting from an empty object drops an "error" left by an earlier SetError.
    answer_ = Json::objectValue;
    answer_["success"] = true;
    answer_["data"] = std::move(data);
    if (listener_) {
        listener_(answer_);
    }
}

// Code 117 without extra gives {"success": false, "error": {"code": 117, "extra": null}}.
void APIResponse::SetError(int code, Json::Value extra)
{
    answer_ = Json::objectValue;
    answer_["success"] = false;
    answer_["error"]["code"] = code;
    answer_["error"]["extra"] = std::move(extra);
    if (listener_) {
        listener_(answer_);
    }
}

// Gives 0 after a success or before any answer, since jsoncpp reads a missing member as null and
// null as 0.
int APIResponse::GetError() const
{
    return answer_["error"]["code"].asInt();
}

} // namespace KOVA
