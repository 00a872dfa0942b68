/*
 * Answers the web requests about SSD caches. The handlers read their parameters, refuse the
 * request with an error code when one is missing or bad, and otherwise pass the work to
 * FlashcacheManager or the cache library and put the outcome in the response. Creation, removal
 * and repair validate first, then run a feasibility check, then start the job; creation and repair
 * also claim their disks before the check. As paths and ids pass from one space to the next, a
 * uuid read early in the request goes along to the later steps, which compare it again.
 */
#include "flashcache/FlashcacheApiV1.h"

#include "common/DiskClaims.h"
#include "common/Job.h"
#include "common/Log.h"
#include "common/Params.h"
#include "common/SpaceIdentity.h"
#include "common/Text.h"
#include "flashcache/FlashcacheManager.h"
#include "kova/ha_flashcache.h"
#include "kova/manager/Flashcache.h"
#include "kova/vspace.h"
#include "kova/webutils.h"

namespace KOVA::Storage::CGI {
namespace {

constexpr int kDiskListSize = 1024;
constexpr int kSkipSeqKb = 1024;
constexpr unsigned kStatisticsHeadStart = 3;

/// Logs `complaint` for a parameter that is not there.
bool Require(bool present, const char* complaint, SourceLine caller = SourceLine())
{
    if (!present) {
        os::syslog(LOG_ERR, "%s:%d %s", caller.file, caller.line, complaint);
    }
    // The condition is handed back so that calls can be chained with ||: the first parameter that
    // is missing gets its log line, and the ones after it are not looked at.
    return present;
}

bool HasText(const Json::Value& params, const char* key)
{
    return StringMember(params, key).has_value();
}

// Two tests in a row: ValidRaidLevel turns the text into a type, and ValidateRaidLevel then
// narrows it to the levels a cache may have. Call it only after HasText, as asCString in the log
// line takes nothing but a string.
bool ReadRaidType(const Json::Value& params, _tag_raid_type_& raidType)
{
    if (!StorageUtil::ValidRaidLevel(params["raidType"], raidType) ||
        !FlashcacheManager::ValidateRaidLevel(raidType)) {
        LogError("Invalid RAID type: [%s]", params["raidType"].asCString());
        return false;
    }
    return true;
}

// ValidateCacheMode finds a mode for each string, so after the HasText test an unknown name is not
// refused here but becomes the read-only mode.
bool ReadCacheMode(const Json::Value& params, FlashCacheWriteType& mode)
{
    if (!FlashcacheManager::ValidateCacheMode(params["cacheMode"], mode)) {
        LogError("Invalid cache mode: [%s]", params["cacheMode"].asCString());
        return false;
    }
    return true;
}

/// The disks as a feasibility check takes them.
std::optional<std::string> JoinDisks(const StringList& disks)
{
    auto joined = JoinList(disks.Get(), kDiskListSize);
    if (!joined) {
        LogError("Out of memory");
    }
    return joined;
}

// The whole of both FlashcacheCheckSystemRaid and FlashcacheEstimateRepair, so a change to the
// answer reaches both. Devices that do not validate count as a bad request; a partition check that
// fails is a failure of the system.
void AnswerSystemRaidAction(const APIRequest& request, APIResponse* response)
{
    const Json::Value params = AllParams(request);
    StringList devices;
    if (!params.isMember("cache_devices") ||
        !StorageUtil::ValidCacheDevice(params["cache_devices"], devices.Out())) {
        LogLibraryError("Fail to validate cache devices. ");
        return Refuse(response, ApiError::BadRequest);
    }
    // Both are filled by the partition check and only then written to the answer, so a refusal
    // carries neither.
    _tag_sys_raid_act_type action = SYS_RAID_ACT_NONE;
    std::string raidName;
    if (!FlashcacheManager::CheckPartitionStatus(devices.Get(), action, raidName)) {
        LogLibraryError("Fail to check if disk partition in sys RAID. ");
        return Refuse(response, ApiError::Failed);
    }
    Json::Value answer;
    DumpSysRaidAction(action, raidName, answer);
    response->SetSuccess(answer);
}

} // namespace

void FlashcacheCheckSystemRaid(APIRequest* request, APIResponse* response)
{
    AnswerSystemRaidAction(*request, response);
}

void FlashcacheEstimateRepair(APIRequest* request, APIResponse* response)
{
    AnswerSystemRaidAction(*request, response);
}

// Stores the setting in the cache's configuration first and then applies it to the running cache.
// The answer is a success only when both went through.
void FlashcacheConfigure(APIRequest* request, APIResponse* response)
{
    const auto skipSeqIO = BoolParam(*request, "skipSeqIO");
    if (!skipSeqIO) {
        LogError("Incorrect skipSeqIO data");
        return Refuse(response, ApiError::MissingParameter);
    }
    const auto ssdPath = StringParam(*request, "ssdPath");
    if (!ssdPath) {
        LogError("Incorrect ssdPath data");
        return Refuse(response, ApiError::MissingParameter);
    }
    const auto spaceId = StringParam(*request, "mountSpaceId");
    if (!spaceId) {
        LogError("Incorrect mountSpaceId data");
        return Refuse(response, ApiError::MissingParameter);
    }
    // The cache is read first by what is never given out again, and found again under the space lock, which
    // its removal and the creation of another on its device hold: so the check that it serves the space and
    // the changes are of the same cache. Else the setting would be stored for another space's cache, and the
    // request refused after all.
    CacheIdentity identity;
    SpaceLock lock;
    std::string target;
    // The order of these conditions matters. The RAID's uuid is read before the wait for the lock
    // and compared after it. The null target leaves the target's uuid out of that comparison,
    // since the request only gives a space id; ServesTarget then ties the cache to the space.
    // FindTargetPath must come before it, and its path is used again by the calls below.
    if (!FlashcacheManager::IdentifyCache(*ssdPath, identity) ||
        !lock.Take("failed to lock configure ssd cache, kovaerr=") ||
        !FlashcacheManager::StillTheCache(*ssdPath, nullptr, identity) ||
        !FlashcacheManager::FindTargetPath(*spaceId, target) ||
        !FlashcacheManager::ServesTarget(ssdPath->c_str(), target)) {
        return Refuse(response, ApiError::Failed);
    }
    if (!FlashcacheManager::UpdateConfiguration(ssdPath->c_str(), *skipSeqIO)) {
        LogError("Update Configuration failed");
        return Refuse(response, ApiError::Failed);
    }
    // True gives 1024 and false gives 0. The same number goes to the local cache and to the HA
    // call, so that the two agree.
    const int value = *skipSeqIO ? kSkipSeqKb : 0;
    if (KOVAFlashCacheDoSysctlSet(FLASHCACHE_SYSCTL_SKIP_SEQ_KB, value, ssdPath->c_str(), target.c_str()) ==
        -1) {
        LogError("sysctl to set skip IO fail");
        return Refuse(response, ApiError::Failed);
    }
    // The result of the HA call is not looked at: the local cache has its new value by now, and
    // the request counts as done.
    if (KOVAHAIsRunning() != 0) {
        KOVAHAFlashcacheDoSysctlSetDL(FLASHCACHE_SYSCTL_SKIP_SEQ_KB, value, ssdPath->c_str(), target.c_str());
    }
    response->SetSuccess(Json::nullValue);
}

// Goes from the presence of the parameters to their values, then to the disks and the space they
// name, and only then to claims and checks, so that a malformed request is refused before it holds
// anything. The refusals carry `extra`, into which the checks write their reasons.
void FlashcacheCreate(APIRequest* request, APIResponse* response)
{
    FlashcacheManager manager;
    const Json::Value params = AllParams(*request);
    const bool force = FlagParam(*request, "force");
    Json::Value extra(Json::objectValue);
    // Optional: when absent it reads as null. Null, booleans and numbers are let through because
    // asBool can convert them, null and 0 to false; a text such as "true" is refused, as asBool
    // would throw on it.
    const Json::Value& isMax = Member(params, "isMax");
    if (!Require(HasText(params, "cacheMode"), "No requried input: 'cacheMode'") ||
        !Require(params["skipSeqIO"].isBool(), "No required input: 'skipSeqIO'") ||
        !Require(HasText(params, "raidType"), "No required input: 'raidType'") ||
        !Require(HasText(params, "size"), "No required input: 'size'") ||
        !Require(isMax.isNull() || isMax.isBool() || isMax.isNumeric(), "Incorrect isMax data")) {
        return Refuse(response, ApiError::MissingParameter, extra);
    }
    CREATE_FLASHCACHE_INPUT input;
    if (!ReadRaidType(params, input.raidType) || !ReadCacheMode(params, input.cacheMode)) {
        return Refuse(response, ApiError::BadRequest, extra);
    }
    input.isMax = isMax.asBool();
    input.skipSeqIO = params["skipSeqIO"].asBool();
    // The size comes as text. One without leading digits gives 0, which SizeOnRaid takes for the
    // whole RAID, and one too large for 64 bits gives the largest value, which the memory check
    // then compares with what is allowed.
    input.size = LeadingNumber(params["size"].asString());
    // Fills the SSDs, the target and its uuid. The claim and the feasibility check below use them
    // without a test of their own, so this must come first.
    if (!FlashcacheManager::ValidateCreateInput(params, input)) {
        LogError("Validate input fail");
        return Refuse(response, ApiError::BadRequest, extra);
    }
    // Claimed here, so that a disk that another job has gets the answer of a disk in use; the job keeps it.
    const HeldDisks held(Items(input.ssds.Get()), DISK_CLAIM_ARRAY);
    if (!held.Held()) {
        return Refuse(response, ApiError::BadRequest, extra);
    }
    const auto ssds = JoinDisks(input.ssds);
    if (!ssds) {
        return Refuse(response, ApiError::Failed, extra);
    }
    if (!FlashcacheManager::CreateFeasibilityCheck(force, extra, input.target->referencePath, *ssds)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    if (!manager.CreateCache(input, extra)) {
        LogError("Fail to create cache");
        return Refuse(response, ApiError::Failed, extra);
    }
    response->SetSuccess(extra);
}

// All four parameters are tested for presence before one is parsed, so a request that lacks one is
// answered with MissingParameter even if another is also bad.
void FlashcacheEstimateMemSize(APIRequest* request, APIResponse* response)
{
    const Json::Value params = AllParams(*request);
    if (!Require(HasText(params, "cacheMode"), "No requried input: 'cacheMode'") ||
        !Require(params["cache_devices"].isArray(), "No requried input: 'cache_devices'") ||
        !Require(HasText(params, "reference_path"), "No requried input: 'reference_path'") ||
        !Require(HasText(params, "raidType"), "No requried input: 'raidType'")) {
        return Refuse(response, ApiError::MissingParameter);
    }
    ESTIMATE_MEM_SIZE_INPUT input;
    input.referencePath = params["reference_path"].asString();
    if (!ReadRaidType(params, input.raidType)) {
        return Refuse(response, ApiError::BadRequest);
    }
    // Both forms are kept in the input: the reference as the request gave it, and the space path
    // that it resolves to.
    if (!StorageUtil::ValidSpacePath(params["reference_path"], input.spacePath)) {
        LogError("Invalid reference path: [%s]", input.referencePath.c_str());
        return Refuse(response, ApiError::BadRequest);
    }
    if (!StorageUtil::ValidCacheDevice(params["cache_devices"], input.devices.Out())) {
        // The value is an array at this point, so it is logged as JSON text; asCString would not
        // take it.
        LogError("Invalid cache devices: [%s]", JsonText(params["cache_devices"]).c_str());
        return Refuse(response, ApiError::BadRequest);
    }
    if (!ReadCacheMode(params, input.cacheMode)) {
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value answer;
    if (!FlashcacheManager::EstimateMemSize(input, answer)) {
        LogError("Fail to estimate memory size");
        return Refuse(response, ApiError::Failed, answer);
    }
    response->SetSuccess(answer);
}

void FlashcacheLoadHistoryData(APIRequest* request, APIResponse* response)
{
    const auto uuid = StringParam(*request, "cacheDeviceUuid");
    if (!uuid) {
        LogError("No requried input: 'cacheDeviceUuid'");
        return Refuse(response, ApiError::MissingParameter);
    }
    Json::Value answer;
    // No result is tested. The index creates the member, so "histData" is in the answer even when
    // nothing was written to it, and is null then.
    Flashcache::GetHistoryReadHitRate(*uuid, answer["histData"]);
    response->SetSuccess(answer);
}

// Builds up the identity of what is to be removed in two steps: validation gives the target's uuid
// and IdentifyCache the RAID's. The job gets both, so that it can tell whether the paths still
// lead to the same things when its turn comes.
void FlashcacheRemove(APIRequest* request, APIResponse* response)
{
    FlashcacheManager manager;
    const bool force = FlagParam(*request, "force");
    // May stay empty after a validation that succeeded. The feasibility check then gets an empty
    // reference path, and RemoveCache gets null.
    SpaceInfo target;
    std::string ssdPath;
    std::string ssdId;
    CacheIdentity identity;
    if (!FlashcacheManager::ValidateRemoveInput(AllParams(*request), target.Out(), ssdPath, ssdId,
                                                identity.targetUuid)) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    // Before the checks look at the cache, so that the job removes none that has taken its device since.
    if (!FlashcacheManager::IdentifyCache(ssdPath, identity)) {
        LogError("Fail to remove cache: [%s]", ssdId.c_str());
        return Refuse(response, ApiError::Failed);
    }
    Json::Value extra(Json::objectValue);
    if (!FlashcacheManager::DeleteFeasibilityCheck(force, extra, ssdPath,
                                                   target ? target->referencePath : "")) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    if (!manager.RemoveCache(target.Get(), ssdPath, ssdId, identity)) {
        LogError("Fail to remove cache: [%s]", ssdId.c_str());
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

// Resolves the reference in two steps, first to the space's path and then to the path of its cache
// layer, because the flush is cancelled by the layer's path.
void FlashcacheRemoveCancel(APIRequest* request, APIResponse* response)
{
    const auto reference = StringParam(*request, "reference_path");
    if (!reference) {
        LogError("Bad request");
        return Refuse(response, ApiError::BadRequest);
    }
    char spacePath[SPACE_PATH_SIZE] = "";
    _space_reference_type_ kind = SPACE_REF_NONE;
    if (!QRT::STORAGE_WEBUTILS::Volume::ToSpacePath(reference->c_str(), spacePath, sizeof spacePath, &kind)) {
        LogLibraryError("Unable to get space path of '%s' ", reference->c_str());
        return Refuse(response, ApiError::Failed);
    }
    const char* const paths[] = {spacePath};
    char layerPath[SPACE_PATH_SIZE] = "";
    if (KOVAVSpaceLayerPathGet(VSPACE_LAYER_CACHE, paths, layerPath, sizeof layerPath) < 0) {
        LogLibraryError("Unable to get layer path of [%s] ", spacePath);
        return Refuse(response, ApiError::Failed);
    }
    const int result = KOVAFlashCacheFlushCancel(layerPath);
    if (result < 0) {
        LogLibraryError("Failed to perform flush cancel: [%s] ", layerPath);
        return Refuse(response, ApiError::Failed);
    }
    Json::Value answer;
    // A negative result has been refused above. Of the others only FLASHCACHE_CANCEL_ACCEPTED
    // gives true, so the request can succeed and still answer false here.
    answer["isCancelingRemove"] = result == FLASHCACHE_CANCEL_ACCEPTED;
    response->SetSuccess(answer);
}

// Follows the same stages as a creation, but for a cache that exists: validation finds the cache
// and its target, and the target's uuid is handed on to the job.
void FlashcacheRepair(APIRequest* request, APIResponse* response)
{
    FlashcacheManager manager;
    const bool force = FlagParam(*request, "force");
    StringList disks;
    std::string ssdId;
    SpaceInfo target;
    SpaceInfo cache;
    std::string targetUuid;
    // True must mean that the cache was found: the check below reads cache->path without testing
    // it.
    if (!FlashcacheManager::ValidateRepairInput(AllParams(*request), disks.Out(), ssdId, target.Out(),
                                                cache.Out(), targetUuid)) {
        LogError("Bad parameters");
        return Refuse(response, ApiError::BadRequest);
    }
    // Claimed here, so that a disk that another job has gets the answer of a disk in use; the job keeps it.
    const HeldDisks held(Items(disks.Get()), DISK_CLAIM_ARRAY);
    if (!held.Held()) {
        return Refuse(response, ApiError::BadRequest);
    }
    Json::Value extra(Json::objectValue);
    const auto joined = JoinDisks(disks);
    if (!joined) {
        return Refuse(response, ApiError::Failed, extra);
    }
    // The cache itself is checked here, named by its device path, while a creation checks the
    // target, named by its reference path.
    if (!FlashcacheManager::RepairFeasibilityCheck(force, extra, cache->path, *joined)) {
        LogError("Feasibility check fail");
        return Refuse(response, ApiError::Failed, extra);
    }
    if (!manager.RepairCache(disks.Get(), ssdId, target.Get(), cache.Get(), targetUuid, extra)) {
        LogError("Fail to repair cache: [%s]", ssdId.c_str());
        return Refuse(response, ApiError::Failed, extra);
    }
    // `extra` goes back only with a refusal; a success carries no data.
    response->SetSuccess(Json::nullValue);
}

// Starts a run that goes on behind the answer. The id is resolved to a path and a uuid while the
// request is read, and the run compares that uuid again before it does its work.
void FlashcacheStatistics(APIRequest* request, APIResponse* response)
{
    const Json::Value params = AllParams(*request);
    const auto volumeId = StringMember(params, "volumeId");
    // The volume is told by its space's uuid in the look that resolves the id: the id and the path go to the
    // next volume once this one has gone, and a report written under the id must be of the volume named.
    std::string spacePath;
    std::string uuid;
    if (!volumeId || !StorageUtil::ValidSpacePath(volumeId->c_str(), spacePath, uuid)) {
        LogError("Invalid space reference path");
        return Refuse(response, ApiError::BadRequest);
    }
    const auto gather = [&] {
        // A volume that has taken the path since the request gets no run and no report under the id.
        if (!StillTheSpace(spacePath, uuid)) {
            LogError("Fail to do statistics: [%s] is not the volume that the request named",
                     volumeId->c_str());
            return;
        }
        if (KOVAFlashcacheDoStatistics(volumeId->c_str(), spacePath.c_str()) == -1) {
            LogError("Fail to do statistics: [%s]", volumeId->c_str());
        }
    };
    // `gather` returns nothing, so a failure inside it reaches the log but not the client. Only a
    // run that could not be started is refused.
    if (!RunInBackground(gather, kStatisticsHeadStart)) {
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

// Gathers several reports in one answer. The first two need no parameter, and their results are
// not tested; the others depend on which of the two optional ids the request has.
void FlashcacheStatisticsCheck(APIRequest* request, APIResponse* response)
{
    Json::Value answer;
    FlashcacheManager::StatisticsCheck(answer);
    FlashcacheManager::GetMemAllowedCacheSizeByte(answer);
    const auto volumeId = StringParam(*request, "volumeId");
    // Without a volumeId this is no failure and both loads are skipped. With one, the memory
    // figure is asked for only once the statistics have loaded, and either failure refuses the
    // whole request, history included.
    if (volumeId && (!FlashcacheManager::LoadStatistics(*volumeId, answer) ||
                     !FlashcacheManager::Get1GCacheMemComsuption(*volumeId, answer))) {
        LogError("Fail to load statistics or get 1G cache memory comsuption");
        return Refuse(response, ApiError::Failed);
    }
    if (const auto uuid = StringParam(*request, "cacheDeviceUuid")) {
        Flashcache::GetHistoryReadHitRate(*uuid, answer["histData"]);
    }
    response->SetSuccess(answer);
}

} // namespace KOVA::Storage::CGI
