#include "webapi/Guard.h"

#include "core/Gate.h"
#include "core/Process.h"
#include "kova/os.h"

#include <syslog.h>

namespace platform {
namespace {

constexpr int kInternalError = 100;

/// What went wrong; empty when the handler answered.
std::string Run(const KOVA::APIResponse& response, const std::function<void()>& handler)
{
    try {
        const gate::Side module(gate::Side::Module);
        handler();
    } catch (const std::exception& error) {
        return std::string("the handler threw: ") + error.what();
    } catch (...) {
        return "the handler threw";
    }
    return response.Answer().isNull() ? "the handler set no answer" : "";
}

} // namespace

void EnsureAnswer(const std::string& name, KOVA::APIResponse& response, const std::function<void()>& handler)
{
    const gate::Side host(gate::Side::Platform);
    if (const std::string bug = Run(response, handler); !bug.empty()) {
        os::syslog(LOG_ERR, "host: %s: %s", name.c_str(), bug.c_str());
        Json::Value extra;
        extra["host"] = bug;
        response.SetError(kInternalError, extra);
    }
    // What the request was given, the jobs that it forked hold on to. A host may serve the next request in
    // this process, which must not keep those names from others.
    LetGoOfClaims();
}

} // namespace platform
