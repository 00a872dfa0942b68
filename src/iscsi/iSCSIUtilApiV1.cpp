#include "iscsi/iSCSIUtilApiV1.h"

#include "common/Params.h"
#include "iscsi/Exchange.h"

namespace KOVA::Core::Storage {

void iSCSIUtilLoadPlugin_v1(APIRequest*, APIResponse* response)
{
    response->SetSuccess(iSCSIUtil(Json::objectValue).LoadPlugin());
}

void iSCSIUtilUpdateISNS_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    if (!BoolParam(*request, "enabled") || !StringParam(*request, "address")) {
        return Refuse(response, ApiError::BadRequest);
    }
    exchange.Copy({"enabled", "address"});
    try {
        iSCSIUtil(exchange.params).UpdateISNS();
    } catch (const std::exception& error) {
        exchange.LogDebug(std::string("exception caucht: ") + error.what());
        return Refuse(response, ApiError::Internal);
    }
    response->SetSuccess(exchange.answer);
}

} // namespace KOVA::Core::Storage
