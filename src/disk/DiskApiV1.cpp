#include "disk/DiskApiV1.h"

#include "common/DiskClaims.h"
#include "common/Job.h"
#include "common/Paging.h"
#include "common/RootSection.h"
#include "common/Text.h"
#include "disk/DiskEvent.h"
#include "disk/LogExport.h"
#include "disk/LogImport.h"
#include "disk/Logs.h"
#include "disk/SmartApiV1.h"
#include "frame/include/Utils.h"
#include "kova/drive.h"
#include "kova/firmware.h"
#include "kova/manager/Disk.h"

namespace KOVA::Core::Storage {
namespace {

using RaidList = Owned<_tag_raid_info_, RAIDListFree>;

constexpr const char* kWriteCacheOffBlocked = "/tmp/.block_wcache_off";

void RefuseParameter(APIResponse* response)
{
    LogError("invalid parameter");
    Refuse(response, ApiError::MissingParameter);
}

void RefuseWithText(APIResponse* response, const char* key)
{
    Json::Value extra(Json::objectValue);
    StorageUtil::CGIErrno(extra, "disk_info", key, 0);
    Refuse(response, ApiError::Failed, extra);
}

/// A log's page: all of it, from the newest entry, unless the request says otherwise.
std::optional<Page> LogPage(const APIRequest& request)
{
    const auto read = [&](const char* name, int fallback) {
        return request.GetParam(name, Json::nullValue).isNull() ? fallback : IntParam(request, name);
    };
    const auto offset = read("offset", 0);
    const auto limit = read("limit", -1);
    return offset && limit ? std::optional(Page{*offset, *limit}) : std::nullopt;
}

bool EnumerateRaids(RaidList& raids)
{
    if (AsRoot([&] { return RAIDInfoEnum(raids.Out()); }) < 0) {
        LogError("Failed to enumerate RAID info");
        return false;
    }
    return true;
}

bool IsExportType(const std::string& type)
{
    if (type != "html" && type != "csv") {
        LogError("Bad parameter: type=%s", type.c_str());
        return false;
    }
    return true;
}

void Download(APIResponse* response, const std::string& type, LogKind kind, const LogRows& rows)
{
    response->SetEnableOutput(false);
    WriteLogExport(type, kind, rows);
    response->SetSuccess(Json::nullValue);
}

} // namespace

void DiskList_v1(APIRequest* request, APIResponse* response)
{
    const auto page = Page::From(*request);
    if (!page) {
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value disks(Json::arrayValue);
    if (!Disk(false).DumpDisks(Space(SPACE_REF_ALL), disks)) {
        Refuse(response, ApiError::BadRequest);
        LogError("Failed to list disks");
        return;
    }
    Json::Value answer;
    answer["disks"] = page->Of(std::move(disks));
    response->SetSuccess(std::move(answer));
}

void DiskGetKovablock_v1(APIRequest* request, APIResponse* response)
{
    if (!request->HasParam("disk_id")) {
        LogError("Require parameter: disk_id");
        return Refuse(response, ApiError::MissingParameter);
    }
    const Json::Value ids = Member(AllParams(*request), "disk_id");
    StringList devices;
    if (!StorageUtil::ValidDisk(ids, devices.Out())) {
        LogError("Bad disk_id: %s", AsString(ids).value_or(JsonText(ids)).c_str());
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value answer;
    SPACE_DISK_BLOCK block{};
    for (const auto& device : Items(devices.Get())) {
        const bool found = KOVASpaceDiskBlockGet(device.c_str(), &block) > 0;
        Json::Value& item = answer.append(Json::objectValue);
        item["id"] = DiskName(device).value_or("");
        item["found"] = found;
        Json::Value& user = item["kovablock"];
        if (found) {
            user["space_type"] = Space::ToJsonSpaceType(block.kind);
            user["cache_mode"] = Space::ToJsonCacheMode(block.cacheMode);
        }
    }
    response->SetSuccess(std::move(answer));
}

void DiskLedStatusGet_v1(APIRequest* request, APIResponse* response)
{
    const auto device = StringParam(*request, "device");
    if (!device) {
        return RefuseParameter(response);
    }
    int duration = 0;
    const int time = AsRoot([&] { return KOVADiskLedStatusGet(device->c_str(), &duration); });
    if (time < 0) {
        LogError("Failed to get disk led status on %s", device->c_str());
        return Refuse(response, ApiError::Failed);
    }
    Json::Value answer;
    answer["time"] = time;
    answer["duration"] = duration;
    response->SetSuccess(answer);
}

void DiskLedStatusSet_v1(APIRequest* request, APIResponse* response)
{
    const auto device = StringParam(*request, "device");
    const auto action = StringParam(*request, "action");
    const auto time = IntParam(*request, "time");
    if (!device || !action || !time) {
        return RefuseParameter(response);
    }
    if (AsRoot([&] { return KOVADiskLedStatusSet(device->c_str(), action->c_str(), *time); }) < 0) {
        LogError("Failed to set disk led status on %s", device->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void DiskDeactivationTest_v1(APIRequest* request, APIResponse* response)
{
    const auto device = StringParam(*request, "device");
    if (!device) {
        return RefuseParameter(response);
    }
    RaidList raids;
    if (!EnumerateRaids(raids)) {
        return Refuse(response, ApiError::Failed);
    }
    Json::Value answer;
    answer["is_safe"] = RAIDDiskIsDeactivationSafe(raids.Get(), device->c_str()) == 1;
    response->SetSuccess(answer);
}

void DiskDeactivate_v1(APIRequest* request, APIResponse* response)
{
    using KOVA::Storage::CGI::FeasibilityCheck;
    const auto device = StringParam(*request, "device");
    const bool force = FlagParam(*request, "force");
    if (!device) {
        return RefuseParameter(response);
    }
    // A disk that a test, an erase or an array's job has is not taken from under it.
    const HeldDisks held({*device}, DISK_CLAIM_REQUEST);
    if (!held.Held()) {
        return Refuse(response, ApiError::Failed);
    }
    RaidList raids;
    if (!EnumerateRaids(raids)) {
        return Refuse(response, ApiError::Failed);
    }
    // A test that failed has not shown that the arrays can do without the disk.
    if (RAIDDiskIsDeactivationSafe(raids.Get(), device->c_str()) <= 0) {
        LogError("Failed to deactivate the disk [%s] due to unsafety", device->c_str());
        return Refuse(response, ApiError::Failed);
    }
    Json::Value extra(Json::objectValue);
    if (!AsRoot([&] { return FeasibilityCheck(FEAS_DISK_DEACTIVATE, force, extra, device->c_str()); })) {
        LogError("Feasibility check fail [%s]", device->c_str());
        return Refuse(response, ApiError::Failed, extra);
    }
    if (AsRoot([&] { return RAIDDiskDeactivate(raids.Get(), device->c_str()); }) < 0) {
        LogError("Failed to deactivate the disk [%s]", device->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void DiskConfigGet_v1(APIRequest* request, APIResponse* response)
{
    const auto device = StringParam(*request, "device");
    if (!device) {
        return RefuseParameter(response);
    }
    Json::Value answer;
    answer["wcache_en"] = AsRoot([&] { return KOVADiskWriteCacheGet(device->c_str()); }) != 0;
    answer["blacklist"] = KOVADiskIsInWCacheDisabledList(device->c_str());
    answer["disable_wcache_off_list"] =
        QLIBCFileCheckKeyValue(kWriteCacheOffBlocked, device->c_str(), "yes", 0) != 0;
    response->SetSuccess(answer);
}

void DiskConfigSet_v1(APIRequest* request, APIResponse* response)
{
    const auto device = StringParam(*request, "device");
    const auto enable = BoolParam(*request, "wcache_en");
    if (!device || !enable) {
        return RefuseParameter(response);
    }
    if (KovaConf().Def("supportdcacheui", "") != "yes") {
        LogError("Failed to support hdd cache");
        return Refuse(response, ApiError::MissingParameter);
    }
    if (QLIBDiskIsSecureErasing(device->c_str()) == 1) {
        return RefuseWithText(response, "wcache_failed_due_to_secure_erase");
    }
    if (AsRoot([&] { return KOVADriveBundleFWUpgradeIsUpgrading(device->c_str()); }) == 1) {
        return RefuseWithText(response, "fwupgrade_firmware_upgrading_alert");
    }
    if (AsRoot([&] { return KOVADiskWriteCacheSet(device->c_str(), *enable); }) < 0) {
        LogError("Failed to set write cache");
        return Refuse(response, ApiError::Failed);
    }
    if (AsRoot([&] { return KOVADCacheConfigSet(device->c_str(), *enable ? "1" : "0"); }) < 0) {
        LogError("Failed to set config");
        return Refuse(response, ApiError::Failed);
    }
    // The change has been made, whether or not it can be logged.
    LogWriteCacheChange(*device, *enable);
    response->SetSuccess(Json::nullValue);
}

void DiskPartRescan_v1(APIRequest*, APIResponse* response)
{
    if (KOVADiskPartitionRescanAll() < 0) {
        LogLibraryError("KOVADiskPartitionRescanAll failed. ");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void DiskGetSmartInfo_v1(APIRequest* request, APIResponse* response)
{
    SmartGetSmartInfo_v1(request, response);
}

void DiskDoSmartTest_v1(APIRequest* request, APIResponse* response)
{
    SmartDoSmartTest_v1(request, response);
}

void DiskGetSmartTestLog_v1(APIRequest* request, APIResponse* response)
{
    SmartGetSmartTestLog_v1(request, response);
}

void DiskTestLogGet_v1(APIRequest* request, APIResponse* response)
{
    const auto device = StringParam(*request, "device");
    const auto type = request->GetAndCheckString("type", APIRequest::PARAM_OPTIONAL, nullptr);
    const auto page = LogPage(*request);
    if (!device || type.IsInvalid() || !page) {
        LogError("Bad parameters");
        return Refuse(response, ApiError::MissingParameter);
    }
    Json::Value answer;
    if (DiskTestLogRead(*device, type.Get(), page->limit, page->offset, answer) < 0) {
        LogError("Failed to get disk log on %s %s", device->c_str(), type.Get().c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(std::move(answer));
}

void DiskGetDiskLog_v1(APIRequest* request, APIResponse* response)
{
    const auto type = StringParam(*request, "type");
    if (!type) {
        LogError("Bad parameter: type");
        return Refuse(response, ApiError::BadRequest);
    }
    const PreviousLog* log = FindPreviousLog(*type);
    Json::Value answer;
    answer["exist_previous_log"] = log != nullptr && log->isWaiting();
    response->SetSuccess(answer);
}

void DiskPreviousLogImport_v1(APIRequest* request, APIResponse* response)
{
    const auto type = StringParam(*request, "type");
    if (!type) {
        LogError("Bad parameter: type");
        return Refuse(response, ApiError::BadRequest);
    }
    const PreviousLog* log = FindPreviousLog(*type);
    if (log == nullptr) {
        LogError("error type: %s", type->c_str());
        return Refuse(response, ApiError::BadRequest);
    }
    if (!RunInChild([&] { return ImportPreviousLog(*log) ? EXIT_SUCCESS : EXIT_FAILURE; })) {
        LogError("Failed to fork");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void DiskLogImportingProgressGet_v1(APIRequest*, APIResponse* response)
{
    Json::Value answer;
    answer["process_importing"] = IsImportingDiskLog();
    response->SetSuccess(answer);
}

void DiskExportTestLog_v1(APIRequest* request, APIResponse* response)
{
    const auto device = StringParam(*request, "device");
    const auto type = StringParam(*request, "type");
    const auto testType = StringParam(*request, "testType");
    const auto page = LogPage(*request);
    if (!device || !type || !testType || !page) {
        LogError("no required parameter");
        return Refuse(response, ApiError::MissingParameter);
    }
    if (!IsExportType(*type)) {
        return Refuse(response, ApiError::BadRequest);
    }
    LogRows rows;
    if (ProcessTestLog(*device, *testType, page->limit, page->offset, rows) < 0) {
        LogError("Failed to process test log");
        return Refuse(response, ApiError::Failed);
    }
    Download(response, *type, LogKind::Test, rows);
}

void DiskExportDiskLog_v1(APIRequest* request, APIResponse* response)
{
    const auto query = request->GetAndCheckString("query", APIRequest::PARAM_OPTIONAL, nullptr);
    const auto type = StringParam(*request, "type");
    if (!type || query.IsInvalid()) {
        LogError("Bad parameter: type");
        return Refuse(response, ApiError::BadRequest);
    }
    if (!IsExportType(*type)) {
        return Refuse(response, ApiError::BadRequest);
    }
    LogRows rows;
    if (!DiskLogRead(query.Get(), rows)) {
        LogError("Failed to read disk log");
        return Refuse(response, ApiError::Failed);
    }
    Download(response, *type, LogKind::Disk, rows);
}

} // namespace KOVA::Core::Storage
