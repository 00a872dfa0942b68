#pragma once

#include "common/Api.h"
#include "common/Job.h"
#include "common/Log.h"

#include <functional>
#include <string>

namespace KOVA::Storage::CGI {

/// The space path of the pool that the user interface knows by that id; empty when there is none.
void GetPoolPathByID(const std::string& id, std::string& path);

/// One of the pool's feasibility checks: true when it found no reason against the change.
using PoolCheck = std::function<bool(bool force, Json::Value& out, const std::string& poolPath)>;

/// Runs the check, with the request's "force", on the pool that holds the space at `spacePath`; a space on
/// disks of its own is its own pool. "pool_path" may be left out or null, or name that pool by its id. False,
/// having answered in the caller's name, when it does not (101 after "Bad request"), when there is no such
/// space (the same), or when the check refuses (117 with `extra`, which then holds "feasibility").
bool PoolAllows(const APIRequest& request, APIResponse* response, const std::string& spacePath,
                Json::Value& extra, const PoolCheck& check, SourceLine caller = SourceLine());

/// A request's feasibility check made again by its job once it holds the lock: `check` fills in the reasons
/// that it finds. False, the reasons logged against the change named, when it refuses now.
bool StillAllows(const std::string& change, const std::function<bool(Json::Value& reasons)>& check);

/// The check that `PoolAllows` passed, made again by the job once it holds the lock, with the request's
/// `force`: a reason may have come while it waited. False, the reasons logged, when it refuses now, or the
/// pool that holds the space at `spacePath` cannot be found.
bool PoolStillAllows(const std::string& spacePath, bool force, const PoolCheck& check);

/// `PoolStillAllows` for the job of the request, with its "force", on the space at `spacePath`: what the
/// request's check passed, to be asked again.
StillFeasible StillFeasibleOnPool(const APIRequest& request, const std::string& spacePath, PoolCheck check);

} // namespace KOVA::Storage::CGI
