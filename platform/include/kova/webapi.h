// What the web API host hands to a handler, and the table through which it finds the handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <json/value.h>
#include <optional>
#include <string>

namespace KOVA {

/// A parameter read with its type checked.
template <typename T>
class APIParameter {
public:
    APIParameter(std::optional<T> value, bool invalid) : value_(std::move(value)), invalid_(invalid) {}

    /// The value, or the empty value of its type when the parameter is not set.
    T Get() const { return value_.value_or(T()); }
    T Get(const T& fallback) const { return value_.value_or(fallback); }
    bool IsSet() const { return value_.has_value(); }
    /// Missing although required, or of another type.
    bool IsInvalid() const { return invalid_; }

private:
    std::optional<T> value_;
    bool invalid_;
};

class APIRequest {
public:
    enum PARAM_NECESSITY {
        PARAM_REQUIRED = 0,
        PARAM_OPTIONAL = 1,
    };
    /// A further test of the value; may be null.
    using Validator = bool (*)(const Json::Value&);

    explicit APIRequest(Json::Value params) : params_(std::move(params)) {}

    bool HasParam(const std::string& name) const;
    /// The empty name gives the whole parameter object.
    Json::Value GetParam(const std::string& name, const Json::Value& fallback) const;

    APIParameter<bool> GetAndCheckBool(const std::string& name, PARAM_NECESSITY, Validator) const;
    APIParameter<int> GetAndCheckInt(const std::string& name, PARAM_NECESSITY, Validator) const;
    /// A text that holds a NUL is invalid: as a C string it would be another text.
    APIParameter<std::string> GetAndCheckString(const std::string& name, PARAM_NECESSITY, Validator) const;
    APIParameter<Json::Value> GetAndCheckArray(const std::string& name, PARAM_NECESSITY, Validator) const;
    APIParameter<Json::Value> GetAndCheckObject(const std::string& name, PARAM_NECESSITY, Validator) const;

    std::string GetUILanguage() const;

private:
    Json::Value params_;
};

/// The answer to one request. The last word stands.
class APIResponse {
public:
    /// Told of every new answer.
    using Listener = std::function<void(const Json::Value& answer)>;

    explicit APIResponse(Listener listener = nullptr) : listener_(std::move(listener)) {}

    void SetSuccess(Json::Value data);
    void SetError(int code, Json::Value extra);
    /// The error code set last, 0 when the answer is not an error.
    int GetError() const;
    /// False: the handler writes the output itself and the host prints nothing.
    void SetEnableOutput(bool enable) { outputEnabled_ = enable; }

    /// For the host: the answer as the client gets it; null while none is set.
    const Json::Value& Answer() const { return answer_; }
    bool IsOutputEnabled() const { return outputEnabled_; }

private:
    Listener listener_;
    Json::Value answer_;
    bool outputEnabled_ = true;
};

using APIHandler = void(APIRequest* request, APIResponse* response);

/// A row of a module's method table, which an all-zero row ends.
struct APITableRow {
    const char* api;
    int32_t version;
    const char* method;
    APIHandler* handler;
};

} // namespace KOVA
