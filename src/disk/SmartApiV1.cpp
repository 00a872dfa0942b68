#include "disk/SmartApiV1.h"

#include "common/DiskClaims.h"
#include "common/Job.h"
#include "common/Params.h"
#include "common/RootSection.h"
#include "common/Text.h"
#include "disk/DiskApiV1.h"
#include "disk/HealthInfo.h"
#include "disk/SecureErase.h"
#include "disk/SmartReports.h"
#include "disk/Warnings.h"
#include "kova/drive.h"
#include "kova/firmware.h"

namespace KOVA::Core::Storage {
namespace {

constexpr size_t kLongestDevice = 4094;
// The longest disk names that a self-test's progress file, and the caches of the warnings, are kept for.
constexpr size_t kLongestTestedName = 15;
constexpr size_t kLongestWarnedName = 31;

constexpr auto kUnknownChoice = static_cast<ApiError>(120);

/// A device that only the libraries get to see.
std::optional<std::string> DeviceParam(const APIRequest& request)
{
    auto device = StringParam(request, "device");
    return device && device->size() <= kLongestDevice ? device : std::nullopt;
}

/// A device that goes into a path or a program's arguments.
std::optional<std::string> DiskParam(const APIRequest& request, size_t longestName = kLongestDevice)
{
    auto device = DeviceParam(request);
    const auto name = DiskName(device.value_or(""));
    return name && name->size() <= longestName ? device : std::nullopt;
}

bool ControlSelfTest(const char* device, const std::string& type)
{
    if (type == "quick" || type == "extend") {
        return QLIBCExecl(SMART_TEST_TOOL, QLIBC_EXEC_DEFAULT, "--type", type.c_str(), "--disk", "sel",
                          device, "--force", nullptr) >= 0;
    }
    return type == "stop" && KOVADiskSmartTestStop(device) == 0;
}

} // namespace

void SmartGet_v1(APIRequest* request, APIResponse* response)
{
    const auto device = request->GetAndCheckString("device", APIRequest::PARAM_OPTIONAL, nullptr);
    const KovaConf conf;
    Json::Value answer;
    answer["hddinfo"] = InternalDiskInfo(conf);
    if (QLIBCSupportESata() != 0) {
        ESataDiskInfoAppend(conf, answer);
    }
    SmartLastTestTimeGet(answer, device.Get());
    response->SetSuccess(std::move(answer));
}

void SmartGetHealthInfo_v1(APIRequest* request, APIResponse* response)
{
    const auto device = DeviceParam(*request);
    if (!device) {
        return RefuseInvalid(response);
    }
    Json::Value answer;
    Json::Value extra;
    if (!HealthInfoGet(*device, answer["healthInfo"], extra)) {
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(std::move(answer));
}

void SmartGetSmartInfo_v1(APIRequest* request, APIResponse* response)
{
    const auto device = DeviceParam(*request);
    if (!device) {
        return RefuseInvalid(response);
    }
    if (KOVADiskScsiProtocolGet(device->c_str()) == DISK_PROTOCOL_SAS) {
        LogError("%s is not ata device", device->c_str());
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value answer;
    if (!SmartAttributesGet(*device, answer["smartInfo"])) {
        LogError("SmartDataRead failed %d", QLIBCErrGet());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(std::move(answer));
}

void SmartGetSmartTestLog_v1(APIRequest* request, APIResponse* response)
{
    const auto device = DiskParam(*request, kLongestTestedName);
    if (!device) {
        return RefuseInvalid(response);
    }
    Json::Value answer;
    if (!SelfTestInfoGet(*device, answer["testInfo"][0])) {
        return Refuse(response, ApiError::Failed);
    }
    SmartLastTestTimeGet(answer, *device);
    response->SetSuccess(std::move(answer));
}

void SmartDoSmartTest_v1(APIRequest* request, APIResponse* response)
{
    const auto device = DiskParam(*request);
    const auto type = StringParam(*request, "type");
    if (!device || !type) {
        return RefuseInvalid(response);
    }
    _tag_disk_container_ container{};
    if (DiskContainerGet(device->c_str(), &container) == -1 || !ControlSelfTest(device->c_str(), *type)) {
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void SmartSecureErase_v1(APIRequest* request, APIResponse* response)
{
    const auto device = DiskParam(*request, kLongestErasedName);
    if (!device) {
        LogError("Invalid Parameter");
        return Refuse(response, ApiError::BadRequest);
    }
    // Claimed here, so that a disk that another job has is refused before anything changes; the worker keeps
    // the claim.
    if (!ClaimDisks({*device}, DISK_CLAIM_ERASE)) {
        return Refuse(response, ApiError::Failed);
    }
    if (!RunInChild([&] { return SecureErase(*device) ? 0 : -1; }, QLIBCProcForkChildNoWait)) {
        LogError("Fork thread failed.");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void SmartList_v1(APIRequest* request, APIResponse* response)
{
    DiskGetDiskLog_v1(request, response);
}

void SmartUpdateSmartctlDb_v1(APIRequest* request, APIResponse* response)
{
    SmartUpdateSmartctlDb_v1_Imp(request, response, true);
}

int SmartUpdateSmartctlDb_v1_Imp(APIRequest*, APIResponse* response, bool fromServer)
{
    const int result = AsRoot([&] { return DiskDbUpdate(fromServer ? 1 : 0); });
    if (result < 0) {
        LogError("Failed to update disk db (%d)", QLIBCErrGet());
        Refuse(response, ApiError::Failed);
        return -1;
    }
    if (AsRoot(KOVADriveBundleFWUpgradeNotificationCheckAndSendAll) < 0) {
        LogError("Failed to check and send bundle drive notification");
    }
    Json::Value answer;
    if (!DatabaseUpdateTimeGet(answer)) {
        Refuse(response, ApiError::Failed);
        return -1;
    }
    answer["update"] = result == 1;
    response->SetSuccess(answer);
    return 0;
}

void SmartInfoWarningSet_v1(APIRequest* request, APIResponse* response)
{
    const auto device = DiskParam(*request, kLongestWarnedName);
    const auto actionName = StringParam(*request, "action");
    const auto warningName = StringParam(*request, "type");
    const auto id = StringParam(*request, "smartId");
    if (!device || !actionName || !warningName || !id) {
        return RefuseInvalid(response);
    }
    const auto action = ActionNamed(*actionName);
    const auto warning = WarningNamed(*warningName);
    if (!action || !warning) {
        LogError("Error parameter");
        return Refuse(response, kUnknownChoice);
    }
    if (AsRoot([&] { return SmartInfoActionRecord(device->c_str(), *action, *warning, id->c_str()); }) < 0) {
        LogError("Failed to record action");
        return Refuse(response, ApiError::Failed);
    }
    if (!RefreshWarning(*device, *warning)) {
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void SmartInfoWarningGet_v1(APIRequest* request, APIResponse* response)
{
    const auto device = StringParam(*request, "device");
    if (!device) {
        return RefuseInvalid(response);
    }
    response->SetSuccess(WarningMarks(*device));
}

} // namespace KOVA::Core::Storage
