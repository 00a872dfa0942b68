/*
 * Turns spaces and jobs into JSON entries that tell what is going on with a space and what an
 * array consists of. The status comes from a job on the space if there is one, and otherwise from
 * its health; timed work such as scrubbing is shown only when no job fills the progress. OfArray
 * adds identity, disks and sizes to that activity. OfComingArray passes it a blank space, to
 * describe an array that a job has yet to make.
 */
#include "sim/manager/Entries.h"

#include "sim/Names.h"
#include "sim/Spaces.h"

namespace sim {
namespace {

// Several tasks share a word, so the status does not tell them apart. A task without a row here
// reads "none".
constexpr std::pair<_space_building_task_, const char*> kTaskStatus[] = {
    {BUILD_TASK_CREATE, "creating"},
    {BUILD_TASK_CREATE_ON_POOL, "creating"},
    {BUILD_TASK_DEPLOY_UNUSED, "creating"},
    {BUILD_TASK_DELETE, "deleting"},
    {BUILD_TASK_DELETE_VOLUME_ONLY, "deleting"},
    {BUILD_TASK_REPAIR, "repairing"},
    {BUILD_TASK_EXPAND_ADD_DISK, "expanding"},
    {BUILD_TASK_EXPAND_UNALLOC, "expanding"},
    {BUILD_TASK_EXPAND_UNFINISHED_VKZ, "expanding"},
    {BUILD_TASK_MIGRATE, "migrating"},
    {BUILD_TASK_CONVERT_TO_POOL, "converting"},
    {BUILD_TASK_MOUNT_CACHE, "mounting_cache"},
    {BUILD_TASK_UNMOUNT_CACHE, "unmounting_cache"},
};

// BUILD_STEP_NONE has no row on purpose of the lookup: NameOf falls back to "none", which is what
// an entry without a job shows.
constexpr std::pair<_space_building_step_, const char*> kStepNames[] = {
    {BUILD_STEP_BEGIN, "waiting"},
    {BUILD_STEP_OPERATE, "preparing"},
    {BUILD_STEP_BUILD_RAID, "build_raid"},
    {BUILD_STEP_SYNC, "sync_raid"},
    {BUILD_STEP_MAKE_FS, "mk_filesystem"},
    {BUILD_STEP_EXPAND_SPACE, "expand_space"},
    {BUILD_STEP_EXPAND_FS, "resize_filesystem"},
    {BUILD_STEP_STOP_SERVICES, "stop_services"},
    {BUILD_STEP_START_SERVICES, "start_services"},
    {BUILD_STEP_REMOVE, "remove"},
    {BUILD_STEP_CHECK_DISKS, "check_disks"},
    {BUILD_STEP_POOL_CHILD, "allocate"},
    {BUILD_STEP_POST_CREATE, "finishing"},
    {BUILD_STEP_DEPLOY, "deploy"},
    {BUILD_STEP_FLUSH_CACHE, "flush_cache"},
};

template <typename Key, size_t N>
const char* NameOf(const std::pair<Key, const char*> (&table)[N], Key key)
{
    for (const auto& [known, name] : table) {
        if (known == key) {
            return name;
        }
    }
    return "none";
}

const char* RestingStatus(const Space& space, const Space& host)
{
    // A volume whose creation was cut short has a space but no file system.
    if (HealthOf(host) == RAID_STATUS_CRASHED || (space.kind == SPACE_REF_VOLUME && !space.fs)) {
        return "crashed";
    }
    // The health is the host's, so a volume on a degraded pool reads "degraded" as well.
    return HealthOf(host) == RAID_STATUS_DEGRADED ? "degraded" : "normal";
}

Json::Value ActivityOf(const Job* job, const char* restingStatus)
{
    Json::Value entry;
    // A job outranks the health: a degraded array under repair reads "repairing". The progress is
    // filled in without a job too, with step "none" and 0 percent.
    entry["status"] = job != nullptr ? NameOf(kTaskStatus, job->task) : restingStatus;
    entry["is_actioning"] = job != nullptr;
    Json::Value& progress = entry["progress"];
    progress["step"] = NameOf(kStepNames, job != nullptr ? job->step : BUILD_STEP_NONE);
    progress["percent"] = job != nullptr ? job->percent : 0;
    return entry;
}

const char* ScrubbingStatus(const Space& space)
{
    // Paused is tested first and so hides the other states. An end of 0 means that no scrubbing
    // has been recorded, which gives "none".
    if (space.scrubbingPaused) {
        return "paused";
    }
    if (space.scrubbing.Running()) {
        return "running";
    }
    return space.scrubbing.end != 0 ? "done" : "none";
}

} // namespace

void ShowTimedWork(Json::Value& entry, const char* step, const Timed& work)
{
    // The first work to set the flag keeps the entry, so the order of the calls is the precedence.
    // The status is left alone: an array being scrubbed can still read "normal".
    if (work.Running() && !entry["is_actioning"].asBool()) {
        entry["is_actioning"] = true;
        entry["progress"]["step"] = step;
        entry["progress"]["percent"] = work.Percent();
    }
}

Json::Value Entries::Activity(const Space& space) const
{
    const Space& host = HostOf(*machine_, space);
    Json::Value entry = ActivityOf(JobOn(jobs_, space), RestingStatus(space, host));
    // Data scrubbing is read from the host, so a volume in a pool shows its pool's. With file
    // system scrubbing and defragmentation both running, only the former appears.
    ShowTimedWork(entry, "data_scrubbing", host.scrubbing);
    if (space.fs) {
        ShowTimedWork(entry, "fs_scrubbing", space.fs->scrubbing);
        ShowTimedWork(entry, "defrag", space.fs->defrag);
    }
    return entry;
}

Json::Value Entries::Activity(const std::string& path) const
{
    const Space* space = FindSpace(*machine_, path);
    // A path without a space can still have a job, such as the one creating it. With neither, the
    // entry reads "normal" and idle.
    return space != nullptr ? Activity(*space) : ActivityOf(JobAt(jobs_, path), "normal");
}

Json::Value Entries::OfArray(const Space& space) const
{
    Json::Value entry = Activity(space);
    entry["id"] = space.id;
    entry["num_id"] = SpaceNumber(space);
    entry["space_path"] = space.path;
    entry["uuid"] = space.uuid;
    entry["desc"] = space.desc;
    entry["device_type"] = space.layout;
    Json::Value& disks = entry["disks"] = Json::arrayValue;
    for (const ArrayMember& member : space.members) {
        // A member can have an empty disk name; it is left out, so this list may be shorter than
        // the members.
        if (!member.disk.empty()) {
            disks.append(member.disk);
        }
    }
    Json::Value& size = entry["size"];
    size["total"] = std::to_string(space.size);
    size["used"] = std::to_string(UsedOf(*machine_, space));
    // The sizes are unsigned, and the maximum keeps the difference from wrapping. A capacity of
    // 120 and a size of 100 leave 20; a capacity of 90 gives 100 - 100 = 0.
    size["unallocated"] = std::to_string(std::max(CapacityOf(space), space.size) - space.size);
    entry["scrubbing"]["status"] = ScrubbingStatus(space);
    entry["scrubbing"]["scheduled"] = space.scrubbingScheduled;
    return entry;
}

Json::Value Entries::OfComingArray(const Job& job) const
{
    // Only path and id are set, the latter two being what is known of the array before it exists;
    // the other fields keep their defaults.
    Space coming;
    coming.path = job.path;
    coming.id = job.id;
    Json::Value entry = OfArray(coming);
    for (const auto& device : job.disks) {
        // The blank space has no members, so OfArray leaves an empty list, and the job's devices
        // are added by bare name.
        entry["disks"].append(device.substr(device.rfind('/') + 1));
    }
    return entry;
}

} // namespace sim
