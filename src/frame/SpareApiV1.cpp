#include "frame/SpareApiV1.h"

#include "common/DiskClaims.h"
#include "common/Job.h"
#include "common/Log.h"
#include "common/Params.h"
#include "common/Records.h"
#include "kova/drive.h"
#include "kova/manager/Spare.h"
#include "kova/manager/StorageUtil.h"

namespace KOVA::Core::Storage {
namespace {

/// `disks` keeps as much of the list as was read, for the closing entry of the action log.
bool AssignSpares(const Json::Value& spares, StringList& disks, Json::Value& details)
{
    disks = StringList(QLIBCSzListAlloc(kMediumList));
    if (!disks) {
        LogError("QLIBCSzListAlloc(BUFSIZ) failed");
        return false;
    }
    for (const auto& spare : spares) {
        const auto path = StringMember(spare, "path");
        if (!path) {
            LogError("Validate input [spares][path] errer.");
            return false;
        }
        if (QLIBCSzListPush(disks.Address(), path->c_str()) < 0) {
            LogLibraryError("Push disk path to list error ");
            return false;
        }
    }
    if (!StorageUtil::HAValidRemote(details, HA_CHECK_NEW_DISKS, disks.Get(), nullptr, true, false)) {
        LogError("HAValidRemote() failed");
        return false;
    }
    // The spares are not taken from a job that has one of the disks.
    const auto devices = Items(disks.Get());
    if (!ClaimDisks(devices, DISK_CLAIM_SPARE)) {
        return false;
    }
    ActionLog::SetHotSpare(Started(), disks.Get());
    const bool set = Spare::SetSpares(disks.Get());
    UnclaimDisks(devices);
    if (!set) {
        LogError("Failed to SetSpares.");
        return false;
    }
    return true;
}

} // namespace

void SpareSet_v1(APIRequest* request, APIResponse* response)
{
    const auto spares = ArrayParam(*request, "spares");
    StringList disks;
    Json::Value details(Json::objectValue);
    const bool assigned = spares && Attempt([&] { return AssignSpares(*spares, disks, details); });
    ActionLog::SetHotSpare(Finished(assigned), disks.Get());
    if (!spares) {
        return Refuse(response, ApiError::BadRequest);
    }
    if (!assigned) {
        return Refuse(response, ApiError::Failed, details.empty() ? Json::nullValue : details);
    }
    response->SetSuccess(Json::nullValue);
}

void SpareConfSet_v1(APIRequest* request, APIResponse* response)
{
    const auto disableRepair = ArrayParam(*request, "disable_repair");
    if (!disableRepair) {
        return Refuse(response, ApiError::BadRequest);
    }
    if (!Spare::SetSpareConf(BoolParam(*request, "cross_repair").value_or(true), *disableRepair)) {
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

} // namespace KOVA::Core::Storage
