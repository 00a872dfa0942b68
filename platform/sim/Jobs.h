// The open progress records, and the simulated work that moves them on.
#pragma once

#include "sim/model/Machine.h"

namespace sim {

/// The records of living processes, without the creations that were cancelled.
std::vector<const Job*> LiveJobs(const Machine& machine);
/// The first of them that works on the space, or null.
const Job* JobOn(const std::vector<const Job*>& jobs, const Space& space);
/// The first of them that was opened on the path, or null.
const Job* JobAt(const std::vector<const Job*>& jobs, std::string_view path);
/// Whether a job that came before that of `pid` has named one of the devices.
bool IsPromised(const Machine& machine, const std::vector<std::string>& devices, int pid);
/// Whether the creation that this process works on was cancelled.
bool IsCancelled(const Machine& machine);

/// Spends so many seconds of machine time and shows them in this process's record, if it has one.
/// False when the job is cancelled meanwhile.
bool Work(_space_building_step_ step, int seconds);

} // namespace sim
