#include "support/Jobs.h"

void PrintTo(const Job& job, std::ostream* out)
{
    *out << job.api << ' ' << job.method << ' ' << Text(job.params);
}

std::string JobName(const TestParamInfo<Job>& info)
{
    return info.param.name;
}

void NewPool(Machine& machine, const std::string& deviceType)
{
    machine.Do(kPool, "create", {{"device_type", deviceType}, {"disk_id", Ids("sda", "sdb", "sdc")}});
}

void NewVolume(Machine& machine, const std::string& deviceType, const Json::Value& disks, const Object& more)
{
    machine.Do(kVolume, "create", more.With({{"device_type", deviceType}, {"disk_id", disks}}));
}

Job ChangeJob(const SpaceChange& change)
{
    const std::string entry = "ActionLog::" + change.action;
    const Texts begin = {"ProgressBegin " + change.task + " 14 0", "KOVASpaceLock " + change.lock};
    Texts steps = begin;
    steps.insert(steps.end(), {"ProgressUpdate " + change.firstStep + " 0", entry + " start",
                               entry + " end true", "KOVASpaceUnLock"});
    Texts locked = begin;
    locked.push_back(entry + " end false");
    if (change.unlocksAlways) {
        locked.push_back("KOVASpaceUnLock");
    }
    for (Texts* closing : {&steps, &locked}) {
        closing->push_back("ProgressEnd 0");
        if (change.retunes) {
            closing->push_back("KOVARAIDStripeCacheTune");
        }
        closing->push_back("_exit 0");
    }
    return {
        .name = change.action,
        .api = change.api,
        .method = change.method,
        .params = change.params,
        .steps = {kForked, steps},
        .locked = {kForked, locked},
        .prepare = change.prepare,
    };
}

namespace {

TEST_P(Jobs, KeepTheirOrder)
{
    const Job& job = GetParam();
    Request(job.prepare, job.api, job.method, job.params, nullptr, job.meanwhile);
    EXPECT_EQ(machine.Steps(), job.steps) << machine.Log();
}

TEST_P(Jobs, CloseWhenTheLockCannotBeTaken)
{
    const Job& job = GetParam();
    if (job.locked.empty()) {
        GTEST_SKIP() << "no road without the lock in this row";
    }
    Request(job.prepare, job.api, job.method, job.params, "KOVASpaceLock", job.meanwhile);
    EXPECT_EQ(machine.Steps(), job.locked) << machine.Log();
}

} // namespace
