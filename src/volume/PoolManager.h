// The back end of KOVA.Storage.CGI.Pool. A member that starts a job returns true once the job is on its way;
// how it ends shows in the overview and the action log.
#pragma once

#include "common/Api.h"
#include "kova/manager/ActionLog.h"
#include "kova/manager/Space.h"

namespace KOVA::Storage::CGI {

class PoolManager {
public:
    // The feasibility checks, which also serve volumes and block LUNs: PoolManager.cpp

    static bool CreateFeasibilityCheck(bool force, Json::Value& out);
    static bool DeleteFeasibilityCheck(bool force, Json::Value& out, const std::string& path);
    static bool AddDiskFeasibilityCheck(bool force, Json::Value& out, const std::string& path);
    static bool ExpandUnallocFeasibilityCheck(bool force, Json::Value& out, const std::string& path);
    static bool MigrateFeasibilityCheck(bool force, Json::Value& out, const std::string& path);
    static bool RepairFeasibilityCheck(bool force, Json::Value& out, const std::string& path,
                                       const std::string& disks);

private:
    StorageUtil util_;
    ActionLog actionLog_;
};

} // namespace KOVA::Storage::CGI
