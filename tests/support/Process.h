// Running a program and collecting what it says.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace support {

using Texts = std::vector<std::string>;
using EnvVars = std::map<std::string, std::string>;

struct Outcome {
    int status = -1; ///< the exit status; 128 and the signal's number for a program that was killed
    std::string out;
    std::string err;
};

class Process {
public:
    /// The program gets our environment, without its KOVA_ variables, and `variables`.
    explicit Process(const Texts& command, const EnvVars& variables = {}, const std::string& input = "");
    /// Takes over the descriptor, as the program's standard input.
    Process(const Texts& command, const EnvVars& variables, int input);
    ~Process();
    Process(const Process&) = delete;

    pid_t Id() const { return pid_; }
    /// What it has printed so far.
    std::string Output() const;
    Outcome Finish();
    /// Takes what was printed since the last time, for a process that ended with this wait status.
    Outcome Collect(int waitStatus) const;

private:
    pid_t pid_ = 0;
    int out_;
    int err_;
};

/// The command that starts one of the programs in bin/.
Texts OurProgram(const std::string& name, const Texts& arguments = {});

} // namespace support
