// A table of jobs: a request, and the steps of each process that it runs, on the good road and when the space
// lock cannot be taken. Rows of a subsystem stand in a source file of their own, beside its other tests; rows
// of the options that ask a job for more than its main work stand there in an array of their own.
//
// A step is a traced call's short name and the arguments that tell its use apart, as `Machine::Steps` gives
// it. Texts stand without quotes, the empty text as "", a list as [a,b] and a null list or record as null.
// - ProgressBegin, ProgressUpdate and ProgressEnd show every argument, in order; write them with the builders
//   below. KOVASpaceLock shows its kind and its wait.
// - An action-log entry shows its stage ("start", or "end" and the result), then every further argument:
//   texts, kinds and lists as they are, and a record as what names it, that is its space path, or a space's
//   reference path, and its reference type where it has one. Write them with `Start` and `End`.
// - StopAllServices and StartAllServices show the volumes, QLIBServiceResumeByReason its service and reason.
//   The note of the services that a job stops is put in place by a rename and cleared by an unlink: those two
//   are steps on the notes alone, under their names alone.
// - Task::setProperty shows the name and the value, Task::finish, sleep, exit and _exit their one argument,
//   APIPolling's attributes their value and its Start the task's identity, QLIBCExecl the program, and
//   KOVADiskPerformanceTest its kind and pass.
// - Of the work that options ask for beside a job's main work, Volume::Delete shows whether the space goes
//   too, and Pool::FindUnsedPoolPath, Pool::FindUnsedUnusedSpacePath, Space::DoBadSectorRemap,
//   KOVASpaceMapFileDump, Space::ConvertVKZToPool, KOVAFlashCacheFlush, RAIDIoctlSize, iSCSI::CreateTarget
//   and KOVAiSCSITargetEnable are their names alone.
// - QLIBCProcFork is "fork", QLIBCProcForkChildNoWait "fork without wait".
// The other steps are their names alone.
#pragma once

#include "support/Test.h"

#include <functional>
#include <optional>

struct Job {
    std::string name; ///< of the test: letters, digits and underscores
    const char* api;
    const char* method;
    Object params;
    /// What `Machine::Steps` gives: the request's process first, then each process that it leaves behind.
    std::vector<Texts> steps;
    /// The same when the space lock cannot be taken; empty for a job that takes none, or whose road without
    /// the lock another row already shows.
    std::vector<Texts> locked;
    /// Brings the machine to where the request starts from, before the trace is emptied.
    std::function<void(Machine&)> prepare;
    /// Runs once the request has been answered, before the test waits for what it left behind: to let go of
    /// what the preparation held, once the machine is where the row needs it.
    std::function<void(Machine&)> meanwhile;
};

void PrintTo(const Job& job, std::ostream* out);

/// Each row on the good road. Instantiate it over a whole table.
class Jobs : public MachineTest, public WithParamInterface<Job> {};
/// Each row when the space lock cannot be taken. Instantiate it over `WithLockFailure(table)`.
class JobsWithoutTheLock : public MachineTest, public WithParamInterface<Job> {};

/// The test's name, for INSTANTIATE_TEST_SUITE_P.
std::string JobName(const TestParamInfo<Job>& info);

/// The rows that have a road without the lock.
template <size_t size>
std::vector<Job> WithLockFailure(const Job (&table)[size])
{
    std::vector<Job> rows;
    std::copy_if(std::begin(table), std::end(table), std::back_inserter(rows),
                 [](const Job& job) { return !job.locked.empty(); });
    return rows;
}

// The numbers that the jobs pass, by their names.

namespace task {
inline constexpr int kCreate = 1;
inline constexpr int kCreateOnPool = 2;
inline constexpr int kDelete = 3;
inline constexpr int kRepair = 4;
inline constexpr int kExpandByAddDisk = 5;
inline constexpr int kExpandUnalloc = 6;
inline constexpr int kMigrate = 7;
inline constexpr int kDeployUnused = 17;
inline constexpr int kDeleteVolumeOnly = 18;
inline constexpr int kMountCache = 19;
inline constexpr int kUnmountCache = 20;
inline constexpr int kExpandUnfinished = 22;
inline constexpr int kConvertToPool = 25;
} // namespace task

namespace step {
inline constexpr int kOperate = 1;
inline constexpr int kSync = 3;
inline constexpr int kExpandSpace = 5;
inline constexpr int kExpandFs = 7;
inline constexpr int kStopServices = 8;
inline constexpr int kStartServices = 9;
inline constexpr int kRemove = 10;
inline constexpr int kPoolChild = 12;
inline constexpr int kPostCreate = 13;
inline constexpr int kBegin = 14;
inline constexpr int kDeploy = 15;
} // namespace step

/// Reference types.
namespace ref {
inline constexpr int kVolume = 1;
inline constexpr int kLun = 2;
inline constexpr int kPool = 4;
inline constexpr int kCache = 8;
} // namespace ref

/// Kinds of the space lock.
namespace lock {
inline constexpr int kSpace = 1;
inline constexpr int kBlockLun = 524288;
} // namespace lock

/// Device types and RAID types of a space, as the machine describes them.
namespace layout {
inline constexpr int kRaidDevice = 2;
inline constexpr int kRaid1 = 2;
inline constexpr int kBasic = 128;
} // namespace layout

/// A value as a step shows it.
struct Shown {
    Shown(int number) : text(std::to_string(number)) {}
    Shown(bool flag) : text(flag ? "true" : "false") {}
    Shown(const char* value) : Shown(std::string(value)) {}
    Shown(const std::string& value) : text(value.empty() ? "\"\"" : value) {}

    std::string text;
};

/// A list of disks: Devices("sda") is [/dev/sda].
template <typename... Names>
Texts Devices(const Names&... names)
{
    return {("/dev/" + std::string(names))...};
}

/// The progress record of a job on an existing space, or one entry of several: the form with an entry index.
struct Progress {
    int task;
    int step = step::kBegin;
    int kind;
    std::string path;
    std::optional<Texts> disks;
    int index = 0;
    std::string id;
    std::string target;
    std::optional<Texts> arrays;
};

/// The progress record of a creation, which opens entry 0: the form with the new space's layout.
struct CreationProgress {
    int task;
    int step = step::kBegin;
    int devType;
    int kind;
    int raidType;
    unsigned count;
    std::optional<Texts> disks;
    std::string path;
    std::string hostPath;
    std::string id;
    std::string target;
};

std::string ProgressBegin(const Progress& progress);
std::string ProgressBegin(const CreationProgress& progress);
std::string ProgressUpdate(int step, int index = 0);
std::string ProgressUpdate(int step, const std::string& path);
std::string ProgressEnd(int index = 0);
std::string SpaceLock(int kind);
/// An action-log entry, with what names its target and kind, in the order of the call's arguments.
std::string Start(const std::string& action, const std::vector<Shown>& names);
std::string End(const std::string& action, bool result, const std::vector<Shown>& names);
std::string StopAllServices(const Texts& volumes);
std::string StartAllServices(const Texts& volumes);
/// The steps, and then more of them.
inline Texts Then(Texts steps, const Texts& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Preparations that rows share.

/// pool_1, at /dev/vg1, on sda to sdc.
void NewPool(Machine& machine, const std::string& deviceType = "raid_5");
/// A volume of its own on the disks, which comes to be volume_1 on pool_1 on an empty machine.
void NewVolume(Machine& machine, const std::string& deviceType, const Json::Value& disks,
               const Object& more = {});

// Rows that jobs of one frame share.

/// The steps of a request that forks its job and gives it a head start before it answers.
inline const Texts kForked = {"fork", "sleep 5"};

/// A forked job that changes an existing space. Its child opens the progress record, takes the lock of kind
/// `lock`, makes the first update to `firstStep`, writes the start and end entries of `action`, which name
/// `entry`, unlocks and ends the progress record, and then re-tunes the stripe caches if `retunes`.
struct SpaceChange {
    const char* api;
    const char* method;
    Object params;
    Progress progress;
    int lock;
    int firstStep;
    std::string action;
    std::vector<Shown> entry;
    bool retunes = false;
    /// Whether the lock is also released when it could not be taken.
    bool unlocksAlways = false;
    std::function<void(Machine&)> prepare;
};

Job ChangeJob(const SpaceChange& change);
