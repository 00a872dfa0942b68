// The settings that concern the machine's storage as a whole.
#include "common/Log.h"
#include "frame/StorageManager.h"
#include "kova/scrubbing.h"

namespace KOVA::Storage::CGI {

bool StorageManager::InputValidRepairSysPartition(const Json::Value& params, std::string& path,
                                                  _space_reference_type_& kind)
{
    if (!params.isMember("space_id") || !StorageUtil::ValidSpacePath(params["space_id"], path, kind)) {
        LogError("Illegal space id");
        return false;
    }
    return true;
}

bool StorageManager::SetDataScrubbingSchedulePlan(const std::string& startTime, const std::string& plan,
                                                  const std::string& interval, const std::string& enabled,
                                                  const std::string& runTimeOption)
{
    constexpr unsigned kSettlingTime = 2;
    const int result = KOVASpaceDataScrubbingSchedulePlanSet(
        startTime.c_str(), plan.c_str(), interval.c_str(), enabled.c_str(), runTimeOption.c_str());
    os::sleep(kSettlingTime);
    return result != 0;
}

bool StorageManager::GetDataScrubbingSchedulePlan(Json::Value& out)
{
    Json::Value plan(Json::objectValue);
    if (!StorageUtil::GetDataScrubbingSchedulePlan(plan)) {
        return false;
    }
    out["schedule"] = plan;
    return true;
}

bool StorageManager::ResetDataScrubbingSchedule()
{
    return KOVASpaceDataScrubbingScheduleReset() == 0;
}

bool StorageManager::SetResyncSpeed(const std::string& option, int max, int min)
{
    return KOVARAIDResyncSpeedSet(option.c_str(), max, min) != 0;
}

bool StorageManager::GetResyncSpeed(Json::Value& out)
{
    return StorageUtil::GetRAIDResyncSpeed(out);
}

} // namespace KOVA::Storage::CGI
