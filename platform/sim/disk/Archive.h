// Reading a tar archive that comes from outside.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

/// Contents by file name; they point into the archive.
using ArchiveFiles = std::map<std::string, std::string_view>;

/// Nothing unless the archive is whole and holds only ordinary files with plain names, each once. Whatever
/// passes can be given to tar, too: there is no link, node, subfolder or extended header that it would obey.
std::optional<ArchiveFiles> ReadFlatArchive(std::string_view archive);

} // namespace sim
