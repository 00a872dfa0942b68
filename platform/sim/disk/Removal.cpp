// Who uses a disk, and the ways of taking it from them: deactivation, leaving the system RAID, erasing.
#include "core/Error.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "core/Process.h"
#include "kova/drive.h"
#include "kova/manager/Space.h"
#include "sim/Disks.h"
#include "sim/Jobs.h"
#include "sim/Raid.h"
#include "sim/Spaces.h"
#include "sim/disk/Drives.h"

#include <unistd.h>

using namespace platform;
using namespace sim;

namespace {

constexpr int kEraseSeconds = 5;

// A disk marked "swap_failed" still counts as a copy of the system here, so it is protected like a
// full member and is also counted as one when another disk is weighed.
bool HoldsTheSystem(const Disk& disk)
{
    return disk.system == "member" || disk.system == "swap_failed";
}

// The disk is itself among those counted, so a count of 1 means that no other disk holds the
// system. With two holders the count is 2 and either may go; once one has gone, the other is the
// last and is refused.
bool IsLastSystemCopy(const Machine& machine, const Disk& disk)
{
    return HoldsTheSystem(disk) &&
           std::count_if(machine.disks.begin(), machine.disks.end(), HoldsTheSystem) == 1;
}

/// Whether a job has named the disk, or another process has taken it.
bool IsSpokenFor(const Machine& machine, const Disk& disk)
{
    // This process's own hold is no obstacle: a kept disk is spoken for only when keptBy is some
    // other pid, so the process that took a disk can go on working with it.
    return IsPromised(machine, {disk.Device()}, getpid()) ||
           (IsKept(disk) && DriveOf(disk).keptBy != getpid());
}

// Stricter than IsDispensable: a space on the disk rules it out even if the space could do without
// it, and so does being a spare, because wiping leaves nothing to go back to.
bool MayBeWiped(const Machine& machine, const Disk& disk)
{
    return disk.container != "system" && SpaceOnDisk(machine, disk) == nullptr &&
           !Contains(machine.spares.disks, disk.name) && !IsSpokenFor(machine, disk) &&
           !IsLastSystemCopy(machine, disk);
}

// Only the name is cleared and the entry stays, so the space keeps its number of members and shows
// a gap instead of shrinking. A disk that is no member of the space changes nothing.
void LoseMember(Space& space, const Disk& disk)
{
    if (ArrayMember* member = Find(space.members, &ArrayMember::disk, disk.name)) {
        member->disk.clear();
    }
}

// Answers whether the machine can do without the disk: first the refusals that hold whatever is
// stored on it, then a trial removal from its space, then a look at the running jobs.
bool IsDispensable(const Machine& machine, const Disk& disk)
{
    if (disk.container == "system" || IsLastSystemCopy(machine, disk) || IsSpokenFor(machine, disk)) {
        return false;
    }
    const Space* space = SpaceOnDisk(machine, disk);
    if (space == nullptr) {
        return true;
    }
    // The loss is tried on a copy, since the machine is only being asked here and must not change.
    Space without = *space;
    LoseMember(without, disk);
    // A job on the space, or on a child of it, has counted on the members that it found.
    const auto jobs = LiveJobs(machine);
    // Hosts are compared by address, so this has to use the space in the machine and not the trial
    // copy, whose address is no host's.
    const auto isBusy = [&](const Space& other) {
        return &HostOf(machine, other) == space && JobOn(jobs, other) != nullptr;
    };
    // Only a crash counts against the removal. A space that would merely be left degraded may lose
    // the disk.
    return HealthOf(without) != RAID_STATUS_CRASHED &&
           std::none_of(machine.spaces.begin(), machine.spaces.end(), isBusy);
}

} // namespace

// Returns 1 with the block filled in when a space uses the disk, and 0 with the block untouched
// when none does, so a caller must look at the result before reading the block.
int KOVASpaceDiskBlockGet(const char* device, SPACE_DISK_BLOCK* block)
{
    KOVA_GATE(-1, device, block);
    const auto machine = Read();
    const Disk* disk = FindDisk(*machine, OrEmpty(device));
    if (disk == nullptr || block == nullptr) {
        return Fail(QLIBC_ERR_NOT_FOUND);
    }
    const Space* space = SpaceOnDisk(*machine, *disk);
    if (space == nullptr) {
        return 0;
    }
    // The cache is looked up by the path of the space that it serves. A space without one reports
    // FLASHCACHE_NONE.
    const Cache* cache = Find(machine->caches, &Cache::path, space->path);
    *block = {space->kind, cache != nullptr ? cache->mode : FLASHCACHE_NONE};
    return 1;
}

// Builds one list out of two sources: the system's root and swap records come first, then a record
// for each space that is not a child. The result is the length of the whole list.
int RAIDInfoEnum(_tag_raid_info_** raids)
{
    KOVA_GATE(-1, raids);
    _tag_raid_for_system_ system{};
    if (raids == nullptr || RAIDSystemGet(&system) < 0) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    int count = 0;
    // The tail is the place where the next record's address goes. With both system records
    // present, the head points to root, root's next to swap, and the spaces are hung on swap's
    // next. Without root, swap becomes the head.
    _tag_raid_info_** tail = raids;
    for (_tag_raid_info_* raid : {system.root, system.swap}) {
        if (raid != nullptr) {
            *tail = raid;
            tail = &raid->next;
            ++count;
        }
    }
    const auto machine = Read();
    ChainBuilder chain(tail);
    for (const Space& space : machine->spaces) {
        // A child space gets no record of its own in this list.
        if (!space.IsChild()) {
            chain.Append(RaidRecord(space));
        }
    }
    return count + chain.Count();
}

void RAIDListFree(_tag_raid_info_* raids)
{
    KOVA_GATE_SURE(void, raids);
    FreeRaids(raids);
}

// The answer, 1 or 0, comes from the state read at this moment and not from the caller's list. It
// is advice only, as RAIDDiskDeactivate decides anew.
int RAIDDiskIsDeactivationSafe(const _tag_raid_info_* raids, const char* device)
{
    KOVA_GATE(-1, raids, device);
    const auto machine = Read();
    const Disk* disk = FindDisk(*machine, OrEmpty(device));
    return disk != nullptr ? static_cast<int>(IsDispensable(*machine, *disk)) : Fail(QLIBC_ERR_NOT_FOUND);
}

int RAIDDiskDeactivate(const _tag_raid_info_* raids, const char* device)
{
    KOVA_GATE(-1, raids, device);
    const auto deactivate = [&](Machine& machine) {
        // Asked again under the lock: two requests must not each take one of the last two copies.
        Disk* disk = FindDisk(machine, OrEmpty(device));
        if (disk == nullptr || !IsDispensable(machine, *disk)) {
            return false;
        }
        // The members' entries are left empty in the spaces, which from now on run without this
        // disk.
        for (Space& space : machine.spaces) {
            LoseMember(space, *disk);
        }
        // Left in the list, the disk would still be counted as a spare after it was given up.
        std::erase(machine.spares.disks, disk->name);
        // From here on HoldsTheSystem no longer counts the disk, so the remaining copies are
        // weighed without it.
        disk->system = "none";
        // The mark stays until a secure erase through Hdparm clears it, and meanwhile
        // KOVADiskIsSupportHealthMonitor answers 0 for the disk.
        disk->deactivated = true;
        return true;
    };
    if (!Change(deactivate)) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    NoteClaimedChange(OrEmpty(device), "RAIDDiskDeactivate");
    return 0;
}

// Returns 1 when the disk had a part in the system RAID and 0 when it had none. Both are
// successes, and in both cases the disk is now kept by this process.
int KOVAStgRaidRemoveDiskFromSystem(const char* device)
{
    KOVA_GATE(-1, device);
    bool wasMember = false;
    const auto remove = [&](Machine& machine) {
        Disk* disk = FindDrive(machine, OrEmpty(device));
        if (disk == nullptr || !MayBeWiped(machine, *disk)) {
            return false;
        }
        SignIn();
        // Recording the pid makes IsSpokenFor refuse the disk to other processes, while this one
        // may carry on with it.
        EditDrive(*disk).keptBy = getpid();
        // The old value is read as the new one is written: "member" and "swap_failed" give true,
        // "none" gives false.
        wasMember = std::exchange(disk->system, "none") != "none";
        return true;
    };
    if (!Change(remove)) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    NoteClaimedChange(OrEmpty(device), "KOVAStgRaidRemoveDiskFromSystem");
    return static_cast<int>(wasMember);
}

int KOVADiskPartitionRescanAll()
{
    KOVA_GATE(-1);
    const auto machine = Read();
    // A kept disk is passed over and counts as done, so a rescan does not make files for a disk
    // that a process has taken.
    const auto rescan = [](const Disk& disk) { return IsKept(disk) || MakeDiskFiles(disk); };
    return std::all_of(machine->disks.begin(), machine->disks.end(), rescan) ? 0
                                                                             : Fail(QLIBC_ERR_OPEN_FAILED);
}

/// --user-master u (--security-set-pass | --security-erase) password node
int sim::Hdparm(const Texts& arguments, std::string&)
{
    constexpr size_t kArguments = 5;
    constexpr std::string_view kErasePrefix = "/dev/erase";
    // The count is checked first, as the later looks at back() and at arguments[2] rely on it.
    if (arguments.size() != kArguments || !arguments.back().starts_with(kErasePrefix) ||
        !FileExists(arguments.back())) {
        return 1;
    }
    // Setting the password succeeds at once and changes nothing in the state. Only the erase goes
    // on from here.
    if (arguments[2] != "--security-erase") {
        return arguments[2] == "--security-set-pass" ? 0 : 1;
    }
    // The time is spent before the change, so that the state is not locked for the length of the
    // erase.
    Pause(kEraseSeconds);
    // The node's name is the drive's with a prefix: "/dev/erasesda" becomes "/dev/sda".
    const std::string device = "/dev/" + arguments.back().substr(kErasePrefix.size());
    NoteClaimedChange(device, "QLIBCExecl");
    const auto erase = [&](Machine& machine) {
        Disk* disk = FindDrive(machine, device);
        // Looked at after the wait, so a space that was created on the drive in the meantime still
        // stops the erase.
        if (disk == nullptr || SpaceOnDisk(machine, *disk) != nullptr || DriveOf(*disk).readOnly) {
            return false;
        }
        EditDrive(*disk).maskedSerial = false;
        // An erased disk counts as active again, which undoes the mark set by RAIDDiskDeactivate.
        disk->deactivated = false;
        return true;
    };
    return Change(erase) ? 0 : 1;
}

namespace KOVA::QRT::STORAGE_MANAGER {

std::string Space::ToJsonSpaceType(_space_reference_type_ kind)
{
    KOVA_GATE_SURE(std::string, kind);
    switch (kind) {
    case SPACE_REF_VOLUME:
        return "volume";
    case SPACE_REF_ISCSI_LUN:
        return "iscsi_lun";
    case SPACE_REF_POOL:
        return "pool";
    case SPACE_REF_SSD_CACHE:
        return "ssd_cache";
    default:
        return "unused";
    }
}

std::string Space::ToJsonCacheMode(FlashCacheWriteType mode)
{
    KOVA_GATE_SURE(std::string, mode);
    if (mode == FLASHCACHE_NONE) {
        return "none";
    }
    // The words name what the cache does beyond nothing: read-write gives "write", and whatever
    // else is not none gives "read".
    return mode == FLASHCACHE_READ_WRITE ? "write" : "read";
}

void Space::GetDiskStatus(const std::string& device, const _space_info_* spaces,
                          const _tag_raid_for_system_* system, std::string& user, std::string& status)
{
    KOVA_GATE_SURE(void, device, spaces, system, user, status);
    // Both answers are set before the search, so a disk that is found in no space ends up with an
    // empty user and "not_use".
    user.clear();
    status = "not_use";
    for (const auto* space = spaces; space != nullptr; space = space->next) {
        // Only a space that is its own pool is searched for disks. One that lies on another pool
        // is passed over, so that the disk is credited to the pool.
        const _tag_raid_info_* raid = space->poolPath == space->path ? space->raids : nullptr;
        for (const auto* member = raid != nullptr ? raid->disks : nullptr; member; member = member->next) {
            if (member->device == device) {
                user = space->referencePath;
                status = "normal";
                return;
            }
        }
    }
}

} // namespace KOVA::QRT::STORAGE_MANAGER
