#include "iscsi/iSCSITrgApiV1.h"

#include "common/Paging.h"
#include "iscsi/Exchange.h"
#include "kova/manager/iSCSI.h"

namespace KOVA::Core::Storage {
namespace {

void Switch(Exchange& exchange, const APIRequest& request, bool enable)
{
    if (exchange.Require({"tid"})) {
        exchange.Run([&](iSCSIUtil& util) {
            util.EnableTarget(std::stoi(request.GetParam("tid", Json::nullValue).asString()), enable);
        });
    }
}

void CopySettings(Exchange& exchange)
{
    exchange.Copy({"name", "iqn", "hdr_chksum", "data_chksum", "recv_seg_bytes", "send_seg_bytes",
                   "multi_sessions", "mapped_luns"});
    exchange.CopyWith("chap", {"username", "password"});
    exchange.CopyWith("mutual_chap", {"mutual_username", "mutual_password"});
}

} // namespace

void iSCSITrgList_v1(APIRequest* request, APIResponse* response)
{
    const auto page = Page::From(*request);
    if (!page) {
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value targets(Json::arrayValue);
    if (!iSCSI().LoadTargets(targets)) {
        LogError("Failed to list targets.");
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value answer;
    answer["trgs"] = page->Of(std::move(targets));
    response->SetSuccess(std::move(answer));
}

void iSCSITrgDisable_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    Switch(exchange, *request, false);
}

void iSCSITrgEnable_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    Switch(exchange, *request, true);
}

void iSCSITrgCreate_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    if (exchange.Require({"name", "iqn"})) {
        CopySettings(exchange);
        exchange.Run(&iSCSIUtil::CreateTarget);
    }
}

void iSCSITrgUpdate_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    if (exchange.Require({"tid", "iqn"})) {
        exchange.Copy({"tid", "masking"});
        CopySettings(exchange);
        exchange.Run(&iSCSIUtil::UpdateTarget);
    }
}

void iSCSITrgRemove_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    if (exchange.Require({"tid", "lids"})) {
        exchange.Copy({"luns", "lids", "tid"});
        exchange.Run(&iSCSIUtil::RemoveTarget);
    }
}

} // namespace KOVA::Core::Storage
