/*
 * Serves a CGI program's input and output. IsAuthorized has to be called first: until it has
 * succeeded, both forms of In act as if the request had brought nothing.
 */
#include "kova/webman.h"

#include "core/Gate.h"
#include "webapi/Cgi.h"

#include <cstdio>

using namespace platform;

bool WebMan::IsAuthorized(const char* application, int needsAdmin, int needsSession)
{
    KOVA_GATE(false, application, needsAdmin, needsSession);
    authorized_ = cgi::IsAuthorized();
    return authorized_;
}

Json::Value* WebMan::In()
{
    KOVA_GATE(nullptr);
    if (!authorized_ || !jsonBody_ || cgi::BodyLength() == 0) {
        return nullptr;
    }
    // Standard input can be read only once, so the parsed body is kept for later calls.
    if (!body_) {
        try {
            body_ = ParseJson(cgi::SmallBody().value_or(""));
        } catch (const std::runtime_error&) {
            body_.emplace(); // the parser's reason may quote the body, secrets and all
        }
    }
    if (!body_->isObject()) {
        throw std::runtime_error("The body must be a JSON object");
    }
    return &*body_;
}

// The result points into value_ and lasts until the next call, so copy it to keep it. The fallback
// comes back as the caller's own pointer.
const char* WebMan::In(const char* name, const char* fallback)
{
    KOVA_GATE(fallback, name, fallback);
    const auto value = authorized_ ? cgi::QueryValue(OrEmpty(name)) : std::nullopt;
    if (!value) {
        return fallback;
    }
    // Cut at a NUL, the value would be another one.
    value_ = value->find('\0') == std::string::npos ? *value : "";
    return value_.c_str();
}

// The blank line ends the headers, so call this once and before WriteBody.
void WebMan::WriteHeader(const char* contentType)
{
    KOVA_GATE_SURE(void, contentType);
    std::printf("Content-Type: %s\r\n\r\n", OrEmpty(contentType).c_str());
}

void WebMan::WriteBody(const Json::Value& body)
{
    KOVA_GATE_SURE(void, body);
    std::puts(JsonText(body).c_str());
}
