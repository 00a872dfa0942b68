#include "disk/DiskManager.h"

#include "common/Log.h"
#include "common/Records.h"
#include "disk/PerformanceTest.h"
#include "disk/StateFiles.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace KOVA::Core::Storage {
namespace {

constexpr size_t kMostProcesses = 128;
constexpr int kLineSize = 128;

/// The process and, after it, its descendants, from a listing of "parent process" lines.
std::vector<int> Family(int first, FILE* listing)
{
    std::vector<int> family{first};
    char line[kLineSize];
    while (family.size() < kMostProcesses && QLIBCFgets(line, sizeof line, listing) != nullptr) {
        int parent = 0;
        int pid = 0;
        if (std::sscanf(line, "%d%d", &parent, &pid) == 2 && pid > 1 &&
            std::ranges::count(family, parent) > 0) {
            family.push_back(pid);
        }
    }
    return family;
}

bool Kill(int pid)
{
    if (os::kill(pid, SIGKILL) < 0 && errno != ESRCH) {
        LogError("Failed to kill process");
        return false;
    }
    return true;
}

/// Puts back what the status file notes, once this process has claimed it (`claimed` is the claim's answer).
/// The file goes once all of it is back; until then it stays, for a later stop or test to try again.
int PutBackAndForget(const std::string& device, const std::string& statusFile, int claimed)
{
    // Another has taken the file meanwhile: a new test, which puts back what it notes before it starts, or a
    // stop, which does so now.
    if (claimed == 0) {
        return 0;
    }
    if (claimed < 0 || !PutBackNoted(device, statusFile)) {
        return -1;
    }
    ForgetStatusFile(statusFile);
    return 0;
}

} // namespace

int DiskManager::DiskPerformanceTestStop(const std::string& device)
{
    const std::string statusFile = PerformanceStatusFile(device);
    const int testing = KOVADiskIsPerformanceTesting(device.c_str());
    // A test that may still run has been stopped by nothing.
    if (testing < 0) {
        LogError("Failed to tell whether %s is being tested", device.c_str());
        return -1;
    }
    if (testing != 1) {
        // A test that was killed has left its file, and the disk out of what that notes.
        return testing == 0 && QLIBCFileExist(statusFile.c_str()) != 0
                   ? PutBackAndForget(device, statusFile, TakeOverStatusFile(device, statusFile, kHolderGone))
                   : 0;
    }
    char text[kProcessIdSize] = {};
    if (QLIBCFileGetKeyValue(statusFile.c_str(), kTestProcessKey, text, sizeof text, 0) <= 0) {
        LogError("Failed to get key value");
        return -1;
    }
    const auto pid = ProcessId(text);
    if (!pid) {
        // Nothing can be stopped by that, but what the file notes can be put back.
        LogError("Bad process id: %s", text);
        PutBackAndForget(device, statusFile, TakeOverStatusFile(device, statusFile, !kHolderGone));
        return -1;
    }
    const ProgramOutput listing(QLIBCPopen("/bin/ps", "r", "-e", "-o", "ppid,pid", nullptr));
    if (!listing) {
        LogError("Failed to popen ps");
        return -1;
    }
    // A test that could not be killed puts the disk back at its own end; one that was, but not all of its
    // family, leaves its file to the next stop.
    if (!std::ranges::all_of(Family(*pid, listing.Get()), Kill)) {
        return -1;
    }
    return PutBackAndForget(device, statusFile, ClaimStatusFile(statusFile, text));
}

} // namespace KOVA::Core::Storage
