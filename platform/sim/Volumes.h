// What the library families share about volumes.
#pragma once

#include "kova/volume.h"
#include "sim/model/Machine.h"

namespace sim {

_tag_FSTYPE FsTypeOf(const FileSystem& fs);
/// A file system as large as the space, up to the model's limit; nothing for a type that it cannot make.
std::optional<FileSystem> NewFileSystem(const Space& space, _tag_FSTYPE type, const std::string& atime,
                                        _tag_VOL_ATTRIBUTE attribute);
bool IsMounted(const Space& space);
bool HasStackedCache(const Machine& machine, const Space& space);
/// The file system that is mounted at the volume path, or null.
template <typename M>
auto* MountedAt(M& machine, const std::string& volumePath)
{
    auto* space = Find(machine.spaces, &Space::reference, volumePath);
    return space != nullptr && IsMounted(*space) ? &*space->fs : nullptr;
}
/// The first mounted volume, but for the given ones, on which services may keep data; empty when none.
std::string ServiceVolume(const Machine& machine, const std::vector<std::string>& except = {});

} // namespace sim
