// The files in which the tools that work on a disk keep their state.
#pragma once

#include "common/Text.h"
#include "kova/drive.h"

#include <charconv>

namespace KOVA::Core::Storage {

/// `disk` is a name that DiskName has given.
inline std::string StateFile(const std::string& disk, const char* file)
{
    return Format("%s/%s/%s", DISK_STATE_FOLDER, disk.c_str(), file);
}

/// Room enough that an id which had to be cut is no number any more.
constexpr int kProcessIdSize = 16;

/// The id that a state file gives, when it is one that may be signalled: 1 is init, and what lies below names
/// whole groups of processes.
inline std::optional<int> ProcessId(std::string_view text)
{
    int pid = 0;
    std::from_chars(text.data(), text.data() + text.size(), pid);
    return pid > 1 && std::to_string(pid) == text ? std::optional(pid) : std::nullopt;
}

} // namespace KOVA::Core::Storage
