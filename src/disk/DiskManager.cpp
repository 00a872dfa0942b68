#include "disk/DiskManager.h"

#include "common/DiskClaims.h"
#include "common/Log.h"
#include "common/ProcessHandle.h"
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

/// Always true.
bool LoggedKillFailure()
{
    LogError("Failed to kill process");
    return true;
}

/// The test's descendants as `ps` lists them now, the test first; nothing when it cannot be run.
std::optional<std::vector<int>> ListFamily(int pid)
{
    const ProgramOutput listing(QLIBCPopen("/bin/ps", "r", "-e", "-o", "ppid,pid", nullptr));
    if (!listing) {
        LogError("Failed to popen ps");
        return std::nullopt;
    }
    return Family(pid, listing.Get());
}

/// Whether the process with the id holds the disk for a test now.
bool HoldsForTest(const std::string& device, int pid)
{
    int holder = 0;
    int use = 0;
    return KOVADiskClaimHolderGet(device.c_str(), &holder, &use) == 1 && use == DISK_CLAIM_TEST &&
           holder == pid;
}

/// Kills the test that holds the disk, with all that it forked. An id is given out again once its process has
/// gone, so each is killed through a handle: the test's, opened before the claim is seen to name it, and one
/// for each of its family, opened before a second listing, made while the test still ran, shows it under the
/// test. A test that has ended meanwhile is left to the claim, and its family to their own ends.
bool KillTest(const std::string& device, int pid)
{
    const ProcessHandle test(pid);
    if (!test.Opened()) {
        return errno == ESRCH;
    }
    if (!HoldsForTest(device, pid)) {
        return true;
    }
    const auto listed = ListFamily(pid);
    if (!listed) {
        return false;
    }
    std::vector<ProcessHandle> family;
    for (auto member = listed->begin() + 1; member != listed->end(); ++member) {
        family.emplace_back(*member);
    }
    const auto still = ListFamily(pid);
    if (!still) {
        return false;
    }
    // Killed once both listings are made: only then does a test that is killed tell that it ran while the
    // second was made.
    const int killed = test.Kill();
    if (killed <= 0) {
        return killed == 0 || !LoggedKillFailure();
    }
    return std::ranges::all_of(family, [&](const ProcessHandle& member) {
        return !member.Opened() || std::ranges::count(*still, member.Pid()) == 0 || member.Kill() >= 0 ||
               !LoggedKillFailure();
    });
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
    if (held == 1 && !KillTest(device, holder)) {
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
