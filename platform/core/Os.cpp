#include "kova/os.h"

#include "core/Clock.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "core/Process.h"
#include "core/Root.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <glob.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace platform;

namespace os {
namespace {

// The ids are simulated: a request starts as an ordinary user who may become root.
constexpr uid_t kRequestUser = 1024;
constexpr gid_t kRequestGroup = 100;
uid_t gUser = kRequestUser;
gid_t gGroup = kRequestGroup;

} // namespace

FILE* fopen(const char* path, const char* mode)
{
    KOVA_GATE(nullptr, path, mode);
    return std::fopen(HostPath(OrEmpty(path)).c_str(), (OrEmpty(mode) + 'e').c_str());
}

bool getline(FILE* file, std::string& line)
{
    KOVA_GATE(false, file, line);
    line.clear();
    int c = 0;
    while ((c = std::getc(file)) != EOF && c != '\n') {
        line += static_cast<char>(c);
    }
    return c != EOF || !line.empty();
}

size_t fread(char* buffer, size_t size, FILE* file)
{
    KOVA_GATE(size_t{0}, buffer, size, file);
    return std::fread(buffer, 1, size, file);
}

int ferror(FILE* file)
{
    KOVA_GATE(1, file);
    return std::ferror(file);
}

int fputs(const char* text, FILE* file)
{
    KOVA_GATE(EOF, text, file);
    return std::fputs(text, file);
}

int fflush(FILE* file)
{
    KOVA_GATE(EOF, file);
    return std::fflush(file);
}

int fclose(FILE* file)
{
    KOVA_GATE_SURE(int, file);
    return std::fclose(file);
}

int open(const char* path, int flags)
{
    KOVA_GATE(-1, path, flags);
    return ::open(HostPath(OrEmpty(path)).c_str(), flags | O_CLOEXEC, 0644);
}

int close(int descriptor)
{
    KOVA_GATE_SURE(int, descriptor);
    return ::close(descriptor);
}

int access(const char* path, int mode)
{
    KOVA_GATE(-1, path, mode);
    return ::access(HostPath(OrEmpty(path)).c_str(), mode);
}

int stat(const char* path, struct ::stat* status)
{
    KOVA_GATE(-1, path, status);
    return ::stat(HostPath(OrEmpty(path)).c_str(), status);
}

int rename(const char* from, const char* to)
{
    KOVA_GATE(-1, from, to);
    return std::rename(HostLinkPath(OrEmpty(from)).c_str(), HostLinkPath(OrEmpty(to)).c_str());
}

int flock(int descriptor, int operation)
{
    KOVA_GATE(-1, descriptor, operation);
    return ::flock(descriptor, operation);
}

int unlink(const char* path)
{
    KOVA_GATE(-1, path);
    return RemoveFile(OrEmpty(path)) ? 0 : -1;
}

int glob(const char* pattern, int flags, std::vector<std::string>& paths)
{
    KOVA_GATE(GLOB_ABORTED, pattern, flags, paths);
    const std::string whole = OrEmpty(pattern);
    const std::string folder = whole.substr(0, whole.rfind('/') + 1);
    paths.clear();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(HostPath(folder), error)) {
        const std::string name = entry.path().filename();
        if (fnmatch(whole.c_str() + folder.size(), name.c_str(), FNM_PERIOD) == 0) {
            paths.push_back(folder + name);
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths.empty() ? GLOB_NOMATCH : 0;
}

void sleep(unsigned seconds)
{
    KOVA_GATE_SURE(void, seconds);
    Pause(seconds);
}

pid_t getpid()
{
    KOVA_GATE_SURE(pid_t);
    return ::getpid();
}

pid_t setsid()
{
    KOVA_GATE(-1);
    return ::setsid();
}

int kill(pid_t pid, int signal)
{
    KOVA_GATE(-1, pid, signal);
    if (pid <= 1) {
        errno = EPERM;
        return -1;
    }
    const int killed = ::kill(pid, signal);
    if (killed == 0 && signal == SIGKILL) {
        platform::NoteKilled(pid);
    }
    return killed;
}

Process pidfd_open(pid_t pid)
{
    KOVA_GATE(Process{}, pid);
    if (pid <= 1) {
        errno = EPERM;
        return {};
    }
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return handle >= 0 ? Process{handle, pid} : Process{};
}

int kill(const Process& process, int signal)
{
    KOVA_GATE(-1, process.pid, signal);
    if (process.handle < 0 || process.pid <= 1) {
        errno = process.handle < 0 ? EBADF : EPERM;
        return -1;
    }
    const int killed = static_cast<int>(::syscall(SYS_pidfd_send_signal, process.handle, signal, nullptr, 0));
    if (killed == 0 && signal == SIGKILL) {
        platform::NoteKilled(process.pid);
    }
    return killed;
}

void _exit(int status)
{
    try {
        KOVA_GATE_ENTER(Never, status);
    } catch (const std::exception&) {
        // No fault keeps a process from ending.
    }
    ::_exit(status);
}

void exit(int status)
{
    try {
        KOVA_GATE_ENTER(Never, status);
    } catch (const std::exception&) {
        // As in _exit.
    }
    std::exit(status);
}

uid_t geteuid()
{
    KOVA_GATE_SURE(uid_t);
    return gUser;
}

gid_t getegid()
{
    KOVA_GATE_SURE(gid_t);
    return gGroup;
}

int setresuid(int real, int effective, int saved)
{
    KOVA_GATE(-1, real, effective, saved);
    gUser = effective < 0 ? gUser : effective;
    return 0;
}

int setresgid(int real, int effective, int saved)
{
    KOVA_GATE(-1, real, effective, saved);
    gGroup = effective < 0 ? gGroup : effective;
    return 0;
}

void syslog(int priority, const char* format, ...)
{
    const int callersErrno = errno;
    char buffer[8192];
    va_list rest;
    va_start(rest, format);
    std::vsnprintf(buffer, sizeof buffer, format, rest);
    va_end(rest);
    std::string text = buffer;
    KOVA_GATE_SURE(void, priority, text);
    // An entry is one line, whatever a request has put into it.
    text.erase(text.find_last_not_of('\n') + 1);
    std::replace_if(
        text.begin(), text.end(), [](unsigned char c) { return c < ' '; }, ' ');
    AppendLine("/var/log/messages", '<' + std::to_string(priority) + "> " + text);
    errno = callersErrno;
}

} // namespace os
