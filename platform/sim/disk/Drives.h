// What the library families share about drives, the eSATA ones included.
#pragma once

#include "core/Process.h"
#include "core/Programs.h"
#include "sim/model/Machine.h"

namespace sim {

/// The disk or eSATA disk with that device path, or null.
template <typename M>
auto* FindDrive(M& machine, std::string_view device)
{
    auto* disk = FindDisk(machine, device);
    return disk != nullptr || !device.starts_with("/dev/")
               ? disk
               : Find(machine.esataDisks, &Disk::name, device.substr(std::string_view("/dev/").size()));
}

/// The disk's record, or that of a healthy drive when it has none.
const Drive& DriveOf(const Disk& disk);
/// The record to change; the disk gets one if need be.
Drive& EditDrive(Disk& disk);

/// What `ask` says of the drive as it is now; -1, with the error record set, when there is no such drive.
int AskDrive(const char* device, const std::function<int(const Disk&)>& ask);
/// 0 when there is such a drive and `change` returned true; otherwise -1, and nothing has changed.
int ChangeDrive(const char* device, const std::function<bool(Disk&)>& change);

/// A file in the disk's folder of state files.
std::string StateFile(const Disk& disk, const std::string& name);
/// Whether the key of a key-value file names a process that still runs.
bool NamesLiveProcess(const std::string& file, const std::string& key);
/// Whether a living process has taken the disk for work that wipes it.
bool IsKept(const Disk& disk);
/// The claim of the disk, when a living process that is not of the caller's family holds it.
std::optional<platform::ClaimNote> OtherHolder(std::string_view device);
/// What keeps a test that a tool starts off the drive just now: another job that holds it, or a process that
/// keeps it; nothing when nothing does. A tool passes over such a drive and says so in the system log.
std::optional<std::string_view> HeldFromTests(const Disk& disk);
void LogPassedOver(std::string_view tool, const std::string& device, std::string_view why);
/// Records in the trace that `call` has changed the disk while a process outside the caller's family held
/// it. The change is not refused: a real disk would not know of the claim either.
void NoteClaimedChange(std::string_view device, const char* call);
/// The same for each of the devices.
void NoteClaimedChanges(const platform::Texts& devices, const char* call);
/// Fills a caller's buffer as far as it goes, and returns 0.
int FillText(std::string_view text, char* buffer, int size);

/// Records the results of the self-tests whose time is up. Not inside a Change.
void SettleSelfTests();

// The programs, for their table.
platform::Program SmartTestTool;
platform::Program AdvTestTool;
platform::Program HealthRecordTool;
platform::Program Hdparm;
platform::Program ImportTestLog;
platform::Program ImportDiskLog;

} // namespace sim
