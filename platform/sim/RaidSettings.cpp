// The speed of resynchronisation, and whether any is going on.
#include "core/Gate.h"
#include "kova/manager/StorageUtil.h"
#include "sim/Jobs.h"

using namespace platform;
using namespace sim;

int KOVARAIDResyncSpeedSet(const char* option, int max, int min)
{
    KOVA_GATE(0, option, max, min);
    constexpr size_t kLongestOption = 63;
    return Change([&](Machine& machine) {
        machine.raid.resyncOption = OrEmpty(option);
        machine.raid.resyncMax = max;
        machine.raid.resyncMin = min;
        return max >= 0 && min >= 0 && machine.raid.resyncOption.size() <= kLongestOption;
    });
}

bool KOVA::QRT::STORAGE_MANAGER::StorageUtil::GetRAIDResyncSpeed(Json::Value& out)
{
    KOVA_GATE(false, out);
    const auto machine = Read();
    out["speed_option"] = machine->raid.resyncOption;
    out["speed_max"] = machine->raid.resyncMax / 1000;
    out["speed_min"] = machine->raid.resyncMin / 1000;
    return true;
}

int RAIDBuildStatusAllNormal()
{
    KOVA_GATE(-1);
    const auto machine = Read();
    const auto jobs = LiveJobs(*machine);
    const auto builds = [](const Job* job) {
        return !job->disks.empty() || job->step == BUILD_STEP_BUILD_RAID || job->step == BUILD_STEP_SYNC;
    };
    return machine->raid.systemSync.Running() || std::any_of(jobs.begin(), jobs.end(), builds);
}
