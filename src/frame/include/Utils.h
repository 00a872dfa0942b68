// The feasibility check that comes before a change which could break something else on the machine.
#pragma once

#include "common/Log.h"
#include "common/Params.h"
#include "common/Records.h"
#include "kova/feasibility.h"

namespace KOVA::Storage::CGI {

/// True when this check finds no reason against the change; `force` passes over the soft ones. Reasons are
/// added to those already under out["feasibility"]. A check that fails is false too, and leaves `out` alone.
template <typename... Arguments>
bool FeasibilityCheck(KOVA_FEASIBILITY_TYPE type, bool force, Json::Value& out, Arguments... arguments)
{
    static_assert((std::is_same_v<Arguments, const char*> && ...), "the check reads C strings");
    StringList list(QLIBCSzListAlloc(kMediumList));
    if (!list) {
        LogError("Fail to alloc list");
        return false;
    }
    Json::Value result;
    bool feasible = true;
    const auto ask = [&](KOVA_FEASIBILITY_LEVEL level, const char* key) {
        const int found = KOVAFeasibilityCheck(type, level, list.Address(), arguments..., nullptr);
        if (found < 0) {
            LogError("Fail to check feasibility, type:%d", type);
            return false;
        }
        for (const auto& reason : Items(found > 0 ? list.Get() : nullptr)) {
            result[key].append(reason);
            feasible = false;
        }
        return true;
    };

    for (const char* key : {"hard", "soft"}) {
        if (const Json::Value& earlier = Member(Member(out, "feasibility"), key); earlier.isArray()) {
            result[key] = earlier;
        }
    }
    if (!ask(FEASIBILITY_HARD, "hard")) {
        return false;
    }
    if (!force) {
        QLIBCSzListRemoveAll(list.Get());
        if (!ask(FEASIBILITY_SOFT, "soft")) {
            return false;
        }
    }
    out["feasibility"] = std::move(result);
    return feasible;
}

/// For listing what stands in the way of one item: adds its hard reasons to `out`, or the soft ones when
/// there are none. Their number, or below 0. The arguments are std::strings.
template <typename... Arguments>
int CheckFeasibility(Json::Value& out, KOVA_FEASIBILITY_TYPE type, const Arguments&... arguments)
{
    StringList list(QLIBCSzListAlloc(kLargeList));
    if (!list) {
        return -1;
    }
    for (const auto& [level, key] : {std::pair{FEASIBILITY_HARD, "hard"}, {FEASIBILITY_SOFT, "soft"}}) {
        const int found = KOVAFeasibilityCheck(type, level, list.Address(), arguments.c_str()..., nullptr);
        for (const auto& reason : Items(found > 0 ? list.Get() : nullptr)) {
            out[key].append(reason);
        }
        if (found != 0) {
            return found;
        }
    }
    return 0;
}

} // namespace KOVA::Storage::CGI
