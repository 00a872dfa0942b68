#include "iscsi/iscsi.h"

#include "common/Job.h"
#include "common/Params.h"
#include "common/Records.h"
#include "common/Text.h"
#include "frame/include/Utils.h"
#include "iscsi/Failure.h"
#include "iscsi/NamedVolume.h"
#include "iscsi/iscsihandler.h"
#include "volume/StoppedServices.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

constexpr const char* kNoAction = "no_action";

void ThrowUnlessOk(int code)
{
    if (code != ISCSI_OK) {
        throw std::runtime_error(KOVAiSCSIStrError(code));
    }
}

/// The reasons against deleting a file LUN: the hard ones, else the soft ones. Null when there are none.
Json::Value FeasibilityCheckDeleteFileLun(int lid, const std::string& uuid)
{
    const std::string lidText = Format("%u", lid);
    Json::Value reasons;
    if (Storage::CGI::CheckFeasibility(reasons, FEAS_ISCSI_LUN, lidText, uuid) < 0) {
        LogError("FeasibilityCheckDeleteFileLun internal error. [%s] [%s]", lidText.c_str(), uuid.c_str());
    }
    return reasons;
}

} // namespace

bool iSCSIHandler::Process()
{
    if (!webMan_.IsAuthorized(nullptr, 1, 1)) {
        return false;
    }
    std::string action;
    const bool completed = Guarded(util_, out_, [&] {
        in_ = webMan_.In();
        util_ = iSCSIUtil(in_ != nullptr ? *in_ : Json::Value());
        action = Action();
        if (action != kNoAction) {
            Dispatch(action);
        }
    });
    if (action == kNoAction) {
        return false;
    }
    out_["ret"] = completed;
    out_["success"] = completed;
    webMan_.WriteHeader("text/plain; charset=\"UTF-8\"");
    webMan_.WriteBody(out_);
    os::fflush(stdout);
    return completed;
}

std::string iSCSIHandler::Action()
{
    if (const char* action = webMan_.In("action", nullptr)) {
        return action;
    }
    return in_ != nullptr ? in_->get("action", kNoAction).asString() : kNoAction;
}

void iSCSIHandler::Dispatch(const std::string& action)
{
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"enable_target", [&] { util_.EnableTarget(TargetId(), true); }},
        {"disable_target", [&] { util_.EnableTarget(TargetId(), false); }},
        {"create_target", [&] { util_.CreateTarget(); }},
        {"create_lun", [&] { ThrowUnlessOk(WithTheVolume().CreateLun()); }},
        {"remove_target", [&] { util_.RemoveTarget(); }},
        {"remove_lun",
         [&] {
             if (in_ != nullptr && !RemoveLun(*in_)) {
                 throw Failure("LUN ID not found");
             }
         }},
        {"update_target", [&] { util_.UpdateTarget(); }},
        {"update_lun", [&] { util_.UpdateLun(out_); }},
        {"update_isns", [&] { util_.UpdateISNS(); }},
        {"clone_lun", [&] { ThrowUnlessOk(WithTheVolume().CloneLun()); }},
        {"snapshot", [&] { ThrowUnlessOk(util_.SnapShot()); }},
        {"snapshot_load", [&] { LoadSnapShot(); }},
        {"load_lun_tasks", [&] { LoadTaskLuns(in_ != nullptr ? *in_ : Json::Value()); }},
        {"load_plugin", [&] { LoadPlugin(); }},
        {"load_sched_snap_task", [&] { LoadSchedSnapTask(); }},
        {"set_sched_snap_task", [&] { util_.SetSchedSnapTask(); }},
    };
    for (const auto& [name, work] : actions) {
        if (action == name) {
            return work();
        }
    }
    throw Failure("Unsupported action: " + action);
}

iSCSIUtil& iSCSIHandler::WithTheVolume()
{
    if (in_ != nullptr && Member(*in_, "iscsi_lun").isObject()) {
        Json::Value params = *in_;
        NameTheVolume(params["iscsi_lun"]);
        util_ = iSCSIUtil(params);
    }
    return util_;
}

int iSCSIHandler::TargetId()
{
    const char* tid = webMan_.In("tid", nullptr);
    if (tid == nullptr) {
        throw Failure("Target ID not found");
    }
    return LeadingInt(tid);
}

int iSCSIHandler::LunId(const char* complaint)
{
    const char* text = webMan_.In("lid", nullptr);
    if (text == nullptr) {
        throw Failure("LUN ID not found");
    }
    const int lid = LeadingInt(text);
    if (lid < 1 || lid > ISCSI_MAX_ID) {
        throw Failure(complaint);
    }
    return lid;
}

void iSCSIHandler::LoadSnapShot()
{
    out_["data"] = util_.LoadSnapShot(LunId("LoadSnapShot: invalid lid"), true);
}

void iSCSIHandler::LoadSchedSnapTask()
{
    out_["data"] = util_.LoadSchedSnapTask(LunId("LoadSchedSnapTask: invalid lid"));
}

void iSCSIHandler::LoadPlugin()
{
    out_["data"] = util_.LoadPlugin();
}

Json::Value iSCSIHandler::LoadTaskLuns(const Json::Value& input)
{
    const Json::Value& lids = Member(input, "lids");
    const Json::Value& uuids = Member(input, "uuids");
    Json::Value check(Json::objectValue);
    for (Json::ArrayIndex i = 0; lids.isArray() && uuids.isArray() && i < lids.size(); ++i) {
        const _tag_iscsi_lun_ lun = util_.GetLun(lids[i].asInt());
        if (!lun.IsFile()) {
            continue;
        }
        if (Json::Value entry = FeasibilityCheckDeleteFileLun(lun.lid, uuids[i].asString());
            !entry.isNull()) {
            check["iscsiluns"][lun.uuid] = std::move(entry);
        }
    }
    Json::Value luns(Json::arrayValue);
    Json::Value tasks(Json::arrayValue);
    util_.LoadTaskLuns(luns, tasks);
    out_["taskluns"] = std::move(luns);
    out_["tasks"] = std::move(tasks);
    out_["check"] = std::move(check);
    return out_;
}

bool iSCSIHandler::RemoveLun(const Json::Value& input)
{
    const Json::Value& lids = Member(input, "lid");
    if (!lids.isArray()) {
        LogError("bad parameters");
        return false;
    }
    // What the ids name as the request comes. Once the job shows those LUNs as being deleted no other LUN is
    // given their ids, but one that goes before may leave its id to a new LUN, which is not the one asked
    // for.
    std::map<int, std::string> named;
    for (Json::ArrayIndex i = 0; i < lids.size() && lids[i].isInt(); ++i) {
        named.emplace(lids[i].asInt(), util_.GetLun(lids[i].asInt()).uuid);
    }
    std::set<int> unfinished;
    const auto removeAll = [&] {
        for (const auto& lid : lids) {
            if (!lid.isInt()) {
                LogError("Illegal lid");
                return false;
            }
            const _tag_iscsi_lun_ lun = util_.GetLun(lid.asInt());
            if (named[lid.asInt()] != lun.uuid) {
                continue;
            }
            // The targets that an unfinished creation made for the LUN go first, while the LUN vouches for
            // them: once it has gone, its id may be another LUN's. A removal killed on the way leaves the
            // LUN, by which the next removal or cancel finds what is left.
            if (unfinished.contains(lid.asInt()) && !iSCSILunHandler::TakeCreationTargets(lun)) {
                continue;
            }
            util_.RemoveLun(lid.asInt());
        }
        return true;
    };
    const auto job = [&] {
        SpaceLock lock;
        Attempt([&] {
            // Told before the LUNs show as being deleted, which is work on them too. A LUN that a creation
            // left unfinished stays so until it goes.
            for (const auto& [lid, uuid] : named) {
                const _tag_iscsi_lun_ lun = util_.GetLun(lid);
                if (lun.uuid == uuid && iSCSILunHandler::IsLeftByItsCreation(lun)) {
                    unfinished.insert(lid);
                }
            }
            util_.RemoveLunWriteProgress(lids);
            return lock.Take() && removeAll();
        });
        Close({
            TuneStripeCache,
            [&] { lock.ReleaseAlways(); },
            StartServicesLeftStopped,
        });
    };
    if (!RunInBackground(job)) {
        throw Failure("Failed to fork a process");
    }
    return true;
}

} // namespace KOVA::QRT::STORAGE_MANAGER

/// The entry of the module as a CGI program. The web API host never calls it.
KOVA_EXPORT int main()
{
    return KOVA::iSCSIHandler().Process() ? 0 : -1;
}
