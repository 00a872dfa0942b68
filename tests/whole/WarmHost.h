// kova-webapi without the cost of starting it, which is most of what a request takes.
#pragma once

#include "support/Process.h"

#include <optional>

namespace whole {

class WarmHost {
public:
    WarmHost();
    ~WarmHost();
    WarmHost(const WarmHost&) = delete;

    /// Runs the command in the same process as the last one, unless that was ended or had other variables.
    support::Outcome Run(const support::Texts& arguments, const support::EnvVars& variables);
    /// Ends that process, with all that it holds, and expects that it ends well.
    void EndProcess();
    /// The process that ran the last command, and the bytes that its heap held when it was done.
    pid_t Copy() const { return copy_; }
    size_t HeapInUse() const { return heapInUse_; }

private:
    support::Outcome Exchange(const std::string& line);

    int socket_ = -1;
    std::optional<support::Process> host_;
    bool processLives_ = false;
    pid_t copy_ = 0;
    size_t heapInUse_ = 0;
    support::EnvVars variables_;
};

} // namespace whole
