#include "disk/FirmwareApiV1.h"

#include "common/DiskClaims.h"
#include "common/Job.h"
#include "common/Params.h"
#include "common/Records.h"
#include "common/RootSection.h"
#include "disk/FirmwareDrives.h"
#include "disk/FirmwareUpgrade.h"
#include "disk/OfflineKit.h"
#include "disk/SmartApiV1.h"
#include "kova/drive.h"
#include "kova/firmware.h"
#include "kova/manager/StorageUtil.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace KOVA::Core::Storage {
namespace {

/// A library error that prepare answers as a state, which the interface has a dialog for.
struct Obstacle {
    int error;
    const char* status;
    bool hasFlag; ///< the answer also has a boolean of that name
};

constexpr Obstacle kObstacles[] = {
    {QLIBC_ERR_OUT_OF_DATE, "need_reload", true},
    {QLIBC_ERR_BUSY, "drive_busy", true},
    {QLIBC_ERR_LOCKED, "lock_failed", true},
    {QLIBC_ERR_NO_SERVER, "cant_get_from_server", true},
    {QLIBC_ERR_NO_SPACE, "not_enough_space_download_firmware", false},
    {QLIBC_ERR_NO_SUCH_PATH, "no_available_firmware", false},
};

Json::Value Preparation(const std::string& status)
{
    Json::Value answer;
    for (const Obstacle& obstacle : kObstacles) {
        if (obstacle.hasFlag) {
            answer[obstacle.status] = status == obstacle.status;
        }
    }
    answer["available_firmware"] = status == "normal" || status == "need_reboot";
    answer["need_reboot"] = status == "need_reboot";
    answer["status"] = status;
    return answer;
}

void AnswerObstacle(APIResponse* response, int error)
{
    const auto* obstacle = std::ranges::find(kObstacles, error, &Obstacle::error);
    if (obstacle == std::end(kObstacles)) {
        return Refuse(response, ApiError::Internal, Json::objectValue);
    }
    response->SetSuccess(Preparation(obstacle->status));
}

void CancelGoingToStart()
{
    if (AsRoot([] { return KOVADriveBundleFWUpgradeStateGoingToStartChange(0); }) < 0) {
        LogError("Failed to cancel going_to_start upgrade state");
    }
}

/// Claims the drives of the plan for the worker, which keeps them until it ends, and tells which they are:
/// none when the plan cannot be read, for the worker reads it again and carries out only what was claimed.
/// Nothing when another job has one of them.
std::optional<std::vector<std::string>> ClaimPlannedDrives()
{
    Owned<QLIBSZLIST, KOVADriveBundleFWUpgradeDrivesFree> drives;
    if (AsRoot([&] { return KOVADriveBundleFWUpgradeDrivesGet(drives.Out()); }) < 0) {
        LogError("Failed to get upgrade drives");
        return std::vector<std::string>();
    }
    auto planned = Items(drives.Get());
    if (!ClaimDisks(planned, DISK_CLAIM_UPGRADE)) {
        return std::nullopt;
    }
    return planned;
}

int RunUpgrade(bool deferNotification, const std::vector<std::string>& claimed)
{
    constexpr const char* kDelayFlag = "/tmp/firmware_upgrade_deley_starting";
    constexpr unsigned kDelaySeconds = 5;
    const bool started = Attempt([&] {
        if (QLIBCFileExist(kDelayFlag) != 0) {
            LogError("%s is detected, so sleep to dalay starting upgrade firmware for debuging", kDelayFlag);
            os::sleep(kDelaySeconds);
        }
        return StartFirmwareUpgrade(deferNotification, claimed) >= 0;
    });
    if (!started) {
        LogError("Failed to start firmware upgrade");
    }
    CancelGoingToStart();
    return started ? EXIT_SUCCESS : EXIT_FAILURE;
}

/// What is wrong with a summary for a notification; null when nothing is.
const char* SummaryProblem(const Json::Value& summary)
{
    if (!summary.isObject()) {
        return "Invalid parameter: ui_json";
    }
    if (!summary["summaryList"].isArray()) {
        return "Invalid parameter: ui_json->summaryList";
    }
    return summary["ui_state"].isString() ? nullptr : "Invalid parameter: ui_json->ui_state";
}

void UploadKit(APIRequest* request, APIResponse* response, bool folderHeld)
{
    const auto name = StringParam(*request, "offline_kit_file");
    const auto path = StringParam(*request, "offline_kit_file_tmp");
    const bool forward = AsRoot(ForwardsKitsToPeer);
    // rsync would take any other path for an option or a remote host.
    if (!name || !path || !path->starts_with('/')) {
        LogError("no required parameter");
        return Refuse(response, ApiError::MissingParameter);
    }
    if (!folderHeld) {
        return Refuse(response, ApiError::Failed);
    }
    if (const auto error = ImportOfflineKit(*name, *path, forward)) {
        return Refuse(response, *error);
    }
    if (SmartUpdateSmartctlDb_v1_Imp(request, response, false) == 0) {
        AsRoot(KOVADiskOfflineKitVerUpdate);
    }
}

} // namespace

void DiskFWUpgradeListDrive_v1(APIRequest*, APIResponse* response)
{
    const int online = KOVAOnlineDBAndFWCheck();
    if (online < 0) {
        LogError("Failed to check database is online or not");
    }
    Json::Value answer(Json::objectValue);
    DiskList disks;
    if (AsRoot([&] { return KOVADriveBundleDiskEnum(disks.Out()); }) < 0) {
        LogError("Failed to enum kovarion drive");
        return Refuse(response, ApiError::Failed, answer);
    }
    Json::Value& drives = answer["drives"] = Json::arrayValue;
    for (const auto& node : Chain(disks)) {
        if (auto offer = FirmwareOffer(*node.info)) {
            drives.append(std::move(*offer));
        }
    }
    answer["access_network"] = online > 0;
    response->SetSuccess(std::move(answer));
}

void DiskFWUpgradePrepare_v1(APIRequest* request, APIResponse* response)
{
    const HashList entries(QLIBCDListAlloc(nullptr, QLIBCSzHashFree));
    if (!entries) {
        LogError("Failed to alloc data list");
        return Refuse(response, ApiError::Internal);
    }
    StringList devices(QLIBCSzListAlloc(kLargeList));
    if (!devices) {
        LogError("Failed to allocate list");
        return Refuse(response, ApiError::Internal);
    }
    SetLibraryError(0);
    if (!CollectChosenDrives(Member(AllParams(*request), "drives"), entries, devices)) {
        LogLibraryError("Failed to get drives. ");
        const int error = QLIBCErrGet();
        if (error != QLIBC_ERR_OUT_OF_DATE && error != QLIBC_ERR_BUSY) {
            return Refuse(response, ApiError::Failed, Json::objectValue);
        }
        return AnswerObstacle(response, error);
    }
    SetLibraryError(0);
    if (AsRoot([&] { return KOVADriveBundleFWUpgradeConfigGenToFile(0, entries.Get()); }) < 0) {
        LogLibraryError("Failed gen firmware upgrade config. ");
        return AnswerObstacle(response, QLIBCErrGet());
    }
    const bool unused = AsRoot([&] { return StorageUtil::IsDiskUnused(devices.Get(), os::getpid()); });
    response->SetSuccess(Preparation(unused ? "normal" : "need_reboot"));
}

void DiskFWUpgradeStartUpgrade_v1(APIRequest* request, APIResponse* response)
{
    const auto defer =
        request->GetAndCheckBool("defer_send_notification", APIRequest::PARAM_OPTIONAL, nullptr);
    if (defer.IsInvalid()) {
        return Refuse(response, ApiError::MissingParameter);
    }
    // Set before the plan is read and before the fork: from then on the plan stays as it is, so the drives
    // that are claimed are those that the worker upgrades, and a poll right after the answer does not find
    // the upgrade finished.
    if (AsRoot([] { return KOVADriveBundleFWUpgradeStateGoingToStartChange(1); }) < 0) {
        LogError("Failed to change upgrade state to going_to_start");
        return Refuse(response, ApiError::Internal);
    }
    const auto claimed = ClaimPlannedDrives();
    if (!claimed) {
        CancelGoingToStart();
        return Refuse(response, ApiError::Failed);
    }
    if (!RunInChild([&] { return RunUpgrade(defer.Get(false), *claimed); })) {
        LogError("Failed to fork");
        CancelGoingToStart();
        return Refuse(response, ApiError::Failed);
    }
    // The worker holds the mark that it was forked with until it is done. This process may go on to serve
    // other requests, so it lets go of its own.
    CancelGoingToStart();
    response->SetSuccess(Json::nullValue);
}

void DiskFWUpgradeDeferUpgrade_v1(APIRequest*, APIResponse* response)
{
    if (AsRoot([] { return KOVADriveBundleFWUpgradeOnShutdownSet(1); }) < 0) {
        LogError("Failed to enable upgrade on shutdown");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void DiskFWUpgradePoll_v1(APIRequest*, APIResponse* response)
{
    const int finished = AsRoot(KOVADriveBundleFWUpgradeFinishCheck);
    if (finished < 0) {
        LogError("Failed to check upgrade is finished");
        return Refuse(response, ApiError::Failed);
    }
    Json::Value answer;
    answer["status"] = finished > 0 ? "finished" : "upgrading";
    response->SetSuccess(answer);
}

void DiskFWUpgradeSummaryGet_v1(APIRequest* request, APIResponse* response)
{
    Json::Value answer;
    answer["drives"] = Json::arrayValue;
    answer["success"] = false;
    const auto source = StringMember(AllParams(*request), "source");
    if (!source) {
        LogError("Invalid parameter: source");
        return Refuse(response, ApiError::MissingParameter, answer);
    }
    SetLibraryError(0);
    const bool found = FWUpgradeConfigInfoGet(*source, answer["drives"]);
    if (!found && QLIBCErrGet() != QLIBC_ERR_NO_SUCH_PATH) {
        LogError("Failed to get summary by %s", source->c_str());
        return Refuse(response, ApiError::Failed, answer);
    }
    answer["success"] = found;
    response->SetSuccess(std::move(answer));
}

void DiskFWUpgradeCancelSendNotification_v1(APIRequest*, APIResponse* response)
{
    if (!CancelPendingNotification()) {
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void DiskFWUpgradeCancelAutoLaunch_v1(APIRequest*, APIResponse* response)
{
    if (AsRoot([] { return KOVADriveBundleFWUpgradeLaunchSummarySet(0, 0); }) < 0) {
        LogError("Failed to cancel auto launch");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void DiskFWUpgradeSendNotification(APIRequest* request, APIResponse* response)
{
    const Json::Value summary = Member(AllParams(*request), "ui_json");
    if (const char* problem = SummaryProblem(summary)) {
        LogError("%s", problem);
        return Refuse(response, ApiError::MissingParameter);
    }
    if (!FWUpgradeSendSummaryNotification(summary)) {
        LogError("Failed to send firmware upgrade notification");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void DiskOfflineKitVerGet_v1(APIRequest*, APIResponse* response)
{
    Json::Value answer;
    answer["ver"] = KOVADiskPreviousOfflineKitVersionGet();
    response->SetSuccess(answer);
}

void DiskOfflineKitUpgrade_v1(APIRequest* request, APIResponse* response)
{
    // Held from before the first change of the working folder until after it has gone; what an upload that
    // was killed left there goes with the next one.
    const FileClaim claim = ClaimOfflineKitFolder();
    const bool answered = Attempt([&] {
        UploadKit(request, response, claim.Held());
        return true;
    });
    if (!answered) {
        Refuse(response, ApiError::Failed);
    }
    if (claim.Held()) {
        AsRoot(RemoveOfflineKitFolder);
    }
}

} // namespace KOVA::Core::Storage
