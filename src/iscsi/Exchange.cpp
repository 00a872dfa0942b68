#include "iscsi/Exchange.h"

#include "common/Params.h"
#include "common/Text.h"
#include "iscsi/Failure.h"

#include <algorithm>

namespace KOVA::Core::Storage {
namespace {

void MaskSecrets(Json::Value& value)
{
    for (auto member = value.begin(); member != value.end(); ++member) {
        if (member.name() == "password" || member.name() == "mutual_password") {
            *member = "********";
        } else {
            MaskSecrets(*member);
        }
    }
}

} // namespace

std::string Exchange::RequestText() const
{
    Json::Value all = AllParams(request_);
    MaskSecrets(all);
    return JsonText(all);
}

void Exchange::LogRequest(SourceLine at) const
{
    LogDebug(RequestText(), at);
}

void Exchange::LogDebug(const std::string& text, SourceLine at) const
{
    os::syslog(LOG_DEBUG, "[D] iSCSIWebAPI:%s:%d:%s %s", at.file, at.line, handler_, text.c_str());
}

bool Exchange::Require(Names names)
{
    if (std::all_of(names.begin(), names.end(), [&](const char* name) { return request_.HasParam(name); })) {
        return true;
    }
    Refuse(&response_, ApiError::BadRequest);
    return false;
}

void Exchange::Copy(Names names)
{
    for (const char* name : names) {
        CopyWith(name, {});
    }
}

void Exchange::CopyWith(const char* name, Names companions)
{
    if (!request_.HasParam(name)) {
        return;
    }
    params[name] = request_.GetParam(name, Json::nullValue);
    for (const char* companion : companions) {
        params[companion] = request_.GetParam(companion, Json::nullValue);
    }
}

std::optional<bool> Exchange::Flag(const char* name) const
{
    const Json::Value value = request_.GetParam(name, false);
    return value.isConvertibleTo(Json::booleanValue) ? std::optional(value.asBool()) : std::nullopt;
}

void Exchange::Run(const std::function<void(iSCSIUtil&)>& operation)
{
    RunForCode([&](iSCSIUtil& util) {
        operation(util);
        return ISCSI_OK;
    });
}

void Exchange::RunForCode(const std::function<int(iSCSIUtil&)>& operation)
{
    iSCSIUtil util(params);
    int code = ISCSI_OK;
    const bool completed = Guarded(util, answer, [&] { code = operation(util); });
    code == ISCSI_OK ? Conclude(completed) : response_.SetError(code, answer);
}

int Exchange::Explained(int code)
{
    if (code != ISCSI_OK) {
        answer["errinfo"] = iSCSIUtil::ConvertErrCodeToRespErrInfo(code);
    }
    return code;
}

void Exchange::Conclude(bool succeeded)
{
    succeeded ? response_.SetSuccess(answer) : Refuse(&response_, ApiError::BadRequest, answer);
}

void Exchange::ReportError(SourceLine at)
{
    if (const int code = response_.GetError(); code != 0) {
        os::syslog(LOG_ERR, "[E] iSCSIWebAPI:%s:%d:%s error code: %d (%s) [%s]", at.file, at.line, handler_,
                   code, KOVAiSCSIStrError(code), RequestText().c_str());
        response_.SetError(code, answer);
    }
}

} // namespace KOVA::Core::Storage
