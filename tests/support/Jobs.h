// A table of jobs: a request, and the steps of each process that it runs, on the good road and when the space
// lock cannot be taken. Rows of a subsystem stand in a source file of their own, beside its other tests.
#pragma once

#include "support/Test.h"

#include <functional>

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

class Jobs : public MachineTest, public WithParamInterface<Job> {};

/// The test's name, for INSTANTIATE_TEST_SUITE_P.
std::string JobName(const TestParamInfo<Job>& info);

// Preparations that rows share.

/// pool_1, at /dev/vg1, on sda to sdc.
void NewPool(Machine& machine, const std::string& deviceType = "raid_5");
/// A volume of its own on the disks, which comes to be volume_1 on pool_1 on an empty machine.
void NewVolume(Machine& machine, const std::string& deviceType, const Json::Value& disks,
               const Object& more = {});

// Rows that jobs of one frame share.

/// The steps of a request that forks its job and gives it a head start before it answers.
inline const Texts kForked = {"fork", "sleep 5"};

/// A forked job that changes an existing space. Its child opens the progress record of `task`, takes the lock
/// of kind `lock`, makes the first update to `firstStep`, writes the start and end entries of `action`,
/// unlocks and ends the progress record, and then re-tunes the stripe caches if `retunes`.
struct SpaceChange {
    const char* api;
    const char* method;
    Object params;
    std::string task;
    std::string lock;
    std::string firstStep;
    std::string action;
    bool retunes = false;
    /// Whether the lock is also released when it could not be taken.
    bool unlocksAlways = false;
    std::function<void(Machine&)> prepare;
};

Job ChangeJob(const SpaceChange& change);
