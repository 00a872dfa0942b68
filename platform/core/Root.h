// The folder that stands for the machine's "/".
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// `folder` is absolute and free of symbolic links.
void SetRoot(std::string folder);
const std::string& Root();

/// Where a path of the machine really is. Neither ".." nor a symbolic link leads out of the root.
std::string HostPath(std::string_view path);
/// The same for a call that works on a link itself, such as unlink or rename.
std::string HostLinkPath(std::string_view path);

} // namespace platform
