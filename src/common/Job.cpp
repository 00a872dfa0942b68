#include "common/Job.h"

#include "common/Log.h"
#include "common/SpaceIdentity.h"

#include <cstdlib>
#include <utility>

namespace KOVA {

bool RunInChild(const std::function<int()>& child, int (*fork)())
{
    const int pid = fork();
    if (pid != 0) {
        return pid > 0;
    }
    int status = EXIT_FAILURE;
    try {
        Attempt([&] {
            status = child();
            return true;
        });
    } catch (...) {
        // Even the log has failed. The child must still not return into the request's handler.
    }
    os::_exit(status);
}

bool RunInBackground(const std::function<void()>& job, unsigned headStart)
{
    const bool started = RunInChild([&] {
        Attempt([&] {
            job();
            return true;
        });
        return EXIT_SUCCESS;
    });
    if (started && headStart > 0) {
        os::sleep(headStart);
    }
    return started;
}

bool Attempt(const std::function<bool()>& work)
{
    try {
        return work();
    } catch (const std::exception& error) {
        LogError("std::exception caught: %s", error.what());
    } catch (...) {
        LogError("unknown exception caught");
    }
    return false;
}

void Close(const std::vector<ClosingStep>& steps)
{
    std::vector<CheckedStep> checked;
    checked.reserve(steps.size());
    for (const ClosingStep& step : steps) {
        checked.emplace_back([&step] {
            step();
            return true;
        });
    }
    CloseChecked(checked);
}

bool CloseChecked(const std::vector<CheckedStep>& steps)
{
    bool whole = true;
    for (const CheckedStep& step : steps) {
        whole = Attempt(step) && whole;
    }
    return whole;
}

bool SpaceLock::Take(const char* failure)
{
    handle_ = KOVASpaceLock(kind_, SPACE_LOCK_WAIT_FOREVER);
    if (handle_ < 0) {
        LogLibraryError("%s", failure);
    }
    return handle_ >= 0;
}

bool SpaceLock::TakeFor(const std::string& path, const std::string& uuid, const char* failure)
{
    return Take(failure) && StillTheSpace(path, uuid);
}

bool SpaceLock::TakeIfFree()
{
    handle_ = KOVASpaceLock(kind_, SPACE_LOCK_NO_WAIT);
    return handle_ >= 0;
}

void SpaceLock::Release()
{
    if (handle_ >= 0) {
        ReleaseAlways();
    }
}

void SpaceLock::ReleaseAlways()
{
    KOVASpaceUnLock(std::exchange(handle_, -1));
}

void MinimizeResyncSpeed()
{
    if (KOVARAIDResyncSpeedMinimize() < 0) {
        LogError("Failed to minimize md resync speed");
    }
}

void RestoreResyncSpeed()
{
    if (KOVARAIDResyncSpeedUpdate() < 0) {
        LogError("Failed to recover md resync speed");
    }
}

void TuneStripeCache()
{
    if (KOVARAIDStripeCacheTune() < 0) {
        LogLibraryError("Failed to tune RAID stripe cache size");
    }
}

} // namespace KOVA
