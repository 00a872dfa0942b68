// The performance test. Nothing is measured: the figures are those of the drive's description.
#include "kova/performance.h"

#include "core/Error.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "core/KeyValue.h"
#include "core/Process.h"
#include "kova/drive.h"
#include "sim/Disks.h"
#include "sim/Jobs.h"
#include "sim/Spaces.h"
#include "sim/disk/Drives.h"

#include <unistd.h>

using namespace platform;
using namespace sim;

namespace {

constexpr int kTestSeconds = 5;

Speed SpeedOf(const Disk& disk, bool writing)
{
    constexpr Speed kHardDisk[] = {{180, 184320, 12500}, {170, 174080, 13200}};
    constexpr Speed kSsd[] = {{92000, 542720, 95}, {61000, 491520, 140}};
    const Drive& drive = DriveOf(disk);
    return (writing ? drive.writeSpeed : drive.readSpeed)
        .value_or((disk.IsSsd() ? kSsd : kHardDisk)[writing]);
}

bool IsUnderTest(const Disk& disk)
{
    // A test, or a stop that puts back what a test took, holds the disk; it may not have written its status
    // file yet, nor the pid in it. A file whose id is no process id cannot be shown to be stale, so it stands
    // until a stop clears it.
    const auto holder = ClaimOf("disk-" + disk.name);
    if (holder && (holder->note == std::to_string(DISK_CLAIM_TEST) ||
                   holder->note == std::to_string(DISK_CLAIM_PUT_BACK))) {
        return true;
    }
    const auto pid = ReadKey(StateFile(disk, "perf_test"), "pid");
    return pid && ToNumber<int>(*pid).value_or(0) <= 1;
}

/// Lets go of the mark that the disk is out for this process, unless a living other process has made it.
void Unkeep(Disk& disk)
{
    if (!IsKept(disk) || DriveOf(disk).keptBy == getpid()) {
        EditDrive(disk).keptBy = 0;
    }
}

/// The error that keeps the disk in the swap RAID; 0 when there is none.
int SwapRefusal(const Machine& machine, const Disk* disk)
{
    if (disk == nullptr) {
        return QLIBC_ERR_NOT_FOUND;
    }
    const auto swaps = [](const Disk& other) { return other.system == "member"; };
    const bool isLast = swaps(*disk) && std::count_if(machine.disks.begin(), machine.disks.end(), swaps) == 1;
    const bool isUsed = !IsFree(machine, *disk) || IsPromised(machine, {disk->Device()}, getpid());
    return isLast || isUsed ? QLIBC_ERR_IN_USE : 0;
}

bool HoldsData(const Disk& disk)
{
    return SpaceOnDisk(*Read(), disk) != nullptr;
}

} // namespace

int KOVADiskIsPerformanceTesting(const char* device)
{
    KOVA_GATE(-1, device);
    const auto machine = Read();
    const Disk* disk = FindDrive(*machine, OrEmpty(device));
    return disk != nullptr && IsUnderTest(*disk) ? 1 : 0;
}

int KOVADiskPerformanceTestNumGet()
{
    KOVA_GATE(-1);
    const auto machine = Read();
    return static_cast<int>(std::ranges::count_if(machine->disks, IsUnderTest) +
                            std::ranges::count_if(machine->esataDisks, IsUnderTest));
}

int KOVADiskPerformanceTest(const char* device, int direction, int type, PERF_TEST_RESULT* result)
{
    KOVA_GATE(-1, device, direction, type, result);
    const bool writing = direction == PERF_TEST_WRITE;
    NoteClaimedChange(OrEmpty(device), "KOVADiskPerformanceTest");
    return AskDrive(device, [&](const Disk& disk) {
        if (writing && (DriveOf(disk).readOnly || (type == PERF_TEST_EXTENDED && HoldsData(disk)))) {
            return Fail(QLIBC_ERR_IN_USE);
        }
        Pause(kTestSeconds);
        const Speed speed = SpeedOf(disk, writing);
        *result = {speed.iops, speed.bandwidth, speed.latency, "KB/s", "us"};
        return 0;
    });
}

int KOVADiskMd1AbleToRemove(const char* device)
{
    KOVA_GATE(-1, device);
    const auto machine = Read();
    const int error = SwapRefusal(*machine, FindDrive(*machine, OrEmpty(device)));
    return error == 0 ? 0 : Fail(error);
}

int KOVADiskMd1Remove(const char* device)
{
    KOVA_GATE(-1, device);
    int error = 0;
    bool wasMember = false;
    const auto remove = [&](Machine& machine) {
        Disk* disk = FindDrive(machine, OrEmpty(device));
        error = SwapRefusal(machine, disk);
        if (error != 0) {
            return false;
        }
        SignIn();
        EditDrive(*disk).keptBy = getpid();
        wasMember = disk->system == "member";
        disk->system = wasMember ? "swap_failed" : disk->system;
        return true;
    };
    if (!Change(remove)) {
        return Fail(error != 0 ? error : QLIBC_ERR_UNKNOWN);
    }
    NoteClaimedChange(OrEmpty(device), "KOVADiskMd1Remove");
    return static_cast<int>(wasMember);
}

int KOVADiskMd1Recover(const char* device)
{
    KOVA_GATE(-1, device);
    const int recovered = ChangeDrive(device, [](Disk& disk) {
        Unkeep(disk);
        disk.system = disk.system == "swap_failed" ? "member" : disk.system;
        return true;
    });
    if (recovered == 0) {
        NoteClaimedChange(OrEmpty(device), "KOVADiskMd1Recover");
    }
    return recovered;
}

int PartitionClean(const char* device, int lastPartition)
{
    KOVA_GATE(-1, device, lastPartition);
    return AskDrive(device, [&](const Disk& disk) {
        if (HoldsData(disk)) {
            return Fail(QLIBC_ERR_IN_USE);
        }
        NoteClaimedChange(disk.Device(), "PartitionClean");
        for (int partition = 1; partition <= lastPartition; ++partition) {
            RemoveFile(PartitionPath(disk, partition));
        }
        return 0;
    });
}

int KOVASpaceDiskSysPartitionCreateAndJoin(const QLIBSZLIST* devices, int layoutVersion)
{
    KOVA_GATE(-1, devices, layoutVersion);
    const auto join = [&](Machine& machine) {
        for (const auto& device : Items(devices)) {
            Disk* disk = FindDisk(machine, device);
            if (disk == nullptr || disk->deactivated || QLIBDiskIsSecureErasing(device.c_str()) == 1 ||
                !MakeDiskFiles(*disk)) {
                return false;
            }
            Unkeep(*disk);
            disk->system = "member";
        }
        return true;
    };
    if (!Change(join)) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    NoteClaimedChanges(Items(devices), "KOVASpaceDiskSysPartitionCreateAndJoin");
    return 0;
}

int KOVADiskUpdateCheckFile(const char* path, int value)
{
    KOVA_GATE(-1, path, value);
    return WriteFile(OrEmpty(path), std::to_string(value) + '\n') ? 0 : Fail(QLIBC_ERR_OPEN_FAILED);
}
