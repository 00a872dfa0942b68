// The programs that the module can run. Those of the operating system are simulated; a few common tools are
// the real ones, on mapped paths.
#pragma once

#include "core/Lists.h"

#include <string>

namespace platform {

/// Returns the exit status; what it prints goes into `output`.
using Program = int(const Texts& arguments, std::string& output);

/// The simulated program at that path, or null. The simulated machine defines this.
Program* FindSimulatedProgram(const std::string& path);

/// Runs the program at a path of the machine: its exit status, or -1 when there is none.
int RunProgram(const std::string& path, const Texts& arguments, std::string& output);
/// Runs a tool of the computer that we are on, found through PATH, with its arguments as they are.
int RunRealTool(const std::string& name, const Texts& arguments, std::string& output);

} // namespace platform
