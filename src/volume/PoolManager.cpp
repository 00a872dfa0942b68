#include "volume/PoolManager.h"

#include "frame/include/Utils.h"

namespace KOVA::Storage::CGI {

bool PoolManager::CreateFeasibilityCheck(bool force, Json::Value& out)
{
    return FeasibilityCheck(FEAS_POOL_CREATE, force, out);
}

bool PoolManager::DeleteFeasibilityCheck(bool force, Json::Value& out, const std::string& path)
{
    return FeasibilityCheck(FEAS_POOL_DELETE, force, out, path.c_str());
}

bool PoolManager::AddDiskFeasibilityCheck(bool force, Json::Value& out, const std::string& path)
{
    return FeasibilityCheck(FEAS_POOL_ADD_DISK, force, out, path.c_str());
}

bool PoolManager::ExpandUnallocFeasibilityCheck(bool force, Json::Value& out, const std::string& path)
{
    return FeasibilityCheck(FEAS_POOL_EXPAND_UNALLOC, force, out, path.c_str());
}

bool PoolManager::MigrateFeasibilityCheck(bool force, Json::Value& out, const std::string& path)
{
    return FeasibilityCheck(FEAS_POOL_MIGRATE, force, out, path.c_str());
}

bool PoolManager::RepairFeasibilityCheck(bool force, Json::Value& out, const std::string& path,
                                         const std::string& disks)
{
    return FeasibilityCheck(FEAS_POOL_REPAIR, force, out, path.c_str(), disks.c_str());
}

} // namespace KOVA::Storage::CGI
