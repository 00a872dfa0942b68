// A process named by a handle, which no process that is given its id later can take over: a kill through it
// reaches the process that had the id as the handle was opened, or none once that one has ended.
#pragma once

#include "common/Log.h"
#include "kova/os.h"

#include <cerrno>
#include <csignal>
#include <utility>

namespace KOVA {

class ProcessHandle {
public:
    explicit ProcessHandle(int pid) : process_(os::pidfd_open(pid)) {}
    ~ProcessHandle()
    {
        if (process_.handle >= 0) {
            os::close(process_.handle);
        }
    }
    ProcessHandle(ProcessHandle&& other) noexcept : process_(std::exchange(other.process_, os::Process{})) {}
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ProcessHandle& operator=(ProcessHandle&&) = delete;

    int Pid() const { return process_.pid; }
    /// False also when the process had ended before, with errno ESRCH.
    bool Opened() const { return process_.handle >= 0; }
    /// 1 when killed, 0 when the process had ended meanwhile, -1 on failure.
    int Kill() const
    {
        if (os::kill(process_, SIGKILL) == 0) {
            return 1;
        }
        return errno == ESRCH ? 0 : -1;
    }

private:
    os::Process process_;
};

} // namespace KOVA
