/*
 * Builds the expected step lines of background jobs and checks recorded runs against them. The
 * small builders each turn one call and its arguments into a line of text, and ChangeJob puts such
 * lines together into a Job with two expected runs: one that gets the space lock and one that does
 * not. The two parameterized tests send the job's request and compare the machine's steps with the
 * matching list, so the builders' wording must equal what the machine records.
 */
#include "support/Jobs.h"

void PrintTo(const Job& job, std::ostream* out)
{
    *out << job.api << ' ' << job.method << ' ' << Text(job.params);
}

// GoogleTest makes this part of the test's name, so names must be unique within a suite and hold
// only letters, digits and underscores.
std::string JobName(const TestParamInfo<Job>& info)
{
    return info.param.name;
}

namespace {

std::string Joined(const std::string& name, const std::vector<Shown>& values)
{
    std::string step = name;
    for (const Shown& value : values) {
        step += ' ' + value.text;
    }
    return step;
}

// An absent list and an empty one stay distinct: no value gives null, an empty list gives [], and
// sda with sdb gives [sda,sdb].
Shown List(const std::optional<Texts>& items)
{
    if (!items) {
        return "null";
    }
    std::string text;
    for (const auto& item : *items) {
        text += (text.empty() ? "" : ",") + item;
    }
    return '[' + text + ']';
}

} // namespace

std::string ProgressBegin(const Progress& p)
{
    return Joined("ProgressBegin",
                  {p.task, p.step, p.kind, p.path, List(p.disks), p.index, p.id, p.target, List(p.arrays)});
}

std::string ProgressBegin(const CreationProgress& p)
{
    return Joined("ProgressBegin", {p.task, p.step, p.devType, p.kind, p.raidType, static_cast<int>(p.count),
                                    List(p.disks), p.path, p.hostPath, p.id, p.target});
}

std::string ProgressUpdate(int step, int index)
{
    return Joined("ProgressUpdate", {step, index});
}

std::string ProgressUpdate(int step, const std::string& path)
{
    return Joined("ProgressUpdate", {step, path});
}

std::string ProgressEnd(int index)
{
    return Joined("ProgressEnd", {index});
}

std::string SpaceLock(int kind)
{
    return Joined("KOVASpaceLock", {kind, -1});
}

std::string Start(const std::string& action, const std::vector<Shown>& names)
{
    return Joined("ActionLog::" + action + " start", names);
}

// The result stands before the names: Create, true and volume_1 give "ActionLog::Create end true
// volume_1".
std::string End(const std::string& action, bool result, const std::vector<Shown>& names)
{
    return Joined("ActionLog::" + action + " end " + (result ? "true" : "false"), names);
}

std::string StopAllServices(const Texts& volumes)
{
    return Joined("StopAllServices", {List(volumes)});
}

std::string StartAllServices(const Texts& volumes)
{
    return Joined("StartAllServices", {List(volumes)});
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
    const Texts begin = {ProgressBegin(change.progress), SpaceLock(change.lock)};
    Texts steps = begin;
    steps.insert(steps.end(), {ProgressUpdate(change.firstStep), Start(change.action, change.entry),
                               End(change.action, true, change.entry), "KOVASpaceUnLock"});
    // Without the lock the job neither updates its progress nor logs a start; it goes straight to
    // a failed end.
    Texts locked = begin;
    locked.push_back(End(change.action, false, change.entry));
    if (change.unlocksAlways) {
        locked.push_back("KOVASpaceUnLock");
    }
    // Both runs close alike. The loop goes over pointers so that the lists themselves grow, not
    // copies.
    for (Texts* closing : {&steps, &locked}) {
        closing->push_back(ProgressEnd());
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
    // The whole list is compared, so an extra, missing or swapped step fails too.
    EXPECT_EQ(machine.Steps(), job.steps) << machine.Log();
}

TEST_P(JobsWithoutTheLock, CloseWhenTheLockCannotBeTaken)
{
    const Job& job = GetParam();
    // Names the lock as the call to fail, where KeepTheirOrder passes null.
    Request(job.prepare, job.api, job.method, job.params, "KOVASpaceLock", job.meanwhile);
    EXPECT_EQ(machine.Steps(), job.locked) << machine.Log();
}

} // namespace
