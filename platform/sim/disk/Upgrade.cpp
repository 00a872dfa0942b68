// The firmware on offer for the drives, the plan to install it, and the summaries of what became of that.
#include "core/Error.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "kova/drive.h"
#include "kova/firmware.h"
#include "sim/Spaces.h"
#include "sim/disk/Drives.h"

#include <sys/file.h>

using namespace platform;
using namespace sim;

namespace {

// Serves both as the time given to each drive and as the wait in KOVADriveBundleFWUpgradeByConfig,
// so the two must stay equal for the wait to cover the upgrade.
constexpr int kUpgradeSeconds = 5;
// Both are locks and not state, so that a process that is killed leaves neither behind.
constexpr const char* kUpgradeLock = "/run/lock/firmware-upgrade.lock";
// Taken shared, so that several processes can announce a start at once, while the exclusive
// attempt in IsHeld fails as long as one of them does.
constexpr const char* kStartLock = "/run/lock/firmware-start.lock";

// Holds the start mark for as long as this process keeps the descriptor. Assigning an empty one
// gives the mark up.
Descriptor gGoingToStart;

/// Only inside a Change, lest two that ask take each other for the holder.
bool IsHeld(const char* lock)
{
    // Asks by trying to take the lock without waiting. If that works, the descriptor is a
    // temporary and the lock is let go at once, so the question leaves nothing behind.
    return !Lock(lock, LOCK_EX | LOCK_NB);
}

/// A drive gets what the first of its model is offered; null when none of them is offered anything.
const Drive* OfferFor(const Machine& machine, const std::string& model)
{
    const auto found = std::ranges::find_if(machine.disks, [&](const Disk& disk) {
        return disk.model == model && !DriveOf(disk).newFirmware.empty();
    });
    // The result points into the machine that was passed in and must not outlive it.
    return found != machine.disks.end() ? &DriveOf(*found) : nullptr;
}

// Any one use is enough: a process keeps or holds the drive, or a self-test, a performance test or
// an advanced test runs. For the last, the process named in the file must be alive, so a file left
// over does not block the drive.
bool IsBusy(const Disk& disk)
{
    const std::string device = disk.Device();
    return IsKept(disk) || OtherHolder(device) || DriveOf(disk).selfTestRun.Running() ||
           KOVADiskIsPerformanceTesting(device.c_str()) == 1 ||
           NamesLiveProcess(StateFile(disk, "adv_test"), "pid");
}

/// The error that keeps the drive out of the plan; 0 when it is in, or needs no upgrade.
int AddStep(const Machine& machine, const QLIBSZHASH* chosen, FirmwarePlan& plan)
{
    const Disk* disk = FindDisk(machine, OrEmpty(QLIBCSzHashGetValue(chosen, "drive_path")));
    if (disk == nullptr) {
        // The caller chose from a list that no longer matches the machine.
        return QLIBC_ERR_OUT_OF_DATE;
    }
    // The second condition keeps a drive that was chosen twice from getting two steps.
    if (DriveOf(*disk).newFirmware.empty() || Find(plan, &FirmwareStep::device, disk->Device()) != nullptr) {
        return 0;
    }
    // Cannot be null: this disk has new firmware itself, so the search by model finds at least
    // this one. It may find an earlier disk of the same model, and then that one's version goes
    // into the plan.
    const Drive& offer = *OfferFor(machine, disk->model);
    // Firmware already at hand can be installed offline. Only a download needs the database to be
    // reachable.
    if (!offer.newFirmwareAtHand && !machine.driveDatabase.online) {
        return QLIBC_ERR_NO_SERVER;
    }
    // The serial is kept with the path, so that BeginSteps can tell if another drive has since
    // taken the same place.
    plan.push_back({disk->Device(), disk->serial, DriveOf(*disk).firmware, offer.newFirmware,
                    OrEmpty(QLIBCSzHashGetValue(chosen, "ui_json"))});
    // The step is already in the plan when the drive proves busy, so the caller has to turn the
    // whole plan down on an error, as makePlan does.
    return IsBusy(*disk) ? QLIBC_ERR_BUSY : 0;
}

/// A drive that is in use would drop out of its array, so it has to wait for a shutdown.
void BeginSteps(Machine& machine)
{
    for (FirmwareStep& step : machine.firmware.plan) {
        Disk* disk = FindDisk(machine, step.device);
        if (step.state != "planned") {
            continue;
        }
        if (disk != nullptr && disk->serial == step.serial && IsFree(machine, *disk) && !IsBusy(*disk)) {
            // The step itself stays "planned" while the drive works. EndSteps goes by that to find
            // the steps that were started.
            EditDrive(*disk).firmwareUpgrade = Timed::Lasting(kUpgradeSeconds);
        } else {
            // A step that cannot start is settled here, and EndSteps passes it over.
            step.state = "failed";
        }
    }
}

bool EndSteps(Machine& machine)
{
    Firmware& firmware = machine.firmware;
    for (FirmwareStep& step : firmware.plan) {
        Disk* disk = FindDisk(machine, step.device);
        if (step.state != "planned" || disk == nullptr) {
            continue;
        }
        Drive& drive = EditDrive(*disk);
        drive.firmwareUpgrade = {};
        // A damaged drive fails its upgrade and keeps the firmware that it had.
        step.state = drive.damaged ? "failed" : "upgraded";
        drive.firmware = drive.damaged ? drive.firmware : step.to;
        // A kit may have brought a still newer one since the plan was made.
        if (drive.newFirmware == drive.firmware) {
            drive.newFirmware.clear();
        }
    }
    // Both summaries are copies, so each can be cleared on its own and neither changes when a
    // later plan is made.
    firmware.toNotify = firmware.toShow = firmware.plan;
    // The wish to upgrade at shutdown holds for one run only.
    firmware.onShutdown = false;
    return true;
}

// The member pointer picks which of the firmware's three plans is told: the current one, the one
// to notify of or the one to show.
int Summarize(FirmwarePlan Firmware::*summary, QLIBDLIST** drives)
{
    const auto machine = Read();
    const FirmwarePlan& steps = machine->firmware.*summary;
    // An empty plan is an error and not an empty list, and the caller's pointer is then left
    // untouched.
    if (steps.empty() || drives == nullptr) {
        return Fail(QLIBC_ERR_NO_SUCH_PATH);
    }
    *drives = QLIBCDListAlloc(nullptr, QLIBCSzHashFree);
    for (const FirmwareStep& step : steps) {
        // Each hash is handed to the list, which was allocated with QLIBCSzHashFree as the
        // function that frees its entries.
        QLIBCDListAppend(*drives, new QLIBSZHASH{{{"drive_path", step.device},
                                                  {"serial", step.serial},
                                                  {"old_fw", step.from},
                                                  {"new_fw", step.to},
                                                  {"ui_json", step.uiJson},
                                                  {"state", step.state},
                                                  {"success", step.state == "upgraded" ? "yes" : "no"}}});
    }
    return 0;
}

// A nonzero value sets the summary to a copy of the current plan. Zero empties it, after which
// Summarize reports that there is none.
int SetSummary(FirmwarePlan Firmware::*summary, int pending)
{
    const auto set = [&](Machine& machine) {
        machine.firmware.*summary = pending != 0 ? machine.firmware.plan : FirmwarePlan();
        return true;
    };
    return Change(set) ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

} // namespace

int KOVAOnlineDBAndFWCheck()
{
    KOVA_GATE(-1);
    return Read()->driveDatabase.online ? 1 : 0;
}

int KOVADriveBundleDiskEnum(DISK_INFO_LIST** disks)
{
    KOVA_GATE(-1, disks);
    const DISK_INFO_FILTER filter{DISK_CONTAINER_INTERNAL | DISK_CONTAINER_EBOX | DISK_CONTAINER_SYSTEM};
    return DiskInfoEnum(&filter, disks);
}

int KOVADriveBundleFWUpgradeStatusGet(const _tag_disk_info_* disk)
{
    KOVA_GATE(-1, disk);
    return AskDrive(disk != nullptr ? disk->device.c_str() : nullptr, [](const Disk& found) {
        const Drive& drive = DriveOf(found);
        // Whether an upgrade is required matters only while there is firmware on offer, so the
        // offer is checked first.
        if (drive.newFirmware.empty()) {
            return FW_UPGRADE_NONE;
        }
        return drive.newFirmwareRequired ? FW_UPGRADE_REQUIRED : FW_UPGRADE_OPTIONAL;
    });
}

int KOVADiskCacheGet(const char* name, const char* key, char* value, int size)
{
    KOVA_GATE(-1, name, key, value, size);
    // The name comes without its directory. The temporary path lives until the whole call has
    // ended, so the pointer into it is good for as long as AskDrive runs.
    return AskDrive(("/dev/" + OrEmpty(name)).c_str(), [&](const Disk& disk) {
        if (OrEmpty(key) == "serial") {
            return FillText(disk.serial, value, size);
        }
        return OrEmpty(key) == "firm" ? FillText(DriveOf(disk).firmware, value, size)
                                      : Fail(QLIBC_ERR_NOT_FOUND);
    });
}

int KOVADiskGetStrValueCacheFile(const char* model, const char* key, char* value, int size)
{
    KOVA_GATE(-1, model, key, value, size);
    const auto machine = Read();
    // The answer belongs to the model and not to one drive, and any other key ends in the same
    // error as a model without an offer.
    const Drive* offer = OrEmpty(key) == "sug_firm_upd_ver" ? OfferFor(*machine, OrEmpty(model)) : nullptr;
    return offer != nullptr ? FillText(offer->newFirmware, value, size) : Fail(QLIBC_ERR_NOT_FOUND);
}

int KOVADiskDevPathGetByName(const char* name, char* device, int size)
{
    KOVA_GATE(-1, name, device, size);
    return AskDrive(("/dev/" + OrEmpty(name)).c_str(), [&](const Disk& disk) {
        // A negative size is treated as 0, so it cannot pass for a large buffer.
        return CopyOut(disk.Device(), device, std::max(size, 0)) ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
    });
}

int KOVADriveBundleFWUpgradeConfigGenToFile(int mode, const QLIBDLIST* drives)
{
    KOVA_GATE(-1, mode, drives);
    int error = 0;
    const auto makePlan = [&](Machine& machine) {
        FirmwarePlan plan;
        // From the moment an upgrade is going to start, its plan is the one it carries out.
        error = IsHeld(kUpgradeLock) || IsHeld(kStartLock) ? QLIBC_ERR_LOCKED : 0;
        for (const QLIBSZHASH* chosen : drives->hashes) {
            // The first error is kept and the remaining drives are not looked at.
            error = error != 0 ? error : AddStep(machine, chosen, plan);
        }
        // When each chosen drive proved to need nothing, there is no plan to carry out, and that
        // is reported as an error.
        error = error == 0 && plan.empty() ? QLIBC_ERR_NO_SUCH_PATH : error;
        machine.firmware.plan = std::move(plan);
        return error == 0;
    };
    // The null check has to come before the change, because makePlan walks the list. If the change
    // fails without an error of its own, the unknown error is reported.
    return drives != nullptr && Change(makePlan) ? 0 : Fail(error != 0 ? error : QLIBC_ERR_UNKNOWN);
}

int KOVADriveBundleFWUpgradeStateGoingToStartChange(int goingToStart)
{
    KOVA_GATE(-1, goingToStart);
    if (goingToStart == 0) {
        gGoingToStart = Descriptor();
        return 0;
    }
    // Under the state's lock, so that a plan being made meanwhile is saved before the mark, or refused.
    gGoingToStart = Descriptor();
    // The change is used only for its lock. Returning false says that there is nothing to save, so
    // success is judged by the descriptor below and not by the result of Change.
    Change([&](const Machine&) {
        gGoingToStart = Lock(kStartLock, LOCK_SH);
        return false;
    });
    return gGoingToStart ? 0 : Fail(QLIBC_ERR_OPEN_FAILED);
}

int KOVADriveBundleFWUpgradeDrivesGet(QLIBSZLIST** devices)
{
    KOVA_GATE(-1, devices);
    const auto machine = Read();
    Texts planned;
    for (const FirmwareStep& step : machine->firmware.plan) {
        // Steps that are already settled, as "failed" or "upgraded", are left out, so the count
        // returned is of the work still to do.
        if (step.state == "planned") {
            planned.push_back(step.device);
        }
    }
    *devices = NewList(std::move(planned));
    return (*devices)->count;
}

void KOVADriveBundleFWUpgradeDrivesFree(QLIBSZLIST* devices)
{
    KOVA_GATE_SURE(void, devices);
    QLIBCSzListFree(devices);
}

int KOVADriveBundleFWUpgradeByConfig()
{
    KOVA_GATE(-1);
    // Declared outside the change, so that the upgrade lock is held through the wait and until
    // EndSteps has saved the results.
    Descriptor alone;
    const auto begin = [&](Machine& machine) {
        alone = Lock(kUpgradeLock, LOCK_EX | LOCK_NB);
        BeginSteps(machine);
        // The steps are begun even if the lock was not had. It is this result that makes the
        // change fail then, so it must depend on the lock.
        return static_cast<bool>(alone);
    };
    if (!Change(begin)) {
        return Fail(QLIBC_ERR_LOCKED);
    }
    for (const FirmwareStep& step : Read()->firmware.plan) {
        NoteClaimedChange(step.device, "KOVADriveBundleFWUpgradeByConfig");
    }
    // One wait is enough for the whole plan, since the drives work side by side: three drives take
    // 5 seconds, not 15.
    Pause(kUpgradeSeconds);
    return Change(EndSteps) ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

int KOVADriveBundleFWUpgradeOnShutdownSet(int enable)
{
    KOVA_GATE(-1, enable);
    const auto set = [&](Machine& machine) {
        machine.firmware.onShutdown = enable != 0;
        return true;
    };
    return Change(set) ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

int KOVADriveBundleFWUpgradeFinishCheck()
{
    KOVA_GATE(-1);
    // Stays -1 if the question could not be asked at all, which sets that apart from 0, still
    // starting or running, and 1, finished.
    int finished = -1;
    Change([&](const Machine&) {
        // The start mark counts as unfinished too, so the time between the announcement and the
        // upgrade itself does not look like an end.
        finished = IsHeld(kStartLock) || IsHeld(kUpgradeLock) ? 0 : 1;
        return false;
    });
    return finished;
}

int KOVADriveBundleFWUpgradeConfigInfoGetByCurrent(QLIBDLIST** drives)
{
    KOVA_GATE(-1, drives);
    return Summarize(&Firmware::plan, drives);
}

int KOVADriveBundleFWUpgradeConfigInfoGetByNotification(QLIBDLIST** drives)
{
    KOVA_GATE(-1, drives);
    return Summarize(&Firmware::toNotify, drives);
}

int KOVADriveBundleFWUpgradeConfigInfoGetByAutoLaunch(QLIBDLIST** drives)
{
    KOVA_GATE(-1, drives);
    return Summarize(&Firmware::toShow, drives);
}

int KOVADriveBundleFWUpgradeNotificationSet(int pending, int flags)
{
    KOVA_GATE(-1, pending, flags);
    return SetSummary(&Firmware::toNotify, pending);
}

int KOVADriveBundleFWUpgradeLaunchSummarySet(int pending, int flags)
{
    KOVA_GATE(-1, pending, flags);
    return SetSummary(&Firmware::toShow, pending);
}
