// What the host's programs do alike before and around their own work.
#pragma once

#include <functional>
#include <string>

namespace host {

/// The exit status of a program that could not do what it was asked.
constexpr int kCannotRun = 2;

/// The machine's folder: the one given, else KOVA_ROOT, else .machine.
std::string MachineFolder(const std::string& given);
/// Opens that machine and checks the gate's settings. Throws with a reason of one line.
void OpenMachine(const std::string& given);
/// The path of one of the host's programs, which all lie in one folder.
std::string ProgramPath(const char* name);
/// Runs a program's work. An exception becomes one line on standard error and kCannotRun.
int RunGuarded(const char* program, const std::function<int()>& work);

} // namespace host
