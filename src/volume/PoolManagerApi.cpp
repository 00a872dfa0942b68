/*
 * Turns pool requests into calls on the pool back end, and their results into responses. Handlers
 * that change a standing pool mostly note which spaces exist before they read the parameters, then
 * pass on the uuid that the path had at that time, so that a later pool at the same path is left
 * alone. Where disks are named for a job, they are claimed before the feasibility check, and that
 * check is handed on for the job to repeat under its lock. For work done by a job, success means
 * that it was started, not that it has ended. The managers, inputs and claims are locals, so one
 * request leaves nothing here for the next.
 */
#include "volume/PoolManagerApi.h"

#include "common/DiskClaims.h"
#include "common/Log.h"
#include "common/Params.h"
#include "common/Records.h"
#include "common/SpaceIdentity.h"
#include "kova/manager/Pool.h"
#include "volume/PoolManager.h"
#include "volume/PoolPath.h"
#include "volume/SpaceRequests.h"

namespace KOVA::Storage::CGI {
namespace {

/// The uuid of the pool that stood at the path that the request's id gave, for the request to act on. A pool
/// that took the id after the request came is another: the request is then refused as one whose id names no
/// pool, with the method's own line.
std::optional<std::string> SeenUuid(const SpacesSeen& seen, const std::string& path, APIResponse* response,
                                    const char* refusal = "Bad request")
{
    auto uuid = seen.UuidAt(path);
    if (!uuid) {
        // Two lines are logged: this one tells the real cause, and the next is the one that the
        // method also writes for invalid input.
        LogError("No pool with a uuid stood at [%s] when the request came", path.c_str());
        LogError("%s", refusal);
        Refuse(response, ApiError::BadRequest);
    }
    // An empty result means that the response has already been refused, so the caller only has to
    // return.
    return uuid;
}

} // namespace

// No uuid is looked up, because the pool does not exist yet and CreatePool picks its path. What
// may change before the job runs is covered by the claim on the disks and by the repeated check.
void PoolCreate(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    OwnedInput<CREATE_SPACE_INPUT> input;
    if (!PoolManager::CreatePoolInputValidate(AllParams(*request), input)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // Claimed here, so that a disk that another job has gets the answer of a disk in use; the job keeps it.
    const HeldDisks held(Items(input.disks), DISK_CLAIM_ARRAY);
    // The claim is declared after `input`, whose disk list it was built from, so it is destroyed
    // before that list when the handler returns.
    if (!held.Held()) {
        return Refuse(response, ApiError::BadRequest);
    }
    // Serves two refusals: the feasibility check writes its reasons here, and CreatePool hands the
    // same object to the peer check as its error.
    Json::Value extra(Json::objectValue);
    // Read once for both checks, so that the job judges by the same force as the request did.
    const bool force = FlagParam(*request, "force");
    if (!PoolManager::CreateFeasibilityCheck(force, extra)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    if (!manager.CreatePool(input, PoolManager::CreationStillFeasible(force), extra)) {
        LogError("Fail to create pool");
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolCancelCreate(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    // Made before the parameters are read. The uuid found through it is then that of the pool the
    // caller could have meant, not of one that took the path while the request was being examined.
    const SpacesSeen seen;
    const auto path = NamedSpace(*request, response);
    if (!path) {
        return;
    }
    // A missing uuid is not refused here, since a creation that has only begun may have no space
    // yet. In that case only a running creation can be cancelled; a finished pool is deleted only
    // with a uuid to compare. The answer comes after the attempt and a delay of one second.
    if (!manager.CancelPoolCreate(*path, *StringParam(*request, "space_id"), seen.UuidAt(*path))) {
        LogError("Fail to cancel pool create: [%s]", path->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolDelete(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    const SpacesSeen seen;
    std::string path;
    if (!Space::ValidInputDelete(AllParams(*request), path)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // What the checks and the job are about: a pool that takes the id or the path meanwhile is another.
    const auto uuid = seen.UuidAt(path);
    // Looked up by hand because a missing pool is answered here with Failed and the deletion's own
    // log line, where SeenUuid would answer BadRequest.
    if (!uuid) {
        LogError("No pool with a uuid stood at [%s] when the request came", path.c_str());
        LogError("Fail to delete pool: [%s]", path.c_str());
        return Refuse(response, ApiError::Failed);
    }
    Json::Value extra;
    std::string volumes;
    std::string packages;
    // This refusal is built from `volumes` and `packages`, while `extra` belongs to the
    // feasibility check that follows.
    if (!Space::ValidCanBeDelete(path, request->GetUILanguage().c_str(), volumes, packages)) {
        return Refuse(response, ApiError::BadRequest, PackagesError(volumes, packages));
    }
    const bool force = FlagParam(*request, "force");
    if (!PoolManager::DeleteFeasibilityCheck(force, extra, path)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    // `seen` goes along besides the uuid because the same pool may have gained volumes. If it held
    // two when the request came and a third is made before the job has the lock, the third is not
    // among those seen and the pool stays.
    if (!manager.DeletePool(path, *uuid, seen, force)) {
        LogError("Fail to delete pool: [%s]", path.c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolRemoveLun(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    const auto lids = ArrayParam(*request, "lid");
    // A missing parameter and an empty array get the same answer, and past this point element 0
    // exists.
    if (!lids || lids->empty()) {
        LogError("No required parameters");
        return Refuse(response, ApiError::MissingParameter);
    }
    // The type must be tested before asInt, which converts some other JSON values instead of
    // refusing them: a null would become 0 and so name a LUN that nobody asked for.
    if (!(*lids)[0].isInt()) {
        LogError("Illegal lid");
        return Refuse(response, ApiError::BadRequest);
    }
    // Only the first element is used as the lid: for [3, 7] that is 3. The whole array reaches
    // DeleteLun just as part of the parameters.
    const int lid = (*lids)[0].asInt();
    if (!manager.DeleteLun(AllParams(*request), lid)) {
        LogError("Fail to delete lun: [%d]", lid);
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolExpandByAddDisk(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    const SpacesSeen seen;
    OwnedInput<EXPAND_SPACE_INPUT> input;
    if (!Space::ValidInputExpand(AllParams(*request), input)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // Comes before the claim, so a request whose pool was not there never holds the disks.
    const auto uuid = SeenUuid(seen, input.spacePath, response);
    if (!uuid) {
        return;
    }
    // Claimed here, so that a disk that another job has gets the answer of a disk in use; the job keeps it.
    const HeldDisks held(Items(input.disks), DISK_CLAIM_ARRAY);
    if (!held.Held()) {
        return Refuse(response, ApiError::BadRequest);
    }
    // ExpandPoolByAddDisk opens the space with this type, so it has to be set before the call.
    input.referenceType = SPACE_REF_POOL;
    Json::Value extra(Json::objectValue);
    if (!PoolManager::AddDiskFeasibilityCheck(FlagParam(*request, "force"), extra, input.spacePath)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    // The check above gives the caller its reasons at once. This one is for the job, which may
    // have waited for the lock while the pool changed.
    const auto feasible =
        StillFeasibleOnPool(*request, input.spacePath, PoolManager::AddDiskFeasibilityCheck);
    // Reasons in `extra` can come from the peer, which is asked inside this call. A failure after
    // the job has started no longer reaches this response and shows in the action log.
    if (!manager.ExpandPoolByAddDisk(input, extra, *uuid, feasible)) {
        LogError("Fail to expand pool by add disk: [%s]", input.spacePath.c_str());
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolExpandUnallocated(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    const SpacesSeen seen;
    std::string path;
    if (!Space::ValidInputExpandUnalloc(AllParams(*request), path)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // This expansion names no disks, so the uuid is followed directly by the feasibility check,
    // with no claim between them.
    const auto uuid = SeenUuid(seen, path, response);
    if (!uuid) {
        return;
    }
    Json::Value extra(Json::objectValue);
    if (!PoolManager::ExpandUnallocFeasibilityCheck(FlagParam(*request, "force"), extra, path)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    const auto feasible = StillFeasibleOnPool(*request, path, PoolManager::ExpandUnallocFeasibilityCheck);
    if (!manager.ExpandPoolUnalloc(path, extra, *uuid, feasible)) {
        LogError("Fail to expand pool unalloc: [%s]", path.c_str());
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolExpandUnfinishedVKZ(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    const SpacesSeen seen;
    OwnedInput<EXPAND_UNFINISHED_VKZ_INPUT> input;
    if (!Space::ValidInputExpandUnfinished(AllParams(*request), input, SPACE_REF_POOL)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    const auto uuid = SeenUuid(seen, input.poolPath, response);
    if (!uuid) {
        return;
    }
    // Stays null, since ExpandUnfinishedVKZ does not use its error parameter, so a refusal carries
    // no reasons. There is also no feasibility check, neither here nor in the job.
    Json::Value extra;
    if (!manager.ExpandUnfinishedVKZ(input, extra, *uuid)) {
        LogError("Fail to expand unfinished VKZ: [%s]", input.spaceId.c_str());
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolRepair(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    const SpacesSeen seen;
    OwnedInput<REPAIR_SPACE_INPUT> input;
    if (!Space::ValidInputRepair(AllParams(*request), input)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    const auto uuid = SeenUuid(seen, input.spacePath, response);
    if (!uuid) {
        return;
    }
    // Claimed here, so that a disk that another job has gets the answer of a disk in use; the job keeps it.
    const HeldDisks held(Items(input.disks), DISK_CLAIM_ARRAY);
    if (!held.Held()) {
        return Refuse(response, ApiError::BadRequest);
    }
    input.referenceType = SPACE_REF_POOL;
    // Made into text once, so that the check below and its repetition in the job speak of the same
    // disks.
    const std::string disks = StorageUtil::GetDisksString(input.disks);
    Json::Value extra(Json::objectValue);
    if (!PoolManager::RepairFeasibilityCheck(FlagParam(*request, "force"), extra, input.spacePath, disks)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    // The other pool checks take just a force, an output and a path, and StillFeasibleOnPool is
    // given them in that form. A repair's check needs the disks as well, so they are bound here.
    // The lambda refers to the local `disks`, which must therefore outlive every call of it.
    const auto check = [&](bool force, Json::Value& out, const std::string& pool) {
        return PoolManager::RepairFeasibilityCheck(force, out, pool, disks);
    };
    if (!manager.RepairPool(input, extra, *uuid, StillFeasibleOnPool(*request, input.spacePath, check))) {
        LogError("Fail to repair pool: [%s]", input.spacePath.c_str());
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolMigrate(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    const SpacesSeen seen;
    OwnedInput<MIGRATE_SPACE_INPUT> input;
    if (!Space::ValidInputMigrate(AllParams(*request), input)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    const auto uuid = SeenUuid(seen, input.spacePath, response);
    if (!uuid) {
        return;
    }
    // Claimed here, so that a disk that another job has gets the answer of a disk in use; the job keeps it.
    const HeldDisks held(Items(input.disks), DISK_CLAIM_ARRAY);
    if (!held.Held()) {
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value extra(Json::objectValue);
    if (!PoolManager::MigrateFeasibilityCheck(FlagParam(*request, "force"), extra, input.spacePath)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    const auto feasible =
        StillFeasibleOnPool(*request, input.spacePath, PoolManager::MigrateFeasibilityCheck);
    // As with added disks, the peer is asked before the job starts, so its objection can still be
    // returned in `extra`.
    if (!manager.MigratePool(input, extra, *uuid, feasible)) {
        LogError("Fail to migrate pool: [%s]", input.spacePath.c_str());
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolDataScrubbing(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    const SpacesSeen seen;
    std::string path;
    if (!Space::ValidInputDataScrubbing(AllParams(*request), path)) {
        LogError("Scrubbing:Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // The method's own refusal line is passed in, so that the log reads as it does for invalid
    // input above; only the line that SeenUuid writes first tells the two cases apart.
    const auto uuid = SeenUuid(seen, path, response, "Scrubbing:Bad request");
    if (!uuid) {
        return;
    }
    if (!manager.DataScrubbing(path, *uuid)) {
        LogError("Scrubbing:Fail to data scrubbing: [%s]", path.c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolCancelDataScrubbing(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    std::string uuid;
    // The uuid comes back through the third argument, so no lookup by SeenUuid follows. When no
    // path is returned, the handler leaves the response as ScrubbedSpace left it.
    const auto path = ScrubbedSpace(*request, response, uuid);
    if (!path) {
        return;
    }
    // The last argument is `pause`: false ends the scrubbing for good as far as this request goes,
    // and true is what the pause handler below passes.
    if (!manager.CancelDataScrubbing(*path, uuid, false)) {
        LogError("Scrubbing:Fail to cancel data scrubbing: [%s]", path->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolPauseDataScrubbing(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    std::string uuid;
    const auto path = ScrubbedSpace(*request, response, uuid);
    if (!path) {
        return;
    }
    // Differs from cancelling only in this true, so a change to the way the pool is found belongs
    // in both handlers.
    if (!manager.CancelDataScrubbing(*path, uuid, true)) {
        LogError("Scrubbing:Fail to pause data scrubbing: [%s]", path->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolSetDataScrubbingSchedule(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    const SpacesSeen seen;
    const auto schedule = StringParam(*request, "schedule");
    // The third argument is a flag here, not a string to fill, which selects another overload; the
    // uuid is therefore looked up separately. `*schedule` is read below without a test of its own,
    // so this call must return no path when the flag is false.
    const auto path = ScrubbedSpace(*request, response, schedule.has_value());
    if (!path) {
        return;
    }
    const auto uuid = SeenUuid(seen, *path, response, "Scrubbing:Bad request");
    if (!uuid) {
        return;
    }
    if (!manager.SetDataScrubbingSchedule(*path, *schedule, *uuid)) {
        LogError("Scrubbing:Fail to set the value [%s] of data scrubbing schedule to [%s] ",
                 schedule->c_str(), path->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolEditDesc(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    const auto path = StringParam(*request, "space_path");
    const auto desc = StringParam(*request, "desc");
    if (!path || !desc) {
        LogError("No required parameters");
        return Refuse(response, ApiError::MissingParameter);
    }
    // Without a uuid the parameter defaults to nullopt, and the edit goes to whatever space is at
    // the path. PoolSetSetting passes one and so binds its edit to a single pool.
    if (!manager.EditDesc(*path, *desc)) {
        LogError("Fail to edit desc: [%s]", path->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void PoolGetSetting(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    const auto path = RequiredText(*request, response, "pool_path");
    if (!path) {
        return;
    }
    Json::Value settings(Json::objectValue);
    // Failing to read the setting is answered with BadRequest, whereas failing to store it in
    // PoolSetSetting is answered with Failed.
    if (!manager.GetStripeCacheSizeConfig(*path, settings)) {
        LogError("Failed to get stripe cache size of pool %s\n", path->c_str());
        return Refuse(response, ApiError::BadRequest);
    }
    response->SetSuccess(settings);
}

void PoolSetSetting(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    const auto path = RequiredText(*request, response, "pool_path");
    if (!path) {
        return;
    }
    // Each setting is tried whatever became of the other; the last failure is the answer. Both are made on
    // the pool that stood at the path at the first look, and none on another that took its place: with no
    // pool there, both fail as they would have.
    response->SetSuccess(Json::nullValue);
    // A string, even an empty one, makes the optional uuid of both setters present, so their
    // comparison stays on when no pool was found. Passing nullopt instead would switch it off.
    const std::string uuid = SpaceUuidAt(*path).value_or("");
    const auto desc = StringParam(*request, "desc");
    // There is no return after a failure, so that the size is still tried. Success is not set
    // again further down: when the description fails and the size works, the answer remains
    // Failed.
    if (desc && !manager.EditDesc(*path, *desc, uuid)) {
        LogError("Fail to edit desc: [%s]", path->c_str());
        Refuse(response, ApiError::Failed);
    }
    const auto size = StringParam(*request, "stripe_cache_size");
    // Leaving out the size is no error, and the response stays as the description left it.
    if (!size) {
        return;
    }
    // Tested only after the description has been dealt with, so a request with a new description
    // and an unknown size is answered with BadRequest although the description may already have
    // changed. The test also leaves "default" as the one other value in the choice below.
    if (size != "default" && size != "small") {
        LogError("Invalid argument");
        return Refuse(response, ApiError::BadRequest);
    }
    const auto type = size == "small" ? POOL_STRIPE_CACHE_SMALL : POOL_STRIPE_CACHE_DEFAULT;
    if (!manager.SetStripeCacheSize(*path, type, uuid)) {
        LogError("Fail to set stripe cache size of pool %s to %s", path->c_str(), size->c_str());
        Refuse(response, ApiError::Failed);
    }
}

void PoolEnumResource(APIRequest* request, APIResponse* response)
{
    const auto path = NamedSpace(*request, response);
    if (!path) {
        return;
    }
    Json::Value resources(Json::objectValue);
    // The one handler that needs no PoolManager: a temporary Pool fills the object that becomes
    // the answer.
    if (!Pool().DumpResources(*path, resources)) {
        LogError("Fail to dump resources on %s", path->c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(resources);
}

void PoolEstimateSize(APIRequest* request, APIResponse* response)
{
    PoolManager manager;
    OwnedInput<_space_estimate_size_params_> input;
    if (!Space::ValidInputEstimateSize(AllParams(*request), input)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value estimate(Json::objectValue);
    // No disk is claimed for an estimate, so it does not keep a disk from any job. A partly filled
    // `estimate` is dropped on failure, as the refusal does not carry it.
    if (!manager.EstimateSize(input, estimate)) {
        LogError("Fail to estimate size");
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(estimate);
}

} // namespace KOVA::Storage::CGI
