// The input and output of a CGI call. Building one reads nothing, and neither does anything else until the
// caller has been found authorised.
#pragma once

#include <json/value.h>
#include <optional>
#include <string>

class WebMan {
public:
    /// `jsonBody`: the request's body, if it has one, is JSON.
    explicit WebMan(bool jsonBody) : jsonBody_(jsonBody) {}

    /// Whether the request bears the machine's token, which stands for an administrator in a session.
    bool IsAuthorized(const char* application, int needsAdmin, int needsSession);
    /// The body, which this object owns; null when there is none. Throws unless it is a JSON object.
    Json::Value* In();
    /// A value of the query string, or the fallback. The text lives until the next call.
    const char* In(const char* name, const char* fallback);

    /// Write to standard output, which the caller flushes.
    void WriteHeader(const char* contentType);
    void WriteBody(const Json::Value& body);

private:
    bool jsonBody_;
    bool authorized_ = false;
    std::optional<Json::Value> body_;
    std::string value_;
};
