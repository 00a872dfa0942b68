#include "disk/DiskManager.h"

#include "common/DiskClaims.h"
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

/// Puts back what the status file of a test that no longer runs notes, while this process holds the disk. The
/// file goes once all of it is back; until then it stays, for a later stop or test to try again.
int PutBackAndForget(const std::string& device, const std::string& statusFile)
{
    if (QLIBCFileExist(statusFile.c_str()) == 0) {
        return 0;
    }
    char text[kProcessIdSize] = {};
    const bool named = QLIBCFileGetKeyValue(statusFile.c_str(), kTestProcessKey, text, sizeof text, 0) > 0;
    if (!PutBackNoted(device, statusFile)) {
        return -1;
    }
    os::unlink(statusFile.c_str());
    // Nothing could be stopped by what the file named, but what it noted has gone back.
    if (!named || !ProcessId(text)) {
        LogError("Bad process id: %s", text);
        return -1;
    }
    return 0;
}

/// Kills the test that holds the disk, with all that it forked.
bool KillTest(int pid)
{
    const ProgramOutput listing(QLIBCPopen("/bin/ps", "r", "-e", "-o", "ppid,pid", nullptr));
    if (!listing) {
        LogError("Failed to popen ps");
        return false;
    }
    return std::ranges::all_of(Family(pid, listing.Get()), Kill);
}

/// Takes the disk for putting back what a test left, killing first a test that holds it. Only a test's own
/// process is killed: never a stop that puts back what a test left, never the process that serves this
/// request, and never another job's. 1 when this process holds the disk now; 0 when a job took it meanwhile;
/// -1 when another job holds it, or the test could not be killed.
int ClaimFromTest(const std::string& device)
{
    int holder = 0;
    int use = 0;
    const int held = KOVADiskClaimHolderGet(device.c_str(), &holder, &use);
    if (held < 0) {
        LogError("Failed to get who holds %s", device.c_str());
        return -1;
    }
    if (held == 1 && (use != DISK_CLAIM_TEST || holder <= 1)) {
        LogError("%s is used", device.c_str());
        return -1;
    }
    // A test that could not be killed puts the disk back at its own end; one that was, but not all of its
    // family, leaves its file to the next stop.
    if (held == 1 && !KillTest(holder)) {
        return -1;
    }
    const int claimed = KOVADiskClaim(device.c_str(), DISK_CLAIM_PUT_BACK);
    if (claimed < 0) {
        LogClaimRefusal(device.c_str(), claimed);
        return -1;
    }
    return claimed;
}

} // namespace

int DiskManager::DiskPerformanceTestStop(const std::string& device)
{
    const std::string statusFile = PerformanceStatusFile(device);
    // A test that may still run has been stopped by nothing.
    if (KOVADiskIsPerformanceTesting(device.c_str()) < 0) {
        LogError("Failed to tell whether %s is being tested", device.c_str());
        return -1;
    }
    // A test that starts meanwhile may take the disk before this process can: that one is stopped too.
    constexpr int kRounds = 3;
    int claimed = 0;
    for (int round = 0; round < kRounds && claimed == 0; ++round) {
        claimed = ClaimFromTest(device);
    }
    if (claimed != 1) {
        LogError("Failed to take %s from what holds it", device.c_str());
        return -1;
    }
    const int result = PutBackAndForget(device, statusFile);
    KOVADiskUnclaim(device.c_str());
    return result;
}

} // namespace KOVA::Core::Storage
