#include "kova/manager/Volume.h"

#include "core/Gate.h"
#include "sim/Names.h"
#include "sim/Spaces.h"
#include "sim/Volumes.h"
#include "sim/manager/Entries.h"
#include "sim/manager/Scope.h"

using namespace platform;
using sim::Change;
using sim::Machine;

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

// Seconds of machine time.
constexpr int kMakeFsTime = 4;
constexpr int kGrowFsTime = 2;

Json::Value VolumeEntry(const sim::Entries& entries, const sim::Space& volume, const std::string& poolId)
{
    Json::Value entry = entries.Activity(volume);
    entry["id"] = sim::ReferenceId(SPACE_REF_VOLUME, volume.reference);
    entry["num_id"] = sim::VolumeNumber(volume.reference);
    entry["vol_path"] = volume.reference;
    entry["space_path"] = volume.path;
    entry["pool_path"] = poolId;
    entry["desc"] = volume.desc;
    entry["fs_type"] = volume.fs ? volume.fs->type : "";
    entry["size"]["total"] = std::to_string(volume.fs ? volume.fs->size : volume.size);
    entry["size"]["used"] = std::to_string(FileSystemUsedOf(entries.State(), volume));
    if (volume.fs) {
        entry["atime_opt"] = volume.fs->atime;
        entry["vol_attr"] = volume.fs->coldStorage ? "cold_storage" : "generic";
        if (!volume.fs->mounted && !entry["is_actioning"].asBool()) {
            entry["status"] = "unmounted";
        }
    }
    return entry;
}

/// Moves what a service keeps on one of the volumes to another volume, or to none when no other is left.
bool MoveOff(const std::set<std::string>& volumes, std::string& (*home)(Machine&))
{
    return Change([&](Machine& machine) {
        if (volumes.contains(home(machine))) {
            home(machine) = ServiceVolume(machine, {volumes.begin(), volumes.end()});
        }
        return true;
    });
}

} // namespace

bool Volume::DumpVolumes(const Space& scope, StorageUtil& util, Json::Value& out)
{
    KOVA_GATE(false, scope, util, out);
    const sim::Entries entries;
    for (const sim::Space& space : entries.State().spaces) {
        if (space.kind == SPACE_REF_VOLUME) {
            out.append(VolumeEntry(entries, space, HostOf(entries.State(), space).id));
        }
    }
    for (const sim::Job* job : entries.Jobs()) {
        if (job->IsCreation() && job->kind == SPACE_REF_VOLUME &&
            FindSpace(entries.State(), job->path) == nullptr) {
            sim::Space coming;
            coming.reference = job->path;
            out.append(VolumeEntry(entries, coming, job->id));
        }
    }
    return true;
}

uint64_t Volume::MaxFileSystemCreateSize()
{
    KOVA_GATE_SURE(uint64_t);
    uint64_t limit = 0;
    KOVAFSGetFSSizeLimit(&limit);
    return limit;
}

bool Volume::GetVolumeFSInfo(const std::string& volumePath, _tag_volume_usage& usage, FS_INFO** info)
{
    KOVA_GATE(false, volumePath, usage, info);
    const auto machine = sim::Read();
    const sim::Space* volume = SpaceScope::Find(*machine, Space(SPACE_REF_VOLUME, volumePath));
    if (volume == nullptr) {
        return false;
    }
    usage = {FileSystemUsedOf(*machine, *volume), volume->fs ? volume->fs->size : 0};
    return FSInfoGet(volumePath.c_str(), info) >= 0;
}

bool Volume::FindUnusedPath(std::string& path)
{
    KOVA_GATE(false, path);
    path = sim::ClaimVolumePath();
    return true;
}

bool Volume::FindUnusedPathFor1bay(bool isPlainDisk, std::string& path)
{
    KOVA_GATE(false, isPlainDisk, path);
    return FindUnusedPath(path) && (isPlainDisk || sim::VolumeNumber(path) == 1);
}

bool Volume::CreateWithFsType(const std::string& spacePath, const std::string& volumePath,
                              const std::string& desc, _tag_FSTYPE fsType, StorageUtil& util,
                              const std::string& atimeOption, _tag_VOL_ATTRIBUTE attribute)
{
    KOVA_GATE(false, spacePath, volumePath, desc, fsType, util, atimeOption, attribute);
    const auto format = [&](Machine& machine) {
        sim::Space* space = FindSpace(machine, spacePath);
        if (space == nullptr || space->reference != volumePath || space->fs || IsCancelled(machine)) {
            return false;
        }
        space->desc = Cut(desc, SPACE_DESC_SIZE - 1);
        space->fs = NewFileSystem(*space, fsType, atimeOption, attribute);
        return space->fs.has_value();
    };
    return sim::Work(BUILD_STEP_MAKE_FS, kMakeFsTime) && Change(format);
}

bool Volume::ExpandFSUnallocated(const std::string& spacePath, StorageUtil& util)
{
    KOVA_GATE(false, spacePath, util);
    const auto grow = [&](Machine& machine) {
        sim::Space* space = FindSpace(machine, spacePath);
        if (space == nullptr || !space->fs) {
            return false;
        }
        space->fs->size = std::max(space->fs->size, std::min(space->size, MaxFileSystemCreateSize()));
        return true;
    };
    return sim::Work(BUILD_STEP_EXPAND_FS, kGrowFsTime) && Change(grow);
}

bool Volume::CheckAndMovePgSQL(const std::set<std::string>& volumes, StorageUtil& util)
{
    KOVA_GATE(false, volumes, util);
    return MoveOff(volumes, [](Machine& machine) -> std::string& { return machine.services.databaseVolume; });
}

bool Volume::CheckAndMoveEPJournal(const std::set<std::string>& volumes, StorageUtil& util)
{
    KOVA_GATE(false, volumes, util);
    return MoveOff(volumes, [](Machine& machine) -> std::string& { return machine.iscsi.journalVolume; });
}

} // namespace KOVA::QRT::STORAGE_MANAGER
