#include "iscsi/iSCSILunApiV1.h"

#include "common/Job.h"
#include "common/Paging.h"
#include "common/Params.h"
#include "common/SpaceIdentity.h"
#include "iscsi/Exchange.h"
#include "iscsi/NamedVolume.h"
#include "iscsi/iscsi.h"
#include "iscsi/iscsihandler.h"
#include "volume/PoolManager.h"
#include "volume/PoolPath.h"

#include <charconv>
#include <climits>
#include <cstring>

namespace KOVA::Core::Storage {
namespace {

using KOVA::Storage::CGI::PoolAllows;
using KOVA::Storage::CGI::PoolCheck;
using KOVA::Storage::CGI::PoolManager;
using KOVA::Storage::CGI::StillFeasibleOnPool;

using LunCheck = int (iSCSIUtil::*)(Json::Value& check, bool ignoreSoft) const;
using BlockLunWork = bool (iSCSILunHandler::*)(const Json::Value& params, Json::Value& extra);
using NamedBlockLunWork = bool (iSCSILunHandler::*)(const Json::Value& params, const std::string& uuid,
                                                    const StillFeasible& feasible, Json::Value& extra);

// What a change carries of the things that its request named, for the library to find them again by in the
// step that makes the change. A lid and a tid are given out again once their LUN or target has gone.
constexpr const char* kLunUuid = "uuid";
constexpr const char* kTargetIqns = "target_iqns";
constexpr const char* kCheckHardAgain = "check_hard_feasibility";

/// A lid as the library reads it: a whole number, or a text of decimal digits.
std::optional<int> LunId(const Json::Value& value)
{
    uint64_t id = 0;
    if (value.isUInt64()) {
        id = value.asUInt64();
    } else if (const auto text = AsString(value)) {
        const char* end = text->data() + text->size();
        const auto [stop, error] = std::from_chars(text->data(), end, id);
        if (text->empty() || error != std::errc() || stop != end) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    return id <= INT_MAX ? std::optional(static_cast<int>(id)) : std::nullopt;
}

/// Names by its uuid the LUN that the "lid" of `holder` names now. A lid that names none, or that cannot be
/// read, gets a uuid that no LUN has, so that a LUN given that lid meanwhile is not taken for it.
void NameTheLun(Json::Value& holder)
{
    const auto lid = LunId(Member(holder, "lid"));
    const _tag_iscsi_lun_ lun = lid ? iSCSIUtil(Json::objectValue).GetLun(*lid) : _tag_iscsi_lun_{};
    holder[kLunUuid] = std::string(lun.uuid, strnlen(lun.uuid, sizeof lun.uuid));
}

/// Names by its IQN each target that there is now, for the targets that the change maps. A target that is
/// made meanwhile with the id of one that has gone is not the one that the request named.
void NameTheTargets(Json::Value& params)
{
    const Json::Value& mapped = Member(params, "mapped_targets");
    if (!mapped.isArray() || mapped.empty()) {
        return;
    }
    Json::Value targets(Json::arrayValue);
    if (!iSCSI().LoadTargets(targets)) {
        // With no IQN to go by the library maps none of them.
        LogError("Failed to list targets.");
    }
    Json::Value& iqns = params[kTargetIqns] = Json::objectValue;
    for (const auto& target : targets) {
        const auto tid = IntMember(target, "tid");
        const auto iqn = StringMember(target, "iqn");
        if (tid && iqn) {
            iqns[std::to_string(*tid)] = *iqn;
        }
    }
}

/// Runs a change of a LUN unless its feasibility check refuses or fails. The library makes the hard check
/// again in the step that makes the change: reasons may have come since this one.
void RunIfFeasible(Exchange& exchange, LunCheck check, const std::function<int(iSCSIUtil&)>& change)
{
    const auto ignoreSoft = exchange.Flag("ignore_soft_feasibility");
    if (!ignoreSoft) {
        return exchange.Conclude(false);
    }
    exchange.params[kCheckHardAgain] = true;
    exchange.RunForCode([&](iSCSIUtil& util) {
        Json::Value reasons;
        const int verdict = (util.*check)(reasons, *ignoreSoft);
        if (verdict == ISCSI_ERR_INFEASIBLE_HARD || verdict == ISCSI_ERR_INFEASIBLE_SOFT) {
            exchange.answer["check"]["iscsiluns"] = reasons;
            return verdict;
        }
        return verdict < 0 ? static_cast<int>(ApiError::Failed) : exchange.Explained(change(util));
    });
}

bool HasMember(const Json::Value& object, const char* key)
{
    return object.isObject() && object.isMember(key);
}

void RunOnBlockLun(Exchange& exchange, const APIRequest& request, BlockLunWork work)
{
    iSCSILunHandler handler;
    exchange.Conclude((handler.*work)(AllParams(request), exchange.answer));
}

/// A creation throws for a name that is taken.
void CreateBlockLun(Exchange& exchange, const APIRequest& request, BlockLunWork create)
{
    try {
        RunOnBlockLun(exchange, request, create);
    } catch (const std::exception& error) {
        LogError("std::exception caught: %s", error.what());
        exchange.answer["errinfo"]["desc"] = error.what();
        exchange.Conclude(false);
    }
}

/// Changes the space of a block LUN when the pool that holds it allows that.
void RunOnCheckedBlockLun(Exchange& exchange, const APIRequest& request, APIResponse* response,
                          const PoolCheck& check, NamedBlockLunWork work, SourceLine caller = SourceLine())
{
    // The first look at "space_id" tells the space by its uuid, which the job acts on alone; the job reads
    // the id again for its input. An id that names no space is refused as one whose pool cannot be found.
    const auto named = SpaceNamedBy(request.GetParam("space_id", Json::nullValue));
    if (PoolAllows(request, response, named ? named->path : "", exchange.answer, check, caller)) {
        iSCSILunHandler handler;
        exchange.Conclude((handler.*work)(AllParams(request), named->uuid,
                                          StillFeasibleOnPool(request, named->path, check), exchange.answer));
    }
}

void RunOnSpaceId(Exchange& exchange, const APIRequest& request, APIResponse* response,
                  const std::function<bool(iSCSILunHandler&, const char* id)>& work)
{
    const auto id = StringParam(request, "space_id");
    if (!id) {
        return Refuse(response, ApiError::BadRequest);
    }
    iSCSILunHandler handler;
    exchange.Conclude(work(handler, id->c_str()));
}

} // namespace

void iSCSILunList_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    const auto page = Page::From(*request);
    const auto sinks = exchange.Flag("blSink");
    const auto blockLuns = exchange.Flag("is_include_blun");
    if (!page || !sinks || !blockLuns) {
        return Refuse(response, ApiError::BadRequest);
    }
    const Space scope(SPACE_REF_VOLUME | SPACE_REF_ISCSI_LUN | SPACE_REF_POOL);
    Json::Value luns(Json::arrayValue);
    if (!iSCSI().DumpLuns(scope, luns, *sinks, *blockLuns)) {
        LogError("Failed to list luns.");
        return Refuse(response, ApiError::BadRequest);
    }
    exchange.answer["luns"] = page->Of(std::move(luns));
    response->SetSuccess(exchange.answer);
}

void iSCSILunCreate_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    if (exchange.Require({"iscsi_lun"})) {
        exchange.Copy({"iscsi_lun", "create_target", "mapped_targets"});
        NameTheTargets(exchange.params);
        if (exchange.params["iscsi_lun"].isObject()) {
            NameTheVolume(exchange.params["iscsi_lun"]);
        }
        RunIfFeasible(exchange, &iSCSIUtil::CreateLunFeasibilityCheck, &iSCSIUtil::CreateLun);
    }
    exchange.ReportError();
}

void iSCSILunClone_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    exchange.Copy({"iscsi_lun", "parent_lun"});
    if (HasMember(Member(exchange.params, "iscsi_lun"), "name") &&
        HasMember(Member(exchange.params, "parent_lun"), "lid")) {
        NameTheLun(exchange.params["parent_lun"]);
        NameTheVolume(exchange.params["iscsi_lun"]);
        RunIfFeasible(exchange, &iSCSIUtil::CloneLunFeasibilityCheck, &iSCSIUtil::CloneLun);
    } else {
        Refuse(response, ApiError::BadRequest);
    }
    exchange.ReportError();
}

void iSCSILunUpdate_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    if (!exchange.Require({"mapped_targets"})) {
        return;
    }
    exchange.Copy({"lid", "thin_provision", "extent_size", "size", "device_type", "name", "location",
                   "extent_based", "mapped_targets"});
    // The request's first look at the targets is its first call: the IQNs are read before anything else.
    NameTheTargets(exchange.params);
    NameTheLun(exchange.params);
    NameTheVolume(exchange.params);
    RunIfFeasible(exchange, &iSCSIUtil::UpdateLunFeasibilityCheck, [&](iSCSIUtil& util) {
        util.UpdateLun(exchange.answer);
        return ISCSI_OK;
    });
}

void iSCSILunRemove_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    if (!exchange.Require({"lid"})) {
        return;
    }
    exchange.Copy({"lid"});
    iSCSIHandler handler;
    if (!Attempt([&] { return handler.RemoveLun(exchange.params); })) {
        return Refuse(response, ApiError::BadRequest);
    }
    response->SetSuccess(exchange.answer);
}

void iSCSILunSnapshot_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    if (exchange.Require({"mode"})) {
        exchange.Copy({"mode", "plid", "name", "desc", "type", "lock", "lid", "sids", "sid", "parent_lun",
                       "iscsi_lun"});
        // A clone by a snapshot names its parent and the volume of the new LUN as a clone does.
        if (StringMember(exchange.params, "mode") == "clone") {
            if (Member(exchange.params, "parent_lun").isObject()) {
                NameTheLun(exchange.params["parent_lun"]);
            }
            if (Member(exchange.params, "iscsi_lun").isObject()) {
                NameTheVolume(exchange.params["iscsi_lun"]);
            }
        }
        exchange.RunForCode([&](iSCSIUtil& util) { return exchange.Explained(util.SnapShot()); });
    }
    exchange.ReportError();
}

void iSCSILunLoadSnapshot_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    if (exchange.Require({"lid"})) {
        exchange.Run([&](iSCSIUtil& util) {
            exchange.answer = util.LoadSnapShot(request->GetParam("lid", Json::nullValue).asInt(), true);
        });
    }
}

void iSCSILunSetSchedSnapshot_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    if (exchange.Require({"lid", "general", "schedule"})) {
        exchange.Copy({"lid", "general", "schedule"});
        exchange.Run(&iSCSIUtil::SetSchedSnapTask);
    }
}

void iSCSILunLoadSchedSnapshot_v1(APIRequest* request, APIResponse* response)
{
    if (!request->HasParam("lid")) {
        return Refuse(response, ApiError::BadRequest);
    }
    const auto lid = IntParam(*request, "lid");
    if (!lid) {
        return Refuse(response, ApiError::Failed);
    }
    try {
        response->SetSuccess(iSCSIUtil(Json::objectValue).LoadSchedSnapTask(*lid));
    } catch (const std::runtime_error&) {
        Refuse(response, ApiError::Failed);
    }
}

void iSCSILunLoadLunBackupTask_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.Copy({"lids", "uuids"});
    Json::Value found;
    try {
        found = iSCSIHandler().LoadTaskLuns(exchange.params);
    } catch (const Json::LogicError&) {
        // An id that is no number, or a uuid that is no text.
        return Refuse(response, ApiError::BadRequest);
    }
    for (const char* key : {"taskluns", "tasks", "check"}) {
        exchange.answer[key] = found[key];
    }
    response->SetSuccess(exchange.answer);
}

void iSCSILunCreateBlockLun_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    CreateBlockLun(exchange, *request, &iSCSILunHandler::CreateISCSILunBlock);
}

void iSCSILunCreateBlockLunOnPool_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    CreateBlockLun(exchange, *request, &iSCSILunHandler::CreateISCSILunBlockOnPool);
}

void iSCSILunDeplyUnused_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    RunOnBlockLun(exchange, *request, &iSCSILunHandler::DeployUnused);
}

void iSCSILunCancelCreation_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    RunOnSpaceId(exchange, *request, response, [&](iSCSILunHandler& handler, const char* id) {
        return handler.CancelLunCreate(id, exchange.answer);
    });
}

void iSCSILunRepair_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    OwnedInput<REPAIR_SPACE_INPUT> input;
    const auto named = SpaceNamedBy(request->GetParam("space_id", Json::nullValue));
    if (!named || !Space::ValidInputRepair(AllParams(*request), input)) {
        LogError("bad parameters");
        return Refuse(response, ApiError::BadRequest);
    }
    const auto check = [&](bool force, Json::Value& out, const std::string& poolPath) {
        return PoolManager::RepairFeasibilityCheck(force, out, poolPath,
                                                   StorageUtil::GetDisksString(input.disks));
    };
    if (PoolAllows(*request, response, input.spacePath, exchange.answer, check)) {
        const auto feasible = StillFeasibleOnPool(*request, input.spacePath, check);
        exchange.Conclude(iSCSILunHandler().RepairLunBlock(input, named->uuid, feasible, exchange.answer));
    }
}

void iSCSILunExpandByDisk_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    RunOnCheckedBlockLun(exchange, *request, response, PoolManager::AddDiskFeasibilityCheck,
                         &iSCSILunHandler::ExpandLunBlockByAddDisk);
}

void iSCSILunExpandByUnallocated_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    RunOnCheckedBlockLun(exchange, *request, response, PoolManager::ExpandUnallocFeasibilityCheck,
                         &iSCSILunHandler::ExpandLunBlockUnalloc);
}

void iSCSILunMigrate_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    RunOnCheckedBlockLun(exchange, *request, response, PoolManager::MigrateFeasibilityCheck,
                         &iSCSILunHandler::MigrateLunBlock);
}

void iSCSILunDataScrubbing_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    RunOnBlockLun(exchange, *request, &iSCSILunHandler::DataScrubbing);
}

void iSCSILunCancelDataScrubbing_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    RunOnSpaceId(exchange, *request, response, [&](iSCSILunHandler& handler, const char* id) {
        return handler.CancelDataScrubbing(id, exchange.answer, false);
    });
}

void iSCSILunPauseDataScrubbing_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    exchange.LogRequest();
    RunOnSpaceId(exchange, *request, response, [&](iSCSILunHandler& handler, const char* id) {
        return handler.CancelDataScrubbing(id, exchange.answer, true);
    });
}

void iSCSILunEstimateSize_v1(APIRequest* request, APIResponse* response)
{
    Exchange exchange(request, response);
    RunOnBlockLun(exchange, *request, &iSCSILunHandler::EstimateSize);
}

} // namespace KOVA::Core::Storage
