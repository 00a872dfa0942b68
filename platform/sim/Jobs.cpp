#include "sim/Jobs.h"

#include "core/Process.h"

#include <unistd.h>

namespace sim {

std::vector<const Job*> LiveJobs(const Machine& machine)
{
    std::vector<const Job*> jobs;
    for (const Job& job : machine.jobs) {
        if (!job.cancelled && platform::IsAlive(job.pid)) {
            jobs.push_back(&job);
        }
    }
    return jobs;
}

const Job* JobOn(const std::vector<const Job*>& jobs, const Space& space)
{
    for (const Job* job : jobs) {
        if (job->path == space.path || job->path == space.ReferenceOrPath() ||
            (job->IsCreation() && job->host == space.path)) {
            return job;
        }
    }
    return nullptr;
}

const Job* JobAt(const std::vector<const Job*>& jobs, std::string_view path)
{
    const auto found =
        std::find_if(jobs.begin(), jobs.end(), [&](const Job* job) { return job->path == path; });
    return found != jobs.end() ? *found : nullptr;
}

bool IsPromised(const Machine& machine, const std::vector<std::string>& devices, int pid)
{
    for (const Job* job : LiveJobs(machine)) {
        if (job->pid == pid) {
            break;
        }
        if (std::find_first_of(devices.begin(), devices.end(), job->disks.begin(), job->disks.end()) !=
            devices.end()) {
            return true;
        }
    }
    return false;
}

bool IsCancelled(const Machine& machine)
{
    const Job* own = Find(machine.jobs, &Job::pid, getpid());
    return own != nullptr && own->cancelled;
}

bool Work(_space_building_step_ step, int seconds)
{
    const int slices = platform::ScaledMilliseconds(seconds) > 0 ? seconds : 1;
    for (int slice = 0; slice < slices && !IsCancelled(*Read()); ++slice) {
        Change([&](Machine& machine) {
            Job* own = Find(machine.jobs, &Job::pid, getpid());
            if (own != nullptr) {
                own->step = step;
                own->percent = slice * 100 / slices;
            }
            return own != nullptr;
        });
        platform::Pause(1);
    }
    return !IsCancelled(*Read());
}

} // namespace sim
