// Putting a file system on an unused space, and how far one can grow.
#include "core/Gate.h"
#include "kova/manager/Volume.h"
#include "sim/Jobs.h"
#include "sim/Names.h"
#include "sim/Spaces.h"
#include "sim/Volumes.h"

using sim::Machine;

namespace KOVA::QRT::STORAGE_MANAGER {

bool Volume::DeployUnusedWithFsType(const _space_info_* space, const std::string& volumePath,
                                    _tag_FSTYPE fsType, StorageUtil& util, const std::string& atimeOption,
                                    _tag_VOL_ATTRIBUTE attribute)
{
    KOVA_GATE(false, space, volumePath, fsType, util, atimeOption, attribute);
    const auto take = [&](Machine& machine) {
        sim::Space* unused = FindSpace(machine, space->path);
        return unused != nullptr && !IsCancelled(machine) &&
               Deploy(machine, *unused, SPACE_REF_VOLUME, volumePath);
    };
    if (space == nullptr || !sim::ClaimVolumePath(volumePath) || !sim::Change(take)) {
        return false;
    }
    if (CreateWithFsType(space->path, volumePath, "", fsType, util, atimeOption, attribute)) {
        return true;
    }
    sim::Change([&](Machine& machine) {
        Undeploy(machine, volumePath);
        return true;
    });
    return false;
}

bool Volume::IsFSError(const std::string& spacePath, const std::string& volumePath)
{
    KOVA_GATE_SURE(bool, spacePath, volumePath);
    const auto machine = sim::Read();
    const sim::Space* space = FindSpace(*machine, spacePath);
    return space == nullptr || !space->fs || space->fs->damaged ||
           HealthOf(HostOf(*machine, *space)) == RAID_STATUS_CRASHED;
}

uint64_t Volume::IsFSExpansible(const std::string& device)
{
    KOVA_GATE_SURE(uint64_t, device);
    const auto machine = sim::Read();
    const sim::Space* space = FindSpace(*machine, device);
    if (space == nullptr || !space->fs) {
        return 0;
    }
    const uint64_t reachable = std::min(space->size, MaxFileSystemCreateSize());
    return reachable > space->fs->size ? reachable : 0;
}

bool Volume::IsFSOnlineResize(const std::string& device)
{
    KOVA_GATE_SURE(bool, device);
    const auto machine = sim::Read();
    const sim::Space* space = FindSpace(*machine, device);
    return space != nullptr && IsMounted(*space);
}

bool Volume::GetFSOnlineReservedSize(const std::string& device, uint64_t& reserved, bool* unlimited)
{
    KOVA_GATE(false, device, reserved, unlimited);
    const auto machine = sim::Read();
    const sim::Space* space = FindSpace(*machine, device);
    if (space == nullptr || !space->fs || unlimited == nullptr) {
        return false;
    }
    *unlimited = FsTypeOf(*space->fs) == FSTYPE_BTRFS;
    reserved = std::max(MaxFileSystemCreateSize(), space->fs->size) - space->fs->size;
    return true;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
