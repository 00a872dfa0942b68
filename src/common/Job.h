// The pieces that background jobs are made of. Each job spells out its own order of them.
#pragma once

#include "kova/manager/ActionLog.h"
#include "kova/space.h"

#include <functional>
#include <string>
#include <vector>

namespace KOVA {

using QRT::STORAGE_MANAGER::LOG_PARAMETER;

/// The seconds that a request waits after the fork, so that its client finds the job under way.
constexpr unsigned kJobHeadStart = 5;
/// The progress entry of a job that has only one.
constexpr int kProgressEntry = 0;

/// Runs `child` in the process that `fork` makes, which exits with the child's result and never returns.
/// False when the fork failed.
bool RunInChild(const std::function<int()>& child, int (*fork)() = QLIBCProcFork);
/// The same for a job, which always exits with 0; the request waits `headStart` seconds.
bool RunInBackground(const std::function<void()>& job, unsigned headStart = kJobHeadStart);
/// Whether the change that a request's feasibility check allowed is still allowed, asked by the job once it
/// holds its lock; the reasons are logged when it is not.
using StillFeasible = std::function<bool()>;

/// A job's work: an exception is logged and counts as its failure, so the closing steps still run.
bool Attempt(const std::function<bool()>& work);

using ClosingStep = std::function<void()>;
/// Runs a job's closing steps in the order given, each under `Attempt`: one that throws is logged, and the
/// steps after it still run.
void Close(const std::vector<ClosingStep>& steps);
/// A closing step that tells whether it did its part.
using CheckedStep = std::function<bool()>;
/// Runs them as `Close` does. True when every one of them did its part; one that throws has not.
bool CloseChecked(const std::vector<CheckedStep>& steps);

constexpr LOG_PARAMETER Started()
{
    return {false, QRT::STORAGE_MANAGER::LOG_STAGE_START};
}

constexpr LOG_PARAMETER Finished(bool result)
{
    return {result, QRT::STORAGE_MANAGER::LOG_STAGE_END};
}

/// The lock that keeps the machine's storage jobs apart.
class SpaceLock {
public:
    explicit SpaceLock(_space_lock_kind_ kind = SPACE_LOCK_OPERATION) : kind_(kind) {}
    ~SpaceLock() { Release(); }
    SpaceLock(const SpaceLock&) = delete;
    SpaceLock& operator=(const SpaceLock&) = delete;

    /// Waits for the lock. A failure is logged as `failure` followed by the library's error record.
    bool Take(const char* failure = "failed to lock volume delete, kovaerr=");
    /// The same for a job on the space that its request found at `path`, looked at again once the lock is
    /// held: false when another space has taken the path meanwhile, and the job is then to change nothing.
    bool TakeFor(const std::string& path, const std::string& uuid,
                 const char* failure = "failed to lock volume delete, kovaerr=");
    /// Takes the lock only when no one holds it, and waits for no one. Nothing is logged.
    bool TakeIfFree();
    /// Does nothing unless the lock is held.
    void Release();
    /// Hands the library whatever handle there is, also that of a lock that was never taken.
    void ReleaseAlways();

private:
    _space_lock_kind_ kind_;
    int handle_ = -1;
};

// A failure of these is logged and changes no job's result.
void MinimizeResyncSpeed();
void RestoreResyncSpeed();
void TuneStripeCache();

} // namespace KOVA
