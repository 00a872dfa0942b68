// The frame that the iSCSI handlers share: one request, the parameters picked from it, and its answer.
#pragma once

#include "common/Api.h"
#include "common/Log.h"
#include "kova/manager/iSCSIUtil.h"

#include <functional>
#include <initializer_list>

namespace KOVA::Core::Storage {

class Exchange {
public:
    using Names = std::initializer_list<const char*>;

    /// The log lines carry the name of the handler that builds this.
    Exchange(APIRequest* request, APIResponse* response, const char* handler = __builtin_FUNCTION())
        : request_(*request), response_(*response), handler_(handler)
    {}

    /// Writes the request's parameters, without their secrets, to the debug log.
    void LogRequest(SourceLine at = SourceLine()) const;
    void LogDebug(const std::string& text, SourceLine at = SourceLine()) const;

    /// False, having refused the request, when one of them is missing.
    bool Require(Names names);
    /// Copies those that are present into `params`.
    void Copy(Names names);
    /// Copies a switch when it is present, and then its companions, present or not.
    void CopyWith(const char* name, Names companions);
    /// False when it is absent; nothing when it cannot be read as a boolean.
    std::optional<bool> Flag(const char* name) const;

    /// Runs an operation of the facade over `params`, and answers by whether it threw.
    void Run(const std::function<void(iSCSIUtil&)>& operation);
    /// The same for one that returns 0, or the code to answer with.
    void RunForCode(const std::function<int(iSCSIUtil&)>& operation);
    /// Passes on the result of a library call, and explains in the answer any that is not 0.
    int Explained(int code);
    /// Answers with `answer`, as the data or as the extra of a bad request.
    void Conclude(bool succeeded);
    /// Logs the error that was answered, if any, and makes `answer` its extra.
    void ReportError(SourceLine at = SourceLine());

    Json::Value params{Json::objectValue};
    Json::Value answer{Json::objectValue};

private:
    std::string RequestText() const;

    const APIRequest& request_;
    APIResponse& response_;
    const char* handler_;
};

} // namespace KOVA::Core::Storage
