#include "core/Process.h"

#include "core/Files.h"
#include "core/Gate.h"
#include "core/Root.h"
#include "core/Text.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* kBackgroundLock = "/run/kova/background.lock";
const std::string kClaims = "/run/kova/claims/";
const std::string kProcesses = "/run/kova/processes/";

std::map<std::string, Descriptor> gClaims;
std::map<std::string, std::string> gNotes;
std::set<pid_t> gKilled;
/// The names whose claims this process is taking and noting.
std::set<std::string> gWriting;
Descriptor gSignedIn;
bool gSignedInForGood = false;
int gSignInsWhileHolding = 0;
Descriptor gBackground;

bool IsLocked(const std::string& path)
{
    const Descriptor file = Open(path, O_RDONLY);
    return file && flock(file.Get(), LOCK_SH | LOCK_NB) != 0;
}

void LetGoOfStandardStreams()
{
    const Descriptor nowhere(open("/dev/null", O_RDWR));
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        dup2(nowhere.Get(), stream);
    }
}

std::string NoteFile(const std::string& name)
{
    return kClaims + name + ".note";
}

std::string WritingFile(const std::string& name)
{
    return kClaims + name + ".writing";
}

bool WriteNote(const std::string& name, pid_t keeper, bool forked, const std::string& note)
{
    return WriteFile(NoteFile(name), std::to_string(keeper) + (forked ? " forked " : " claimed ") + note);
}

/// The names that this process has noted are kept by its new child from now on.
void HandOverNotes(pid_t child)
{
    for (const auto& [name, note] : gNotes) {
        if (Holds(name)) {
            WriteNote(name, child, true, note);
        }
    }
}

} // namespace

pid_t ForkBackground()
{
    // Taken before the fork, so that there is no moment in which the child runs uncounted.
    Descriptor counted = Lock(kBackgroundLock, LOCK_SH);
    std::fflush(nullptr);
    const pid_t pid = counted ? fork() : -1;
    if (pid == 0) {
        gBackground = std::move(counted);
        gSignedIn = Descriptor();
        gSignedInForGood = false;
        gSignInsWhileHolding = 0;
        LetGoOfStandardStreams();
        std::signal(SIGTERM, SIG_DFL); // the host over HTTP ignores it
    } else if (pid > 0) {
        // Before the parent goes on, lest anyone find the name kept by a request that is about to let go of
        // it.
        HandOverNotes(pid);
    }
    return pid;
}

bool StartBackground(const std::function<void(const std::function<void()>& underWay)>& work)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    const Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);
    if (ForkBackground() == 0) {
        try {
            work([&] {
                if (writing) {
                    WriteAll(writing.Get(), "!");
                    writing = Descriptor();
                }
            });
        } catch (...) {
            _exit(EXIT_FAILURE);
        }
        _exit(EXIT_SUCCESS);
    }
    writing = Descriptor();
    return !ReadAll(reading.Get()).empty();
}

void WaitForBackground()
{
    Lock(kBackgroundLock, LOCK_EX);
}

bool Claim(const std::string& name)
{
    Descriptor& claim = gClaims[name];
    if (!claim) {
        claim = Lock(kClaims + name, LOCK_EX | LOCK_NB);
    }
    return static_cast<bool>(claim);
}

bool Holds(const std::string& name)
{
    const auto found = gClaims.find(name);
    return found != gClaims.end() && found->second;
}

void LetGoOfClaims()
{
    gClaims.clear();
    gNotes.clear();
}

void LetGo(const std::string& name)
{
    gClaims.erase(name);
    gNotes.erase(name);
}

bool CanBeClaimed(const std::string& name)
{
    return static_cast<bool>(Open(kClaims + name, O_RDONLY | O_CREAT));
}

Taken ClaimFromTheKilled(const std::string& name)
{
    // A killed process lets go as the kernel closes its files, which takes a moment of real time; the others
    // of its family that it was killed with may keep the name a moment longer, the longer on a busy machine.
    constexpr auto kPoll = std::chrono::milliseconds(2);
    constexpr int kPolls = 5000;
    constexpr int kPollsAfterTheKilled = 1000;
    int afterTheKilled = 0;
    for (int poll = 0; poll < kPolls; ++poll) {
        if (Claim(name)) {
            return Taken::Yes;
        }
        gClaims.erase(name);
        if (!CanBeClaimed(name)) {
            return Taken::Impossible;
        }
        const auto held = ClaimOf(name);
        if (held && !gKilled.contains(held->keeper)) {
            return Taken::ByOthers;
        }
        if (held && !StillHolds(held->keeper, name) && ++afterTheKilled > kPollsAfterTheKilled) {
            return Taken::ByOthers;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return Taken::ByOthers;
}

bool NoteClaim(const std::string& name, const std::string& note)
{
    if (!Holds(name) || !WriteNote(name, getpid(), false, note)) {
        return false;
    }
    gNotes[name] = note;
    return true;
}

std::optional<ClaimNote> ClaimOf(const std::string& name)
{
    const Descriptor writing =
        Holds(name) || gWriting.contains(name) ? Descriptor() : Lock(WritingFile(name), LOCK_SH);
    if (Holds(name)) {
        // This process holds it, so the note is its own or its family's.
    } else if (!IsLocked(kClaims + name)) {
        return std::nullopt;
    }
    ClaimNote held;
    const std::vector<std::string> fields = Split(ReadFile(NoteFile(name)).value_or(""), ' ');
    constexpr size_t kFields = 3;
    if (fields.size() == kFields) {
        held.keeper = ToNumber<pid_t>(fields[0]).value_or(0);
        held.forked = fields[1] == "forked";
        held.note = fields[2];
    }
    return held;
}

bool StillHolds(pid_t pid, const std::string& name)
{
    struct stat claim {};
    if (pid <= 0 || stat(HostPath(kClaims + name).c_str(), &claim) != 0) {
        return false;
    }
    std::error_code error;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        struct stat file {};
        if (stat(entry.path().c_str(), &file) == 0 && file.st_dev == claim.st_dev &&
            file.st_ino == claim.st_ino) {
            return true;
        }
    }
    return false;
}

ClaimWriting::ClaimWriting(const std::string& name) : name_(name), lock_(Lock(WritingFile(name), LOCK_EX))
{
    gWriting.insert(name_);
}

ClaimWriting::~ClaimWriting()
{
    gWriting.erase(name_);
}

void NoteKilled(pid_t pid)
{
    gKilled.insert(pid);
}

namespace {

void BeKnown()
{
    if (!gSignedIn) {
        gSignedIn = Lock(kProcesses + std::to_string(getpid()), LOCK_EX);
    }
}

} // namespace

void SignIn()
{
    gSignedInForGood = true;
    BeKnown();
}

void SignInWhileHolding()
{
    ++gSignInsWhileHolding;
    BeKnown();
}

void SignOff()
{
    if (gSignInsWhileHolding > 0 && --gSignInsWhileHolding == 0 && !gSignedInForGood) {
        gSignedIn = Descriptor();
    }
}

bool IsAlive(pid_t pid)
{
    return IsLocked(kProcesses + std::to_string(pid));
}

void ForgetTheDead()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(HostPath(kProcesses), error)) {
        const std::string path = kProcesses + entry.path().filename().string();
        if (!IsLocked(path)) {
            RemoveFile(path);
        }
    }
}

} // namespace platform

int QLIBCProcFork()
{
    KOVA_GATE(-1);
    return platform::ForkBackground();
}

int QLIBCProcForkChildNoWait()
{
    KOVA_GATE(-1);
    return platform::ForkBackground();
}
