#include "core/Process.h"

#include "core/Files.h"
#include "core/Gate.h"
#include "core/Root.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* kBackgroundLock = "/run/kova/background.lock";
const std::string kClaims = "/run/kova/claims/";
const std::string kProcesses = "/run/kova/processes/";

std::map<std::string, Descriptor> gClaims;
Descriptor gSignedIn;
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
        LetGoOfStandardStreams();
        std::signal(SIGTERM, SIG_DFL); // the host over HTTP ignores it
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
}

void SignIn()
{
    if (!gSignedIn) {
        gSignedIn = Lock(kProcesses + std::to_string(getpid()), LOCK_EX);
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
