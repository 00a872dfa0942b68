#include "disk/DiskTestApiV1.h"

#include "common/DiskClaims.h"
#include "common/Log.h"
#include "common/Params.h"
#include "common/ProcessHandle.h"
#include "common/Records.h"
#include "disk/DiskManager.h"
#include "disk/Logs.h"
#include "disk/PerformanceTest.h"
#include "disk/StateFiles.h"
#include "kova/firmware.h"
#include "kova/smart.h"

#include <csignal>

namespace KOVA::Core::Storage {
namespace {

constexpr auto kSwapNotRemovable = static_cast<ApiError>(401);
constexpr auto kDiskInUse = static_cast<ApiError>(403);
constexpr auto kNotForked = static_cast<ApiError>(404);
constexpr auto kAlreadyTesting = static_cast<ApiError>(406);

/// The tools keep the paths of their state files in 128 bytes.
constexpr size_t kLongestName = 90;

/// A device that picks state files, and with them a process to kill.
std::optional<std::string> TestedDevice(const APIRequest& request)
{
    auto device = StringParam(request, "device");
    const auto name = DiskName(device.value_or(""));
    return name && name->size() <= kLongestName ? device : std::nullopt;
}

bool IsOnlyMember(const _tag_raid_info_* raid, const std::string& device)
{
    const _tag_raid_disk_* member = nullptr;
    return raid != nullptr && RAIDDiskListSearch(raid->disks, device.c_str(), &member) == 1 &&
           raid->diskCount == 1;
}

bool IsLoggedAs(const std::string& logged, const std::string& name)
{
    return Cut(logged, PERF_LOG_NAME_SIZE) == Cut(name, PERF_LOG_NAME_SIZE);
}

bool KillAdvTest(const std::string& device, const std::string& stateFile)
{
    char text[kProcessIdSize] = {};
    const auto pid = QLIBCFileGetKeyValue(stateFile.c_str(), "pid", text, sizeof text, 0) > 0
                         ? ProcessId(text)
                         : std::nullopt;
    if (!pid) {
        LogError("Failed to get key value");
        return false;
    }
    // The file may have outlived its test, whose id may be another process's by now: the process is killed
    // through a handle opened before the system is seen to tell the test running, so that none that is given
    // the id after that look is.
    const ProcessHandle test(*pid);
    if (!test.Opened() || KOVADiskIsIhmTesting(device.c_str()) != 1 || test.Kill() <= 0) {
        LogError("Failed to kill process: %d", *pid);
        return false;
    }
    return true;
}

bool StopAdvTest(const std::string& device)
{
    const std::string name = DiskName(device).value_or("");
    const std::string stateFile = StateFile(name, "adv_test");
    const bool killed = KillAdvTest(device, stateFile);
    os::unlink(stateFile.c_str());
    os::unlink(StateFile(name, "adv_progress").c_str());
    return killed;
}

const char* AdvTestKind(const std::string& device)
{
    switch (KOVADiskIsIronWolfCache(device.c_str())) {
    case ADV_TEST_STANDARD:
        return "ironwolf";
    case ADV_TEST_PRO:
        return "ironwolf_pro";
    default:
        return "none";
    }
}

} // namespace

void DiskDoPerformanceTest_v1(APIRequest* request, APIResponse* response)
{
    const auto device = TestedDevice(*request);
    const auto type = StringParam(*request, "type");
    const auto ssdAlone = BoolParam(*request, "isSsdAlone");
    const auto utilization = IntParam(*request, "utilization");
    DISK_PERF_TEST_RECORD record{};
    if (!device || !type || !ssdAlone || !utilization || !CopyName(record.device, *device)) {
        return RefuseInvalid(response);
    }
    if (KOVADiskIsPerformanceTesting(record.device) == 1) {
        return Refuse(response, kAlreadyTesting);
    }
    if (*type != "extend" && *type != "quick") {
        LogError("No such type");
        return Refuse(response, ApiError::Failed);
    }
    record.utilization = *utilization;
    record.type = *type == "extend" ? PERF_TEST_EXTENDED : PERF_TEST_QUICK;
    // Claimed here, so that a disk that another job has is refused before anything changes; the worker keeps
    // the claim.
    if (const int claimed = KOVADiskClaim(record.device, DISK_CLAIM_TEST); claimed != 1) {
        if (claimed == 0 && KOVADiskIsPerformanceTesting(record.device) == 1) {
            return Refuse(response, kAlreadyTesting);
        }
        LogClaimRefusal(record.device, claimed);
        return Refuse(response, claimed == 0 ? kDiskInUse : ApiError::Failed);
    }
    if (record.type == PERF_TEST_QUICK && *ssdAlone && KOVADiskMd1AbleToRemove(record.device) < 0) {
        return Refuse(response, LogSwapRefusal(record.device) ? kDiskInUse : kSwapNotRemovable);
    }
    if (DiskPerformanceTestRun(record, *ssdAlone) < 0) {
        LogError("Failed to fork test");
        return Refuse(response, kNotForked);
    }
    response->SetSuccess(Json::nullValue);
}

void DiskStopPerformanceTest_v1(APIRequest* request, APIResponse* response)
{
    const auto device = TestedDevice(*request);
    if (!device) {
        return RefuseInvalid(response);
    }
    if (DiskManager::DiskPerformanceTestStop(*device) != 0) {
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void DiskGetPerformanceTestStatus_v1(APIRequest* request, APIResponse* response)
{
    const auto device = StringParam(*request, "device");
    if (!device) {
        return RefuseInvalid(response);
    }
    Json::Value answer;
    answer["status"] = KOVADiskIsPerformanceTesting(device->c_str()) != 0 ? "processing" : "done";
    answer["is_erasing"] = QLIBDiskIsSecureErasing(device->c_str()) == 1;
    answer["smart_testing"] = KOVADiskIsSmartTesting(device->c_str()) == 1;
    answer["ihm_testing"] = KOVADiskIsIhmTesting(device->c_str()) == 1;
    answer["fw_upgrading"] = KOVADriveBundleFWUpgradeIsUpgrading(device->c_str()) == 1;
    response->SetSuccess(answer);
}

void DiskGetPerformanceTestInfo_v1(APIRequest* request, APIResponse* response)
{
    const auto device = StringParam(*request, "device");
    const auto spare = BoolParam(*request, "spare");
    if (!device || !spare) {
        return RefuseInvalid(response);
    }
    bool mayBeWiped = false;
    if (*spare) {
        SystemRaid system;
        if (RAIDSystemGet(&system) < 0) {
            LogError("Failed to get raid system");
            return Refuse(response, ApiError::Failed);
        }
        mayBeWiped = !IsOnlyMember(system.root, *device) && !IsOnlyMember(system.swap, *device);
    }
    const int running = KOVADiskPerformanceTestNumGet();
    if (running < 0) {
        LogError("Failed to get performance test num");
        return Refuse(response, ApiError::Failed);
    }
    Json::Value answer;
    answer["type"] = mayBeWiped ? "extend" : "quick";
    answer["num"] = running;
    response->SetSuccess(answer);
}

void DiskPerfLogList_v1(APIRequest* request, APIResponse* response)
{
    const auto model = StringParam(*request, "model");
    const auto serial = StringParam(*request, "serial");
    if (!model || !serial) {
        return Refuse(response, ApiError::BadRequest);
    }
    Owned<DISK_PERF_LOG, KOVADiskXmlPerfLogFree> log;
    if (KOVADiskXmlPerfLogGet(log.Out()) < 0) {
        LogError("Failed to parse disk_perf_log.xml");
        return Refuse(response, ApiError::Failed);
    }
    Json::Value answer;
    Json::Value& rows = answer["diskPerfLog"] = Json::arrayValue;
    for (const auto& entry : Chain(log)) {
        if (IsLoggedAs(entry.model, *model) && IsLoggedAs(entry.serial, *serial)) {
            Json::Value& row = rows.append(Json::objectValue);
            row["time"] = entry.time;
            row["model"] = entry.model;
            row["serial"] = entry.serial;
            row["type"] = entry.type == PERF_TEST_EXTENDED ? "extend" : "quick";
            PerfResultToJson(entry.read, row["read"]);
            PerfResultToJson(entry.write, row["write"]);
        }
    }
    response->SetSuccess(std::move(answer));
}

void DiskDoAdvTest_v1(APIRequest* request, APIResponse* response)
{
    const auto device = TestedDevice(*request);
    const auto type = StringParam(*request, "type");
    if (!device || !type) {
        return Refuse(response, ApiError::MissingParameter);
    }
    if (*type != "start" && *type != "stop") {
        LogError("No such type: %s", type->c_str());
        return Refuse(response, ApiError::BadRequest);
    }
    if (*type == "start" &&
        QLIBCExecl(ADV_TEST_TOOL, QLIBC_EXEC_DEFAULT, "--disk=sel", device->c_str(), nullptr) != 0) {
        LogError("Failed to do advance health test");
        LogError("Failed to do test");
        return Refuse(response, ApiError::Failed);
    }
    if (*type == "stop" && !StopAdvTest(*device)) {
        LogError("Failed to stop test");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void DiskGetAdvTestLog_v1(APIRequest* request, APIResponse* response)
{
    const auto device = StringParam(*request, "device");
    if (!device) {
        LogError("invalid parameter");
        return Refuse(response, ApiError::MissingParameter);
    }
    Json::Value log;
    if (DiskTestLogRead(*device, "ihm", 1, 0, log) < 0) {
        LogError("Failed to get disk log on %s", device->c_str());
        return Refuse(response, ApiError::Failed);
    }
    char status[SMART_TEXT_SIZE] = {};
    char progress[SMART_TEXT_SIZE] = {};
    int damageWeight = 0;
    if (KOVADiskAdvStatusCacheGet(device->c_str(), status, progress, &damageWeight) < 0) {
        LogError("Failed to get adv status");
        return Refuse(response, ApiError::Failed);
    }
    const Json::Value& newest = log["testLog"][0];
    Json::Value answer;
    answer["disk_code"] = AdvTestKind(*device);
    answer["progress"] = progress;
    answer["testing"] = progress[0] != '\0';
    answer["test_result"] = log["total"] == 0 ? "ihm_not_test" : newest["result"].asString();
    answer["test_time"] = newest["time"].asString();
    answer["test_code"] = newest["test_code"].asString();
    answer["damage_weight"] = damageWeight;
    answer["smart_testing"] = KOVADiskIsSmartTesting(device->c_str()) == 1;
    answer["perf_testing"] = KOVADiskIsPerformanceTesting(device->c_str()) == 1;
    response->SetSuccess(answer);
}

} // namespace KOVA::Core::Storage
