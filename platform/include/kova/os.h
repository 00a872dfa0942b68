// The module's only way to the kernel. Every path is a path of the machine, whatever folder the machine
// lives in. Results and errno are those of the C library's function of the same name unless said.
#pragma once

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace os {

FILE* fopen(const char* path, const char* mode);
/// Reads a whole line, without its line break. False at the end of the file.
bool getline(FILE* file, std::string& line);
size_t fread(char* buffer, size_t size, FILE* file);
int ferror(FILE* file);
int fputs(const char* text, FILE* file);
int fflush(FILE* file);
int fclose(FILE* file);

int open(const char* path, int flags);
int close(int descriptor);
int access(const char* path, int mode);
int stat(const char* path, struct ::stat* status);
int rename(const char* from, const char* to);
/// Locks the whole file that the descriptor is open on, until it is closed; the lock goes with its process.
int flock(int descriptor, int operation);
int unlink(const char* path);
/// Only the last component of the pattern may hold wildcards. Returns 0 or a GLOB_ code.
int glob(const char* pattern, int flags, std::vector<std::string>& paths);

void sleep(unsigned seconds);
pid_t getpid();
pid_t setsid();
/// Signals one process; ids that would name a group, or init, fail with EPERM.
int kill(pid_t pid, int signal);
/// A process as a handle names it: that process and no other, also once its id has been given out again.
struct Process {
    int handle = -1; ///< closed with close(); -1 when none could be opened
    pid_t pid = 0;
};
/// A handle on the process that has the id as it is opened; with handle -1 and errno (ESRCH when there is
/// none) on failure. Ids that would name a group, or init, fail with EPERM.
Process pidfd_open(pid_t pid);
/// Signals the process that the handle names, as kill does: once it has ended, this fails with ESRCH, whoever
/// has its id now.
int kill(const Process& process, int signal);
[[noreturn]] void _exit(int status);
[[noreturn]] void exit(int status);

uid_t geteuid();
gid_t getegid();
/// An id of -1 stays as it is.
int setresuid(int real, int effective, int saved);
int setresgid(int real, int effective, int saved);

/// Writes one line of the system log. "%m" is the text of errno.
void syslog(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace os
