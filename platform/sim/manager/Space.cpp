// Space's operations. Each changes the machine in steps that are whole in themselves, so a job that is
// killed between two of them leaves a state that a later request can finish or remove.
#include "core/Gate.h"
#include "core/Process.h"
#include "kova/iscsi.h"
#include "sim/Jobs.h"
#include "sim/Names.h"
#include "sim/disk/Drives.h"
#include "sim/manager/Params.h"
#include "sim/manager/Scope.h"

#include <chrono>
#include <thread>

using namespace platform;
using sim::Change;
using sim::Job;
using sim::Machine;
using sim::Work;

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

// Seconds of machine time.
constexpr int kBuildTime = 4;
constexpr int kSyncTime = 7;
constexpr int kGrowTime = 2;
constexpr int kCheckTime = 3;
constexpr int kScrubTime = 20;

using HostChange = std::function<bool(Machine&, sim::Space& host)>;

// Works on the space whose disks hold the scoped one, so calling it for a volume on a pool changes
// the pool. The host is looked up inside the change, not before, because the space may have gone
// or changed while a job was waiting.
bool ChangeHost(const Space& scope, const HostChange& change)
{
    return Change([&](Machine& machine) {
        sim::Space* host = SpaceScope::FindHost(machine, scope);
        return host != nullptr && change(machine, *host);
    });
}

bool TakeUnallocated(Machine&, sim::Space& host)
{
    // The size only ever grows: with a capacity of 120 a host of 100 becomes 120, while one of 130
    // stays at 130.
    host.size = std::max(host.size, CapacityOf(host));
    return HealthOf(host) != RAID_STATUS_CRASHED;
}

/// The new disks join at once; their room is there when the array has been reshaped.
bool Reshape(const Space& scope, const HostChange& join)
{
    // The two changes are separate steps with the waiting between them. A job that ends during the
    // wait leaves the disks joined and the size as it was, and ExpandUnalloc can still take that
    // room later, since it runs the same last step.
    return ChangeHost(scope, join) && Work(BUILD_STEP_SYNC, kSyncTime) && ChangeHost(scope, TakeUnallocated);
}

bool MayTake(_space_reference_type_ kind, const std::string& reference)
{
    // Only volume paths are claimed; a reference of another kind passes as it is.
    return kind != SPACE_REF_VOLUME || sim::ClaimVolumePath(reference);
}

/// Null when the input cannot be built.
const sim::Space* Build(Machine& machine, const CREATE_SPACE_INPUT& input, int number,
                        const std::string& reference)
{
    Texts devices = Items(input.disks);
    const sim::Layout* layout = sim::FindLayout(input.raidType, input.protectCount);
    const auto members = AsFreeMembers(machine, devices);
    // The spare count is compared before it is subtracted below, where a larger one would take the
    // size under zero.
    if (layout == nullptr || !members || input.spareCount > devices.size()) {
        return nullptr;
    }
    // The spares are the last disks of the list. With five disks and one spare, the array gets the
    // first four and the loop hands the fifth to the machine's spares.
    devices.resize(devices.size() - input.spareCount);
    for (size_t spare = devices.size(); spare < members->size(); ++spare) {
        machine.spares.disks.push_back((*members)[spare].disk);
    }
    sim::Space* space = AddArray(machine, number, *layout, devices);
    if (space == nullptr || input.size > space->size) {
        return nullptr;
    }
    // The array becomes a pool and the child is laid on it. The child is what is returned, so
    // Create reports the child's path and not the pool's.
    if (input.isPoolChild) {
        TurnIntoPool(*space);
        return AddChild(machine, space->path, input.size, input.referenceType, reference);
    }
    // A size of 0 stands for the whole array. A larger one than the array has was refused above.
    space->size = input.size != 0 ? input.size : space->size;
    space->desc = input.desc;
    if (input.referenceType != SPACE_REF_POOL) {
        return Deploy(machine, *space, input.referenceType, reference) ? space : nullptr;
    }
    // An array that is asked for as unused stays as AddArray made it, with neither a reference nor
    // the pool kind.
    if (!input.isUnusedSpace) {
        TurnIntoPool(*space);
    }
    return space;
}

/// Takes back what a creation has built so far. False once that would destroy something.
bool TakeBack(Machine& machine, const Job& job)
{
    if (const sim::Space* built = FindSpace(machine, job.path)) {
        // The space may still be unused when the job has not deployed it yet. A file system or a
        // child on it means that there is something to lose, and the cancel is refused.
        const bool isItsOwn = built->kind == job.kind || built->kind == SPACE_REF_UNUSED;
        if (!isItsOwn || built->fs || Find(machine.spaces, &sim::Space::pool, built->path) != nullptr) {
            return false;
        }
        // A job that deploys an unused space did not make the array, so only the deployment is
        // undone; the array of any other creation is removed.
        job.task == BUILD_TASK_DEPLOY_UNUSED ? Undeploy(machine, job.path) : RemoveSpace(machine, job.path);
    }
    // Only BUILD_TASK_CREATE makes its own pool below the volume; a volume created on an existing
    // pool must leave that pool alone. The lookup comes after the child's removal, so that it sees
    // the pool as it is without the child.
    const sim::Space* pool = job.task == BUILD_TASK_CREATE ? FindSpace(machine, job.host) : nullptr;
    if (pool != nullptr && pool->kind == SPACE_REF_POOL && !HoldsData(machine, *pool)) {
        RemoveSpace(machine, job.host);
    }
    return true;
}

/// Stops the creation on the path, while `allowed` holds in the same step, and takes back what it has built.
bool CancelCreation(const Space& scope, const std::string& path,
                    const std::function<bool(const Machine&)>& allowed)
{
    int waiting = 0;
    const bool cancelled = Change([&](Machine& machine) {
        if (!allowed(machine)) {
            return false;
        }
        for (Job& job : machine.jobs) {
            if (job.IsCreation() && !job.cancelled && job.path == path &&
                SpaceScope::Covers(scope, job.kind)) {
                job.cancelled = true;
                const sim::LockUser* user = Find(machine.lockUsers, &sim::LockUser::pid, job.pid);
                // Only a job that is queued for the lock is waited for. One that holds it may be
                // deep in its work, and the caller gets its answer without waiting for that one to
                // end.
                waiting = user != nullptr && !user->holds ? job.pid : 0;
                return TakeBack(machine, job);
            }
        }
        return false;
    });
    // A creation that waits for the space lock gives up at once, and its disks go with it: they count as free
    // once the cancel has answered.
    constexpr auto kPoll = std::chrono::milliseconds(2);
    constexpr int kPolls = 5000;
    // 5000 polls of 2 milliseconds make at least 10 seconds before the wait is given up. The
    // answer stays true even then, because the cancel itself has already been recorded.
    for (int poll = 0; cancelled && waiting != 0 && IsAlive(waiting) && poll < kPolls; ++poll) {
        std::this_thread::sleep_for(kPoll);
    }
    return cancelled;
}

} // namespace

bool Space::Create(const CREATE_SPACE_INPUT& input, const std::string& reference, _tag_FSTYPE fsType,
                   std::string& spacePath)
{
    KOVA_GATE(false, input, reference, fsType, spacePath);
    const int number = sim::ClaimSpaceNumber();
    const auto build = [&](Machine& machine) {
        // The cancel flag is read in the same change that builds. A cancel that came first stops
        // the build here, and one that comes later finds the space and takes it back, so neither
        // order leaves an array behind unnoticed.
        const sim::Space* space = IsCancelled(machine) ? nullptr : Build(machine, input, number, reference);
        spacePath = space != nullptr ? space->path : spacePath;
        return space != nullptr;
    };
    const int seconds = input.referenceType == SPACE_REF_VOLUME ? kBuildTime : kSyncTime;
    if (!MayTake(input.referenceType, reference) || !Change(build)) {
        return false;
    }
    sim::NoteClaimedChanges(Items(input.disks), "Space::Create");
    // The array is already in the machine and spacePath is set when this wait begins, so a false
    // from here does not mean that nothing was built.
    return Work(BUILD_STEP_BUILD_RAID, seconds);
}

bool Space::Allocate(const std::string& poolPath, uint64_t size, const std::string& reference,
                     _space_reference_type_ kind, _tag_FSTYPE fsType, std::string& spacePath)
{
    KOVA_GATE(false, poolPath, size, reference, kind, fsType, spacePath);
    const auto allocate = [&](Machine& machine) {
        const sim::Space* child = AddChild(machine, poolPath, size, kind, reference);
        // The child is added before the cancel flag is looked at, so this counts on Change keeping
        // nothing when its callback answers false.
        if (child == nullptr || IsCancelled(machine)) {
            return false;
        }
        spacePath = child->path;
        return true;
    };
    return MayTake(kind, reference) && Change(allocate) && Work(BUILD_STEP_POOL_CHILD, kGrowTime);
}

bool Space::DoBadSectorRemap(_tag_raid_type_ raidType, int diskCount, const std::string& spacePath,
                             StorageUtil& util)
{
    KOVA_GATE(false, raidType, diskCount, spacePath, util);
    // The machine is read anew after the wait: a creation that was cancelled meanwhile has had its
    // space taken back, and the missing path makes the job fail.
    return Work(BUILD_STEP_CHECK_DISKS, kCheckTime) && FindSpace(*sim::Read(), spacePath) != nullptr;
}

bool Space::Cancel()
{
    KOVA_GATE(false);
    return CancelCreation(*this, path_, [](const Machine&) { return true; });
}

bool Space::Cancel(const _tag_iscsi_lun_& lun)
{
    KOVA_GATE(false, lun);
    return CancelCreation(*this, path_, [&](const Machine& machine) {
        // The path is the LUN's name here. Comparing lid and uuid as well keeps a request for an
        // old LUN from cancelling the creation of another that has taken the name.
        const sim::Lun* named = Find(machine.iscsi.luns, &sim::Lun::name, path_);
        return named != nullptr && named->lid == lun.lid && named->uuid == lun.uuid;
    });
}

bool Space::Delete()
{
    KOVA_GATE(false);
    return Change([&](Machine& machine) {
        const sim::Space* space = SpaceScope::Find(machine, *this);
        if (space == nullptr) {
            // A pool's child goes with its LUN; for a caller that has seen it, that is the job done.
            return current_ != nullptr;
        }
        // A pool object also finds an array of another kind at its path, so one with a reference,
        // such as a volume on its own disks, is refused. For a real pool, RemoveChildOnPool has to
        // run first.
        if (HoldsData(machine, *space) || (kinds_ == SPACE_REF_POOL && !space->reference.empty())) {
            return false;
        }
        RemoveSpace(machine, path_);
        return true;
    });
}

bool Space::Delete(const std::string& spacePath)
{
    KOVA_GATE(false, spacePath);
    return Space(spacePath).Delete();
}

bool Space::Expand(const EXPAND_SPACE_INPUT& input)
{
    KOVA_GATE(false, input);
    const bool expanded = Reshape(*this, [&](Machine& machine, sim::Space& host) {
        return AddDisks(machine, host, Items(input.disks));
    });
    if (expanded) {
        sim::NoteClaimedChanges(Items(input.disks), "Space::Expand");
    }
    return expanded;
}

// The order is the reverse of Expand's: the wait comes first and the disks join last, so a repair
// that stops halfway has not taken any of them.
bool Space::Repair(const REPAIR_SPACE_INPUT& input)
{
    KOVA_GATE(false, input);
    // The array stays degraded until its new members hold their data.
    const bool repaired =
        Work(BUILD_STEP_SYNC, kSyncTime) && ChangeHost(*this, [&](Machine& machine, sim::Space& host) {
            return ReplaceLostDisks(machine, host, Items(input.disks));
        });
    if (repaired) {
        sim::NoteClaimedChanges(Items(input.disks), "Space::Repair");
    }
    return repaired;
}

bool Space::Migrate(const MIGRATE_SPACE_INPUT& input)
{
    KOVA_GATE(false, input);
    const sim::Layout* layout = sim::SupportedLayout(input.deviceType);
    // A layout that is unknown or not supported fails here, before any disk has joined.
    const bool migrated = layout != nullptr && Reshape(*this, [&](Machine& machine, sim::Space& host) {
                              return ChangeLayout(machine, host, *layout, Items(input.disks));
                          });
    if (migrated) {
        sim::NoteClaimedChanges(Items(input.disks), "Space::Migrate");
    }
    return migrated;
}

bool Space::ExpandUnalloc(const EXPAND_UNALLOC_SPACE_INPUT& input)
{
    KOVA_GATE(false, input);
    return Work(BUILD_STEP_EXPAND_SPACE, kGrowTime) && ChangeHost(*this, TakeUnallocated);
}

bool Space::ExpandUnfinishedVKZ(_tag_enum_space_vkz_action_ action, const QLIBSZLIST* disks,
                                _space_build_obj_* progress)
{
    KOVA_GATE(false, action, disks, progress);
    // Any action other than finishing is answered with false at once, without work or change.
    return action == VKZ_ACTION_FINISH && Work(BUILD_STEP_SYNC, kSyncTime) &&
           ChangeHost(*this, TakeUnallocated);
}

bool Space::ExpandPoolChild(uint64_t newSize)
{
    KOVA_GATE(false, newSize);
    return Work(BUILD_STEP_POOL_CHILD, kGrowTime) && Change([&](Machine& machine) {
               sim::Space* child = SpaceScope::Find(machine, *this);
               if (child == nullptr || !child->IsChild() || newSize < child->size) {
                   return false;
               }
               const sim::Space& pool = HostOf(machine, *child);
               // Only the growth has to fit. On a pool of 100 with 60 used, a child of 20 may grow
               // to 50, which needs 30 of the 40 left, but not to 70. The new size is written
               // before the answer, which relies on Change dropping a refused edit.
               const bool fits = newSize - child->size <= pool.size - UsedOf(machine, pool);
               child->size = newSize;
               return fits && HealthOf(pool) != RAID_STATUS_CRASHED;
           });
}

bool Space::ConvertVKZToPool(const CONVERT_VKZ_TO_POOL_INPUT& input)
{
    KOVA_GATE(false, input);
    const auto convert = [&](Machine& machine, sim::Space& host) {
        // Copied before the host is edited, because the child made below needs the size,
        // reference, uuid and file system that the volume had.
        const sim::Space volume = host;
        if (host.kind != SPACE_REF_VOLUME || !LayoutOf(host).IsHybrid() ||
            (!Items(input.disks).empty() && !AddDisks(machine, host, Items(input.disks)))) {
            return false;
        }
        // The host takes all of its capacity while the child keeps the old size. A volume of 100
        // on disks with room for 150 thus becomes a pool of 150 that holds a child of 100.
        TakeUnallocated(machine, host);
        TurnIntoPool(host);
        // The volume's uuid moves to the child, so the pool needs a new one; otherwise a lookup by
        // uuid would meet two spaces.
        host.uuid = RandomUuid();
        MoveTrim(machine, volume.path, host.path);
        sim::Space* child = AddChild(machine, host.path, volume.size, volume.kind, volume.reference);
        if (child == nullptr) {
            return false;
        }
        child->desc = volume.desc;
        child->uuid = volume.uuid;
        child->fs = volume.fs;
        return true;
    };
    return Work(BUILD_STEP_SYNC, kSyncTime) && ChangeHost(*this, convert);
}

bool Space::DoDataScrubbing()
{
    KOVA_GATE(false);
    // Only starts the clock and returns, without holding the job for the 20 seconds. Scrubbing
    // needs a healthy array on which no job is at work, and a new run also clears an earlier
    // pause.
    return ChangeHost(*this, [](Machine& machine, sim::Space& host) {
        if (host.scrubbing.Running() || HealthOf(host) != RAID_STATUS_NORMAL ||
            JobOn(LiveJobs(machine), host) != nullptr) {
            return false;
        }
        host.scrubbing = sim::Timed::Lasting(kScrubTime);
        host.scrubbingPaused = false;
        return true;
    });
}

bool Space::CancelDataScrubbing(bool pause)
{
    KOVA_GATE(false, pause);
    return ChangeHost(*this, [&](Machine&, sim::Space& host) {
        // Worked out before the fields below are overwritten. A running scrub can be paused or
        // stopped and a paused one can still be stopped, but pausing a paused or idle one gives
        // false.
        const bool canStop = host.scrubbing.Running() || (host.scrubbingPaused && !pause);
        host.scrubbing = {};
        host.scrubbingPaused = pause;
        return canStop;
    });
}

bool Space::SetDataScrubbingSchedule(const char* schedule)
{
    KOVA_GATE(false, schedule);
    return ChangeHost(*this, [&](Machine&, sim::Space& host) {
        // Only whether there is a schedule is kept, not its text: whatever is not in this list
        // switches it on.
        host.scrubbingScheduled = !sim::Contains(Texts{"", "no", "none", "false", "0"}, OrEmpty(schedule));
        return true;
    });
}

const _space_info_* Space::GetCurrent()
{
    KOVA_GATE(nullptr);
    _space_info_* info = nullptr;
    // Once a record has been fetched it is returned again without a new look, even if the space
    // has changed or gone since. Delete relies on this to know that the caller had seen the space.
    if (!current_ && SpaceScope::Find(*sim::Read(), *this) != nullptr &&
        KOVASpaceInfoGet(path_.c_str(), &info) > 0) {
        // The object owns the record, so the caller must not free it. The deleter can run long
        // after this method has returned, which is why it enters the platform side by itself.
        current_.reset(info, [](_space_info_* record) {
            const gate::Side inside(gate::Side::Platform);
            KOVASpaceInfoFree(record);
        });
    }
    return current_.get();
}

bool Space::GetReferencePath(std::string& reference) const
{
    KOVA_GATE(false, reference);
    const auto machine = sim::Read();
    const sim::Space* space = SpaceScope::Find(*machine, *this);
    reference = space != nullptr ? space->reference : "";
    // False covers both a space that is not found and one that has no reference.
    return !reference.empty();
}

bool Space::GetReferencePath(_space_reference_type_ kind, std::set<std::string>& references) const
{
    KOVA_GATE(false, kind, references);
    const auto machine = sim::Read();
    if (const sim::Space* space = SpaceScope::Find(*machine, *this)) {
        for (const sim::Space* deployed : DeployedOn(*machine, *space, kind)) {
            references.insert(deployed->reference);
        }
    }
    // References are added to what the set already holds, so the answer speaks of this space alone
    // only when the caller passes an empty set.
    return !references.empty();
}

bool Space::GetMountDevPath(std::string& device) const
{
    KOVA_GATE(false, device);
    const auto machine = sim::Read();
    const sim::Space* space = SpaceScope::Find(*machine, *this);
    device = space != nullptr ? space->path : "";
    return space != nullptr;
}

bool Space::IsPoolChild() const
{
    KOVA_GATE_SURE(bool);
    const auto machine = sim::Read();
    const sim::Space* space = SpaceScope::Find(*machine, *this);
    return space != nullptr && space->IsChild();
}

bool Space::IsActing() const
{
    KOVA_GATE_SURE(bool);
    const auto machine = sim::Read();
    const auto jobs = LiveJobs(*machine);
    // Looked up by path alone, so the object's kinds and uuid play no part. Without a space, a job
    // at that path may still be creating it.
    const sim::Space* space = FindSpace(*machine, path_);
    if (space == nullptr) {
        return JobAt(jobs, path_) != nullptr;
    }
    // Scrubbing is recorded on the host, so a volume counts as acting while the pool below it is
    // scrubbed.
    return JobOn(jobs, *space) != nullptr || HostOf(*machine, *space).scrubbing.Running() ||
           (space->fs && space->fs->IsBusy());
}

bool Space::HasSpaceActioning() const
{
    KOVA_GATE_SURE(bool);
    const auto machine = sim::Read();
    const auto jobs = LiveJobs(*machine);
    // Here only the object's kinds matter, not its path. A scrub counts for the kind of the space
    // that carries it, so one on a pool is not seen by an object that covers volumes only.
    const auto isCovered = [&](const Job* job) { return SpaceScope::Covers(*this, job->kind); };
    const auto isScrubbed = [&](const sim::Space& space) {
        return SpaceScope::Covers(*this, space.kind) &&
               (space.scrubbing.Running() || (space.fs && space.fs->IsBusy()));
    };
    return std::any_of(jobs.begin(), jobs.end(), isCovered) ||
           std::any_of(machine->spaces.begin(), machine->spaces.end(), isScrubbed);
}

} // namespace KOVA::QRT::STORAGE_MANAGER
