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

/// Takes over the file of a test that no longer runs, while it still names `holder` (null: none), and puts
/// back what it notes. The file goes once all of it is back; until then it stays, for a later stop or test to
/// try again.
int PutBackAndForget(const std::string& device, const std::string& statusFile, const char* holder)
{
    const int claimed = ClaimStatusFile(statusFile, holder);
    // A new test has taken the file over meanwhile, and puts back what it notes before it starts.
    if (claimed == 0) {
        return 0;
    }
    if (claimed < 0 || !PutBackNoted(device, statusFile)) {
        return -1;
    }
    os::unlink(statusFile.c_str());
    return 0;
}

/// The same for a file whose holder has yet to be read.
int PutBackAndForget(const std::string& device, const std::string& statusFile)
{
    std::string holder;
    const int named = StatusFileHolder(statusFile, holder);
    // A file that went meanwhile went with all that it noted.
    if (named < 0) {
        return QLIBCFileExist(statusFile.c_str()) != 0 ? -1 : 0;
    }
    return PutBackAndForget(device, statusFile, named == 1 ? holder.c_str() : nullptr);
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
        return testing == 0 && QLIBCFileExist(statusFile.c_str()) != 0 ? PutBackAndForget(device, statusFile)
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
        PutBackAndForget(device, statusFile);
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
    return PutBackAndForget(device, statusFile, text);
}

} // namespace KOVA::Core::Storage
