// Mounting file systems, and the work that runs on a mounted one.
#include "core/Error.h"
#include "core/Gate.h"
#include "sim/Spaces.h"
#include "sim/Volumes.h"

using namespace platform;
using namespace sim;

namespace {

/// Seconds of machine time.
constexpr int kMaintenanceTime = 20;

int ChangeVolume(const char* volumePath, const std::function<bool(Machine&, Space&)>& change)
{
    const auto apply = [&](Machine& machine) {
        Space* volume = Find(machine.spaces, &Space::reference, OrEmpty(volumePath));
        return volume != nullptr && volume->fs && change(machine, *volume);
    };
    return Change(apply) ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

int Start(const char* volumePath, Timed FileSystem::*work)
{
    return ChangeVolume(volumePath, [&](Machine& machine, Space& volume) {
        FileSystem& fs = *volume.fs;
        if (!fs.mounted || fs.IsBusy() || HealthOf(HostOf(machine, volume)) == RAID_STATUS_CRASHED) {
            return false;
        }
        fs.*work = Timed::Lasting(kMaintenanceTime);
        return true;
    });
}

int Stop(const char* volumePath, Timed FileSystem::*work)
{
    return ChangeVolume(volumePath, [&](Machine&, Space& volume) {
        (*volume.fs).*work = {};
        return true;
    });
}

} // namespace

int VolumeMount(const char* device, const char* volumePath)
{
    KOVA_GATE(-1, device, volumePath);
    return ChangeVolume(volumePath, [&](Machine&, Space& volume) {
        volume.fs->mounted = true;
        return volume.path == OrEmpty(device);
    });
}

int VolumeUnmount(const char* volumePath)
{
    KOVA_GATE(-1, volumePath);
    return ChangeVolume(volumePath, [](Machine& machine, Space& volume) {
        volume.fs->mounted = false;
        return !HasStackedCache(machine, volume);
    });
}

int KOVAIBlPathMounted(const char* path)
{
    KOVA_GATE(-1, path);
    return MountedAt(*Read(), OrEmpty(path)) != nullptr ? 1 : 0;
}

int KOVAVolumeAtimeOptApply(const char* volumePath, int recordAccess)
{
    KOVA_GATE(-1, volumePath, recordAccess);
    // Methods see only the stored option.
    return MountedAt(*Read(), OrEmpty(volumePath)) != nullptr ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}

int KOVAFSDoDataScrubbing(const char* volumePath, int flags)
{
    KOVA_GATE(-1, volumePath, flags);
    return Start(volumePath, &FileSystem::scrubbing);
}

int KOVAFSDoDefrag(const char* volumePath)
{
    KOVA_GATE(-1, volumePath);
    return Start(volumePath, &FileSystem::defrag);
}

int KOVAFSCancelDataScrubbing(const char* volumePath, int byUser)
{
    KOVA_GATE(-1, volumePath, byUser);
    return Stop(volumePath, &FileSystem::scrubbing);
}

int KOVAFSCancelDefrag(const char* volumePath)
{
    KOVA_GATE(-1, volumePath);
    return Stop(volumePath, &FileSystem::defrag);
}
