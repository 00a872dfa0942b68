#include "volume/PoolPath.h"

#include "common/Params.h"
#include "common/Records.h"
#include "common/Text.h"

namespace KOVA::Storage::CGI {
namespace {

/// The device path of the pool that holds the space; empty when there is no such space.
std::string PoolHolding(const std::string& spacePath)
{
    SpaceInfo space;
    const bool found = !spacePath.empty() && KOVASpaceInfoGet(spacePath.c_str(), space.Out()) > 0 && space;
    return found ? space->poolPath : "";
}

} // namespace

void GetPoolPathByID(const std::string& id, std::string& path)
{
    // An empty id would be no filter at all, and so find the first pool.
    const _space_meta_filter_ filter{.id = id.c_str()};
    SpaceMeta meta;
    path = !id.empty() && KOVASpaceMetaEnum(&filter, meta.Out()) > 0 && meta ? meta->path : "";
}

bool PoolAllows(const APIRequest& request, APIResponse* response, const std::string& spacePath,
                Json::Value& extra, const PoolCheck& check, SourceLine caller)
{
    // The check must be about the pool that the change touches: a client that names another pool, or none
    // that exists, would otherwise pass over the reasons against this one.
    const std::string pool = PoolHolding(spacePath);
    const Json::Value named = request.GetParam("pool_path", Json::nullValue);
    std::string namedPool = pool;
    if (!named.isNull()) {
        GetPoolPathByID(AsString(named).value_or(""), namedPool);
    }
    if (pool.empty() || namedPool != pool) {
        os::syslog(LOG_ERR, "%s:%d Bad request", caller.file, caller.line);
        Refuse(response, ApiError::BadRequest);
        return false;
    }
    if (!check(FlagParam(request, "force"), extra, pool)) {
        os::syslog(LOG_ERR, "%s:%d Feasibility check fail", caller.file, caller.line);
        Refuse(response, ApiError::Failed, extra);
        return false;
    }
    return true;
}

bool StillAllows(const std::string& change, const std::function<bool(Json::Value& reasons)>& check)
{
    Json::Value reasons;
    if (!check(reasons)) {
        LogError("The change of [%s] is no longer feasible: %s", change.c_str(), JsonText(reasons).c_str());
        return false;
    }
    return true;
}

bool PoolStillAllows(const std::string& spacePath, bool force, const PoolCheck& check)
{
    const std::string pool = PoolHolding(spacePath);
    if (pool.empty()) {
        LogError("The change of [%s] is no longer feasible: no pool holds it", spacePath.c_str());
        return false;
    }
    const std::string change = pool == spacePath ? pool : spacePath + " on pool " + pool;
    return StillAllows(change, [&](Json::Value& reasons) { return check(force, reasons, pool); });
}

StillFeasible StillFeasibleOnPool(const APIRequest& request, const std::string& spacePath, PoolCheck check)
{
    return [force = FlagParam(request, "force"), spacePath, check = std::move(check)] {
        return PoolStillAllows(spacePath, force, check);
    };
}

} // namespace KOVA::Storage::CGI
