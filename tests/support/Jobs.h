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
    /// The same when the space lock cannot be taken; empty for a job that takes none.
    std::vector<Texts> locked;
    /// Brings the machine to where the request starts from, before the trace is emptied.
    std::function<void(Machine&)> prepare;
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
