// Making a machine from its description, and opening one that was made.
#pragma once

#include <json/value.h>
#include <string>

namespace sim {

inline constexpr const char* kTokenFile = "/etc/kova/token";

/// Creates the machine in a folder that is absent or empty, and opens it. Throws std::runtime_error with a
/// reason of one line; a bad description is refused before anything is written.
void CreateMachine(const std::string& folder, const Json::Value& description);
/// Makes the folder this process's machine. Throws unless CreateMachine made it and its state loads.
void OpenMachine(const std::string& folder);
/// The folder as an absolute path without links. Throws for "/".
std::string CheckedRoot(const std::string& folder);

} // namespace sim
