#include "frame/StorageApiV1.h"

#include "common/DiskClaims.h"
#include "common/Log.h"
#include "common/Params.h"
#include "common/SpaceIdentity.h"
#include "frame/StorageManager.h"
#include "kova/manager/SysRaid.h"
#include "kova/scrubbing.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <set>

namespace KOVA::Storage::CGI {
namespace {

// The library counts in KB/s, a request in MB/s.
constexpr int kSpeedFactor = 1000;
constexpr int kDefaultMaxSpeed = 600000;
constexpr int kDefaultMinSpeed = 10000;

/// A speed in the library's unit: `fallback` unless the parameter is an integer, nothing when it is too
/// large.
std::optional<int> SpeedParam(const APIRequest& request, const char* name, int fallback)
{
    const Json::Value speed = request.GetParam(name, Json::nullValue);
    if (!speed.isIntegral()) {
        return fallback;
    }
    if (!speed.isInt() || speed.asInt() > INT_MAX / kSpeedFactor || speed.asInt() < INT_MIN / kSpeedFactor) {
        return std::nullopt;
    }
    return speed.asInt() * kSpeedFactor;
}

std::string DeviceOf(const std::string& id)
{
    return id.starts_with('/') ? id : "/dev/" + id;
}

std::set<std::string> Devices(const Json::Value& ids)
{
    std::set<std::string> devices;
    for (const auto& id : ids) {
        if (id.isString()) {
            devices.insert(DeviceOf(id.asString()));
        }
    }
    return devices;
}

/// The disks of the system RAID that `key` of its description lists; nothing when it cannot be read.
std::optional<std::set<std::string>> SystemRaidDisks(const char* key)
{
    Json::Value raid(Json::objectValue);
    if (!SysRaid::DumpSystemRaid(raid)) {
        LogError("Failed to load system RAID");
        return std::nullopt;
    }
    return Devices(raid[key]);
}

/// The disks that the system RAID settings would take in or out: those named that are no members, and the
/// members not named. None when the settings name no members; nothing when the members cannot be read.
std::optional<std::vector<std::string>> ChangedSystemMembers(const APIRequest& request)
{
    const auto ids = ArrayParam(request, "disk_id");
    if (!ids) {
        return std::vector<std::string>{};
    }
    const auto members = SystemRaidDisks("disk_id");
    if (!members) {
        return std::nullopt;
    }
    std::vector<std::string> changed;
    std::ranges::set_symmetric_difference(Devices(*ids), *members, std::back_inserter(changed));
    return changed;
}

/// Claims the failed members of the system RAID, which a repair copies the system to, for as long as it runs.
/// Nothing when they cannot be read.
std::optional<HeldDisks> HoldFailedMembers()
{
    const auto failed = SystemRaidDisks("failed_disks");
    if (!failed) {
        return std::nullopt;
    }
    return std::make_optional<HeldDisks>(std::vector<std::string>(failed->begin(), failed->end()),
                                         DISK_CLAIM_REQUEST);
}

} // namespace

void StorageLoadInfo_v1(APIRequest*, APIResponse* response)
{
    Json::Value answer(Json::objectValue);
    if (!StorageManager().LoadInfo(answer)) {
        LogError("Failed to load storage info");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(std::move(answer));
}

void StorageLoadSystemRaid_v1(APIRequest*, APIResponse* response)
{
    Json::Value answer(Json::objectValue);
    if (!SysRaid::DumpSystemRaid(answer)) {
        LogError("Failed to load system RAID");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(answer);
}

void StorageLoginCheck_v1(APIRequest*, APIResponse* response)
{
    Json::Value answer(Json::objectValue);
    std::string ids;
    const bool warn = StorageManager::WarnDiskContainsCrashedSpace(ids);
    answer["isDisplay"] = warn;
    if (warn) {
        answer["disk_contains_crashed_space"] = ids;
    }
    response->SetSuccess(answer);
}

void StorageRepairSysPartition_v1(APIRequest* request, APIResponse* response)
{
    // The first look at "space_id" tells the space by its uuid: the repair is of the system partitions on the
    // disks of that space, and of none once another space has taken its path.
    const Json::Value params = AllParams(*request);
    const auto named = SpaceNamedBy(Member(params, "space_id"));
    std::string path;
    _space_reference_type_ kind = SPACE_REF_VOLUME;
    if (!StorageManager::InputValidRepairSysPartition(params, path, kind)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    if (!named) {
        return Refuse(response, ApiError::Failed);
    }
    // The failed members are not repaired under a job that has one of them.
    const auto held = HoldFailedMembers();
    if (!held || !held->Held()) {
        return Refuse(response, ApiError::Failed);
    }
    if (!Space(kind, path, named->uuid).RepairSystemPartition()) {
        // Logs why, where a space given the path meanwhile is why.
        StillTheSpace(path, named->uuid);
        LogError("Faided to repair system partition");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void StorageRepairSystemPartition_v1(APIRequest*, APIResponse* response)
{
    const auto held = HoldFailedMembers();
    if (!held || !held->Held()) {
        return Refuse(response, ApiError::Failed);
    }
    if (KOVAStgCoreSpaceSystemRaidRepair() < 0) {
        LogError("Faided to repair system partition");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void StorageSetSystemRaid_v1(APIRequest* request, APIResponse* response)
{
    const auto changed = ChangedSystemMembers(*request);
    if (!changed) {
        return Refuse(response, ApiError::Failed);
    }
    // The disks that the settings take in or out are not taken from a job that has one of them.
    const HeldDisks held(*changed, DISK_CLAIM_REQUEST);
    if (!held.Held()) {
        return Refuse(response, ApiError::Failed);
    }
    if (!SysRaid::ApplySystemRaid(AllParams(*request))) {
        LogError("Failed to apply system RAID");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void StorageSetSchedulePlan_v1(APIRequest* request, APIResponse* response)
{
    const auto startTime = IntParam(*request, "start_time");
    const auto plan = StringParam(*request, "schedule_plan");
    const auto interval = IntParam(*request, "interval");
    const auto enabled = IntParam(*request, "scheEnabled");
    const auto runTimeOption = StringParam(*request, "runTimeOption");
    if (!startTime || !plan || !interval || !enabled || !runTimeOption) {
        LogError("Scrubbing:No required parameters");
        return Refuse(response, ApiError::MissingParameter);
    }
    if (!StorageManager::SetDataScrubbingSchedulePlan(std::to_string(*startTime), *plan,
                                                      std::to_string(*interval), std::to_string(*enabled),
                                                      *runTimeOption)) {
        LogError("Scrubbing:Failed to set data scrubbing schedule plan");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void StorageGetSchedulePlan_v1(APIRequest*, APIResponse* response)
{
    Json::Value answer(Json::objectValue);
    if (!StorageManager::GetDataScrubbingSchedulePlan(answer)) {
        LogError("Scrubbing:Failed to get data scrubbing schedule plan");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(answer);
}

void StorageSetResyncSpeed_v1(APIRequest* request, APIResponse* response)
{
    const auto option = StringParam(*request, "speed_option");
    if (!option) {
        LogError("No required parameters");
        return Refuse(response, ApiError::MissingParameter);
    }
    const auto max = SpeedParam(*request, "speed_max", kDefaultMaxSpeed);
    const auto min = SpeedParam(*request, "speed_min", kDefaultMinSpeed);
    if (!max || !min) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    if (!StorageManager::SetResyncSpeed(*option, *max, *min)) {
        LogError("Fail to set Resync speed");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void StorageGetResyncSpeed_v1(APIRequest*, APIResponse* response)
{
    Json::Value answer(Json::objectValue);
    if (!StorageManager::GetResyncSpeed(answer)) {
        LogError("Failed to get Resync speed");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(answer);
}

void StorageSetDataScrubbingSchedule_v1(APIRequest* request, APIResponse* response)
{
    const auto spaces = ArrayParam(*request, "schedule_spaces");
    if (!spaces) {
        LogError("Scrubbing:No required parameters");
        return Refuse(response, ApiError::MissingParameter);
    }
    if (!StorageUtil::SetDataScrubbingSchedule(*spaces)) {
        LogError("Scrubbing:Fail to set data scrubbing schedule");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void StorageSetDataScrubbingScheduleStatus_v1(APIRequest* request, APIResponse* response)
{
    const auto status = StringParam(*request, "schedule_status");
    if (!status) {
        LogError("Scrubbing:No required parameters");
        return Refuse(response, ApiError::MissingParameter);
    }
    if (KOVASpaceDataScrubbingScheduleStatusSet(status->c_str()) == 0) {
        LogError("Scrubbing:Fail to set data scrubbing schedule status");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void StorageReloadRaidConfig_v1(APIRequest*, APIResponse* response)
{
    if (KOVARAIDResyncSpeedUpdate() < 0) {
        LogError("Failed to upate RAID resync speed");
        return Refuse(response, ApiError::Failed);
    }
    if (KOVARAIDStripeCacheTune() < 0) {
        LogLibraryError("Failed to tune RAID stripe cache size");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

} // namespace KOVA::Storage::CGI
