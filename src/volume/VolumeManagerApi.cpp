/*
 * Answers the web requests about volumes by calling VolumeManager, Space, PoolManager and the kova
 * library. A handler validates its parameters, claims disks and asks about feasibility where the
 * operation calls for it, then starts the work; the first step that refuses decides the answer.
 * The feasibility check is often handed on as well, so that the job can repeat it under its lock.
 * Several handlers carry a space's uuid beside its path, which lets later steps notice that the
 * path has come to lead to another space. Reasons for a refusal gather in a JSON value that goes
 * out with the error.
 */
#include "volume/VolumeManagerApi.h"

#include "common/DiskClaims.h"
#include "common/Log.h"
#include "common/Params.h"
#include "common/Records.h"
#include "common/SpaceIdentity.h"
#include "kova/manager/Volume.h"
#include "volume/PoolManager.h"
#include "volume/PoolPath.h"
#include "volume/SpaceRequests.h"
#include "volume/VolumeManager.h"

namespace KOVA::Storage::CGI {
namespace {

/// An optional text: `absent` when it is not there, nothing when it is of another type.
std::optional<std::string> OptionalText(const Json::Value& params, const char* key,
                                        const std::string& absent = "")
{
    // Gives three outcomes: with no key or a null the result is `absent`, with "x" it is "x", and
    // with the number 5 it is nothing, which callers treat as a bad request.
    return Member(params, key).isNull() ? absent : StringMember(params, key);
}

/// The "vol_path" of a creation, empty when the system is to choose. It becomes a mount point, so nothing is
/// given for a text that is not "/volume" and a number from 1 to 999999.
std::optional<std::string> ChosenVolumePath(const Json::Value& params)
{
    constexpr std::string_view kPrefix = "/volume";
    constexpr size_t kMostDigits = 6;
    // A value that is not a string reads as empty, so it leaves the choice to the system instead
    // of being refused.
    const std::string path = params["vol_path"].isString() ? params["vol_path"].asString() : "";
    // Empty both when the prefix is missing and when nothing follows it; the test below refuses
    // the two alike.
    const std::string number = path.starts_with(kPrefix) ? path.substr(kPrefix.size()) : "";
    // "/volume12" leaves "12" and passes. "/volume0" and "/volume012" fail on the leading zero,
    // "/volume1/x" on the slash and "/volume1234567" on its seven digits.
    const bool isVolumePath = !number.empty() && number.size() <= kMostDigits && number[0] != '0' &&
                              number.find_first_not_of("0123456789") == std::string::npos;
    // An optional that holds an empty string and an empty optional differ here: the first lets the
    // system choose the path, the second makes the caller refuse the request.
    return path.empty() || isVolumePath ? std::optional(path) : std::nullopt;
}

/// Reads what the creations on a pool and on an unused space have in common.
template <typename Input>
bool ReadNewVolume(const Json::Value& params, Input& input)
{
    // Both values that can be refused are read first, so `input` is untouched when the result is
    // false. The two input types share no base, only the names of the fields that are set below,
    // hence the template.
    const auto fsType = ReadFsType(params);
    const auto volumePath = ChosenVolumePath(params);
    if (!fsType || !volumePath) {
        return false;
    }
    input.fsType = *fsType;
    input.volumePath = *volumePath;
    input.desc = StringMember(params, "vol_desc").value_or("");
    input.atimeOption = StringMember(params, "atime_opt").value_or("");
    input.attribute = ReadVolumeAttribute(params);
    return true;
}

std::string SpaceId(const APIRequest& request)
{
    // A missing id gives an empty text and not a refusal. The callers find the space itself
    // through their validators, which fill in its path.
    return StringParam(request, "space_id").value_or("");
}

std::string PoolId(const APIRequest& request)
{
    // The parameter is called "pool_path", but its text is kept as the pool's id in the inputs.
    return StringParam(request, "pool_path").value_or("");
}

} // namespace

void VolumeCreate(APIRequest* request, APIResponse* response)
{
    VolumeManager manager;
    CREATE_VOLUME_INPUT input;
    bool force = false;
    if (!VolumeManager::CreateVolumeInputValidate(AllParams(*request), input, force)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // Takes the list over once validation has passed, so that each return below frees it.
    // `input.space.disks` still points to the same list and stays usable until the handler ends.
    const StringList disks(input.space.disks);
    // Claimed here, so that a disk that another job has gets the answer of a disk in use; the job keeps it.
    const HeldDisks held(Items(input.space.disks), DISK_CLAIM_ARRAY);
    // `held` lives until the handler returns, so the claim covers the feasibility check and the
    // start of the job without a gap.
    if (!held.Held()) {
        return Refuse(response, ApiError::BadRequest);
    }
    // One object serves both steps below: it takes the reasons of the feasibility check or the
    // error of a creation that could not start.
    Json::Value extra(Json::objectValue);
    if (!VolumeManager::CreateFeasibilityCheck(force, input.fsType, extra)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    // The job gets the same force and type that the check above was asked with, so its second
    // check under the lock puts the same question to a state that may have changed.
    if (!manager.CreateVolume(input, VolumeManager::CreationStillFeasible(force, input.fsType), extra)) {
        LogError("Fail to create volume");
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeCreateOnExistingPool(APIRequest* request, APIResponse* response)
{
    VolumeManager manager;
    const Json::Value params = AllParams(*request);
    CREATE_VOLUME_ON_POOL_INPUT input;
    // The pool is looked up first, which fills in its path, its uuid and the size; the volume's
    // own settings are read only if that succeeds.
    if (!VolumeManager::CreateVolumeOnPoolInputValidate(params, input.poolSpacePath, input.poolUuid,
                                                        input.size) ||
        !ReadNewVolume(params, input)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // This is the client's text, while input.poolSpacePath came from the validator; the log line
    // below shows the client's.
    input.poolPath = PoolId(*request);
    Json::Value extra(Json::objectValue);
    const bool force = FlagParam(*request, "force");
    if (!VolumeManager::CreateFeasibilityCheck(force, input.fsType, extra)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    if (!manager.CreateVolumeOnPool(input, VolumeManager::CreationStillFeasible(force, input.fsType),
                                    extra)) {
        LogError("Fail to create volume on pool: [%s]", input.poolPath.c_str());
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeDeployUnused(APIRequest* request, APIResponse* response)
{
    VolumeManager manager;
    // RequiredText is given the response and answers a missing value itself, so a bare return is
    // enough here and in the other handlers that use it.
    const auto path = RequiredText(*request, response, "space_path");
    if (!path) {
        return;
    }
    const Json::Value params = AllParams(*request);
    // Only the space's path is set by name. The other fields keep their defaults until
    // ReadNewVolume fills them.
    DEPOLY_UNSED_INPUT input{.spacePath = *path};
    // The first test looks only at the type. ReadNewVolume would turn an "atime_opt" of 5 into an
    // empty text, so this handler refuses it beforehand; an absent or null one still passes.
    if (!OptionalText(params, "atime_opt") || !ReadNewVolume(params, input)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value extra(Json::objectValue);
    const bool force = FlagParam(*request, "force");
    if (!VolumeManager::CreateFeasibilityCheck(force, input.fsType, extra)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    if (!manager.DeployUnused(input, VolumeManager::CreationStillFeasible(force, input.fsType), extra)) {
        LogError("Fail to deploy unused: [%s]", path->c_str());
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeEstimateSize(APIRequest* request, APIResponse* response)
{
    OwnedInput<_space_estimate_size_params_> input;
    if (!Space::ValidInputEstimateSize(AllParams(*request), input)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // No job starts here: the estimate is computed during the request and is itself the answer.
    Json::Value result;
    if (!VolumeManager::EstimateSize(input, result)) {
        LogError("Fail to estimate size");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(result);
}

void VolumeCancelCreate(APIRequest* request, APIResponse* response)
{
    VolumeManager manager;
    // Filled by NamedSpace together with the path. Both go to the cancel, which can then tell the
    // space that was named from one that has since taken its path.
    std::string uuid;
    const auto path = NamedSpace(*request, response, uuid);
    if (!path) {
        return;
    }
    if (!manager.CancelVolumeCreate(*path, uuid)) {
        LogError("Fail to cancel volume create");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeExpandByAddDisk(APIRequest* request, APIResponse* response)
{
    VolumeManager manager;
    OwnedInput<EXPAND_SPACE_INPUT> input;
    if (!Space::ValidInputExpand(AllParams(*request), input)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // Claimed here, so that a disk that another job has gets the answer of a disk in use; the job keeps it.
    const HeldDisks held(Items(input.disks), DISK_CLAIM_ARRAY);
    if (!held.Held()) {
        return Refuse(response, ApiError::BadRequest);
    }
    // Set here and not taken from the request: whoever calls this handler, the space is treated as
    // a volume's.
    input.referenceType = SPACE_REF_VOLUME;
    Json::Value extra(Json::objectValue);
    // PoolAllows is given the response and answers a refusal itself, so the handler only has to
    // return.
    if (!PoolAllows(*request, response, input.spacePath, extra, PoolManager::AddDiskFeasibilityCheck)) {
        return;
    }
    // Wraps the check that has just passed, for the job to repeat. Keep the two uses on the same
    // function, or the job would judge by other rules than the request did.
    const auto feasible =
        StillFeasibleOnPool(*request, input.spacePath, PoolManager::AddDiskFeasibilityCheck);
    if (!manager.ExpandVolumeByAddDisk(input, SpaceId(*request), feasible, extra)) {
        LogError("Fail to expand volume by add disk");
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeExpandUnallocated(APIRequest* request, APIResponse* response)
{
    VolumeManager manager;
    EXPAND_VOLUME_UNALLOC_INPUT input;
    // Path and uuid come out of one validation, so they belong to the same space; the job is held
    // to that uuid.
    if (!Space::ValidInputExpandUnalloc(AllParams(*request), input.spacePath, input.spaceUuid)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // None of these three is required: a missing id stays empty, and neither one is grounds for
    // refusal here.
    input.spaceId = SpaceId(*request);
    input.poolId = PoolId(*request);
    input.convertToPool = FlagParam(*request, "convert_vkz_to_pool");
    Json::Value extra(Json::objectValue);
    if (!PoolAllows(*request, response, input.spacePath, extra, PoolManager::ExpandUnallocFeasibilityCheck)) {
        return;
    }
    const auto feasible =
        StillFeasibleOnPool(*request, input.spacePath, PoolManager::ExpandUnallocFeasibilityCheck);
    if (!manager.ExpandVolumeUnalloc(input, feasible, extra)) {
        LogError("Fail to expand volume unalloc");
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeExpandPoolChild(APIRequest* request, APIResponse* response)
{
    VolumeManager manager;
    const Json::Value params = AllParams(*request);
    EXPAND_POOL_CHILD_INPUT input;
    // All three are read before any is judged, so a fault in one or in several gets the same
    // answer.
    const bool valid = Space::ValidInputExpandPoolChild(params, input);
    const auto desc = OptionalText(params, "desc");
    // The fallback is the value that `input` holds after validation, so this line has to follow
    // the validator. Leaving the option out keeps that value.
    const auto atimeOption = OptionalText(params, "atime_opt", input.atimeOption);
    // The optionals are tested for having a value and not for their text, so an empty description
    // passes.
    if (!valid || !desc || !atimeOption) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    input.atimeOption = *atimeOption;
    Json::Value extra(Json::objectValue);
    const bool force = FlagParam(*request, "force");
    // This check looks at the volume's path, unlike the pool checks that the neighbouring handlers
    // make through PoolAllows.
    if (!VolumeManager::ExpandFeasibilityCheck(force, extra, input.spacePath)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    // Takes the bare `force` where other jobs take a ready-made check, since this job builds its
    // second check itself.
    if (!manager.ExpandVolumePoolChild(input, *desc, force, extra)) {
        LogError("Fail to expand volume pool child");
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeExpandUnfinishedVKZ(APIRequest* request, APIResponse* response)
{
    VolumeManager manager;
    OwnedInput<EXPAND_UNFINISHED_VKZ_INPUT> input;
    if (!Space::ValidInputExpandUnfinished(AllParams(*request), input, SPACE_REF_VOLUME)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value extra;
    // No feasibility check is asked in this handler, so `extra` holds nothing but what the manager
    // puts there.
    if (!manager.ExpandUnfinishedVKZ(input, extra)) {
        LogError("Fail to expand unfinished VKZ: [%s]", input.spacePath.c_str());
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeRepair(APIRequest* request, APIResponse* response)
{
    VolumeManager manager;
    OwnedInput<REPAIR_SPACE_INPUT> input;
    if (!Space::ValidInputRepair(AllParams(*request), input)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // Claimed here, so that a disk that another job has gets the answer of a disk in use; the job keeps it.
    const HeldDisks held(Items(input.disks), DISK_CLAIM_ARRAY);
    if (!held.Held()) {
        return Refuse(response, ApiError::BadRequest);
    }
    // PoolAllows and StillFeasibleOnPool call a check with three arguments, while the repair's
    // check also wants the disks, so this adds them. `input` is captured by reference and must
    // outlive each use of the lambda, as it does within this handler.
    const auto check = [&](bool force, Json::Value& out, const std::string& pool) {
        return PoolManager::RepairFeasibilityCheck(force, out, pool,
                                                   StorageUtil::GetDisksString(input.disks));
    };
    Json::Value extra(Json::objectValue);
    if (!PoolAllows(*request, response, input.spacePath, extra, check)) {
        return;
    }
    // The same `check` is wrapped for the job, so the second look is about the same disks as the
    // first.
    if (!manager.RepairVolume(input, SpaceId(*request), StillFeasibleOnPool(*request, input.spacePath, check),
                              extra)) {
        LogError("Fail to repair volume");
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeMigrate(APIRequest* request, APIResponse* response)
{
    VolumeManager manager;
    OwnedInput<MIGRATE_SPACE_INPUT> input;
    if (!Space::ValidInputMigrate(AllParams(*request), input)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // Claimed here, so that a disk that another job has gets the answer of a disk in use; the job keeps it.
    const HeldDisks held(Items(input.disks), DISK_CLAIM_ARRAY);
    if (!held.Held()) {
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value extra;
    if (!PoolAllows(*request, response, input.spacePath, extra, PoolManager::MigrateFeasibilityCheck)) {
        return;
    }
    // Made only after the first check has passed, with the same function, for the migration to
    // repeat under its lock.
    const auto feasible =
        StillFeasibleOnPool(*request, input.spacePath, PoolManager::MigrateFeasibilityCheck);
    if (!manager.MigrateVolume(input, feasible, extra)) {
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeConvertVKZToPool(APIRequest* request, APIResponse* response)
{
    VolumeManager manager;
    const Json::Value params = AllParams(*request);
    OwnedInput<CONVERT_VKZ_TO_POOL_INPUT> input;
    // The space is told by its uuid in the same look that resolves the id: the job converts that one alone.
    const auto id = AsString(Member(params, "space_id"));
    // An id that is no text becomes an empty one, which is then left to ValidSpacePath. The
    // temporary string behind c_str() lives until the whole condition has been evaluated, so the
    // pointer is good for the call.
    if (!params.isMember("space_id") ||
        !StorageUtil::ValidSpacePath(id.value_or("").c_str(), input.spacePath, input.spaceUuid)) {
        LogError("Illegal space ID");
        return Refuse(response, ApiError::BadRequest);
    }
    // The presence test comes first, so that ValidDisk is not asked about a key that is not there.
    if (!params.isMember("disk_id") || !StorageUtil::ValidDisk(params["disk_id"], &input.disks)) {
        LogError("Illegal disk ID");
        return Refuse(response, ApiError::BadRequest);
    }
    input.spaceId = SpaceId(*request);
    if (!manager.ConvertVKZToPool(input)) {
        LogError("Failed to convert VKZ to pool: [%s]", input.spacePath.c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeEnumResource(APIRequest* request, APIResponse* response)
{
    // A set, so a volume that the request names twice is examined once.
    std::set<std::string> volumes;
    if (!Space::ValidInputSpaceID(AllParams(*request), volumes)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value result;
    // These references stay good while further keys are added to `result`, because a JSON object
    // keeps its members in a map. Creating the arrays up front also means that a volume without
    // resources yields empty lists and not missing keys.
    Json::Value& services = result["services"] = Json::arrayValue;
    Json::Value& shares = result["shares"] = Json::arrayValue;
    Json::Value& luns = result["iscsiluns"] = Json::arrayValue;
    Json::Value& packages = result["pkgs"] = Json::arrayValue;
    for (const auto& volume : volumes) {
        // One volume that fails ends the request, and what was gathered for the earlier ones is
        // not sent.
        if (!Volume::DumpResources(volume, services, shares, luns, packages)) {
            LogError("failed to dump resources on %s", volume.c_str());
            return Refuse(response, ApiError::Failed);
        }
        // The lists grow from volume to volume: with two volumes, the second call sees the shares
        // and LUNs of both. A positive result is a number of reasons, which belongs in the answer;
        // only a negative one is a failure.
        if (VolumeManager::FeasibilityCheckDeleteVolume(result, shares, luns, volume) < 0) {
            LogError("FeasibilityCheckDeleteVolume internal error [%s]", volume.c_str());
            return Refuse(response, ApiError::Failed);
        }
    }
    response->SetSuccess(result);
}

void VolumeDelete(APIRequest* request, APIResponse* response)
{
    VolumeManager manager;
    // The first look at each id tells its volume by its space's uuid; what the checks and the job are about
    // is those volumes, and a volume that has taken one of the paths since is another.
    const Json::Value params = AllParams(*request);
    // Looked up before the validation but judged after it, so a request without its parameters is
    // told that and not just that it failed.
    const auto spaces = VolumeManager::SpacesNamedBy(Member(params, "space_id"));
    std::set<std::string> volumes;
    if (!Space::ValidInputDelete(params, volumes)) {
        LogError("No required parameters");
        return Refuse(response, ApiError::MissingParameter);
    }
    // Ties each path to a uuid from the first look. If the id stood for space A and the path now
    // leads to space B, NameVolumes gives nothing and no volume of the request is deleted.
    const auto named = spaces ? VolumeManager::NameVolumes(volumes, *spaces) : std::nullopt;
    if (!named) {
        LogError("Fail to delete volume");
        return Refuse(response, ApiError::Failed);
    }
    Json::Value extra;
    std::string volumeNames;
    std::string packageNames;
    // Asked before `force` is read and without it, so forcing does not get past packages that
    // stand in the way. The answer carries the names of the volumes and packages concerned.
    if (!Space::ValidCanBeDelete(volumes, request->GetUILanguage().c_str(), volumeNames, packageNames)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest, PackagesError(volumeNames, packageNames));
    }
    const bool force = FlagParam(*request, "force");
    if (!VolumeManager::DeleteFeasibilityCheck(force, volumes, extra)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    // Passes `named` and not the bare paths, so the job can compare uuids again. `force` goes
    // along for the checks that it repeats under its lock.
    if (!manager.DeleteVolume(*named, FlagParam(*request, "delete_space"), force)) {
        LogError("Fail to delete volume");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeDataScrubbing(APIRequest* request, APIResponse* response)
{
    // The first look at "space_id" tells the volume by its space's uuid, and the scrubbing starts on it
    // alone.
    const Json::Value params = AllParams(*request);
    // May be empty. That is judged only after the validation, so bad parameters get BadRequest and
    // a space that cannot be told gets Failed.
    const auto named = SpaceNamedBy(Member(params, "space_id"));
    std::string path;
    if (!Space::ValidInputDataScrubbing(params, path)) {
        LogError("Scrubbing:Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // The test of `named` has to come first, as the call beside it reads the uuid through it.
    if (!named || !VolumeManager::DataScrubbing(path, named->uuid)) {
        LogError("Scrubbing:Fail to do data scrubbing: [%s]", path.c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeCancelDataScrubbing(APIRequest* request, APIResponse* response)
{
    std::string uuid;
    const auto path = ScrubbedSpace(*request, response, uuid);
    if (!path) {
        return;
    }
    // The last argument is the only difference from the pause handler: false ends the scrubbing,
    // true pauses it.
    if (!VolumeManager::CancelDataScrubbing(*path, uuid, false)) {
        LogError("Scrubbing:Fail to cancel data scrubbing: [%s]", path->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumePauseDataScrubbing(APIRequest* request, APIResponse* response)
{
    std::string uuid;
    const auto path = ScrubbedSpace(*request, response, uuid);
    if (!path) {
        return;
    }
    if (!VolumeManager::CancelDataScrubbing(*path, uuid, true)) {
        LogError("Scrubbing:Fail to pause data scrubbing: [%s]", path->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeSetDataScrubbingSchedule(APIRequest* request, APIResponse* response)
{
    const auto schedule = StringParam(*request, "schedule");
    std::string uuid;
    // Passing has_value() lets ScrubbedSpace refuse a missing schedule too. The code below
    // dereferences `schedule` without a further test, so it relies on getting no path in that
    // case.
    const auto path = ScrubbedSpace(*request, response, schedule.has_value(), uuid);
    if (!path) {
        return;
    }
    if (!VolumeManager::SetDataScrubbingSchedule(*path, *schedule, uuid)) {
        LogError("Scrubbing:Fail to set the value [%s] of data scrubbing schedule to [%s] ",
                 schedule->c_str(), path->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeFSScrubbing(APIRequest* request, APIResponse* response)
{
    const auto volume = RequiredText(*request, response, "vol_path");
    if (!volume) {
        return;
    }
    // Works on the file system at the volume's path and not on the space beneath it, so the path
    // is all that is needed and no uuid is carried. The other file system and defragmentation
    // handlers do likewise.
    if (KOVAFSDoDataScrubbing(volume->c_str(), 0) < 0) {
        LogError("Fail to run filesystem data scrubbing");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeCancelFSScrubbing(APIRequest* request, APIResponse* response)
{
    const auto volume = RequiredText(*request, response, "vol_path");
    if (!volume) {
        return;
    }
    if (KOVAFSCancelDataScrubbing(volume->c_str(), 1) < 0) {
        LogError("Fail to cancel filesystem data scrubbing on [%s]", volume->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeDefrag(APIRequest* request, APIResponse* response)
{
    const auto volume = RequiredText(*request, response, "vol_path");
    if (!volume) {
        return;
    }
    // Only a negative result is a failure; the library is called directly, without a
    // VolumeManager.
    if (KOVAFSDoDefrag(volume->c_str()) < 0) {
        LogError("Fail to run filesystem defragment: [%s]", volume->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeCancelDefrag(APIRequest* request, APIResponse* response)
{
    const auto volume = RequiredText(*request, response, "vol_path");
    if (!volume) {
        return;
    }
    if (KOVAFSCancelDefrag(volume->c_str()) < 0) {
        LogError("Fail to cancel filesystem data defragment on [%s]", volume->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void VolumeNextTrimTimeGet(APIRequest* request, APIResponse* response)
{
    const ScheduledTask task(KOVASchedTaskAlloc());
    // Each step needs the one before: a task to fill, the schedule read into it, then the time
    // computed, which the getter below reads back. The conversion reports success as true, the
    // computation as 0.
    if (!task || !KOVASchedTaskConvertFromJson_Schedule(AllParams(*request), task.Get()) ||
        KOVASchedNextTriggerTime(task.Get()) != 0) {
        return Refuse(response, ApiError::Failed);
    }
    Json::Value result;
    result["next_trigger_time"] = KOVASchedTaskGetNextTriggerTime(task.Get());
    response->SetSuccess(result);
}

void VolumeSSDTrimSave(APIRequest* request, APIResponse* response)
{
    const Json::Value params = AllParams(*request);
    if (!VolumeManager::SsdTrimInputValidate(params)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // Goes back to the client in both cases, as the details of a failure or as the result of the
    // save.
    Json::Value out;
    if (!VolumeManager::SsdTrimSave(params, out)) {
        LogError("Fail to save SSD Trim");
        return Refuse(response, ApiError::Failed, out);
    }
    response->SetSuccess(out);
}

void VolumeSSDTrimGet(APIRequest* request, APIResponse* response)
{
    // Tests only that the text is there; SsdTrimGet reads it again from the full parameters.
    if (!StringParam(*request, "space_path")) {
        LogError("Illegal space path");
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value out;
    if (!VolumeManager::SsdTrimGet(AllParams(*request), out)) {
        return Refuse(response, ApiError::Failed, out);
    }
    response->SetSuccess(out);
}

void VolumeExtentSizeGet(APIRequest* request, APIResponse* response)
{
    const auto volume = RequiredText(*request, response, "volpath");
    if (!volume) {
        return;
    }
    Json::Value out;
    // A volume whose extent size was never set also ends here, so the client gets Failed for it
    // just as for a real error.
    if (!VolumeManager::iSCSIExtentSizeGet(*volume, out)) {
        LogError(
            "Fail to get extent size, probably because that the extent size is not set yet, which is not an error.");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(out);
}

void VolumeExtentSizeSet(APIRequest* request, APIResponse* response)
{
    const auto volume = StringParam(*request, "volpath");
    const auto size = IntParam(*request, "extent_size");
    // Both values are read before the test, so either one missing gives the same MissingParameter
    // answer, which RequiredText could not do for the pair.
    if (!volume || !size) {
        LogError("No required parameters");
        return Refuse(response, ApiError::MissingParameter);
    }
    if (!VolumeManager::iSCSIExtentSizeSet(*volume, static_cast<unsigned>(*size))) {
        LogError("Fail to set extent size");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

} // namespace KOVA::Storage::CGI
