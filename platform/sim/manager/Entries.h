// The keys that the entries of the overview's lists have in common.
#pragma once

#include "sim/Jobs.h"

#include <json/value.h>

namespace sim {

/// One look at the machine and its jobs, for the length of one listing.
class Entries {
public:
    const Machine& State() const { return *machine_; }
    const std::vector<const Job*>& Jobs() const { return jobs_; }

    /// "status", "is_actioning" and "progress" of a space, or of whatever has that path.
    Json::Value Activity(const Space& space) const;
    Json::Value Activity(const std::string& path) const;
    /// The entry of a space that has disks of its own.
    Json::Value OfArray(const Space& space) const;
    /// The entry of such a space that a job has yet to make.
    Json::Value OfComingArray(const Job& job) const;

private:
    std::shared_ptr<const Machine> machine_ = Read();
    std::vector<const Job*> jobs_ = LiveJobs(*machine_);
};

/// Shows work that has no progress record in an entry that is otherwise idle.
void ShowTimedWork(Json::Value& entry, const char* step, const Timed& work);

} // namespace sim
