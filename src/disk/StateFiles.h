// The files in which the tools that work on a disk keep their state.
#pragma once

#include "common/Text.h"
#include "kova/drive.h"

namespace KOVA::Core::Storage {

/// `disk` is a name that DiskName has given.
inline std::string StateFile(const std::string& disk, const char* file)
{
    return Format("%s/%s/%s", DISK_STATE_FOLDER, disk.c_str(), file);
}

} // namespace KOVA::Core::Storage
