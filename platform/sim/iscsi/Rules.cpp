/*
 * Creates, finds, maps and erases the machine's LUNs and targets. A helper either finishes its
 * step or throws a Refusal, while Apply and Try hand a whole change to Change and differ in how
 * the caller learns of a refusal. Adding a LUN or target claims an id, appends a record and
 * returns a reference for the caller to fill in. The mapping is stored in the LUN as a list of
 * target ids, so removing a target has to visit the LUNs as well.
 */
#include "sim/iscsi/Rules.h"

#include "core/Process.h"
#include "core/Text.h"
#include "sim/Jobs.h"
#include "sim/Spaces.h"
#include "sim/Volumes.h"

using namespace platform;

namespace sim {
namespace {

/// The lowest id that is free and that no living process was given. The task manager forgets what it still
/// held about an earlier owner.
int ClaimId(Machine& machine, const char* kind, const std::function<bool(int)>& inUse)
{
    // The test for use comes before Claim, so an id in use is never claimed. With 1 and 2 in use
    // and Claim refusing "tid-3", the loop goes on to "tid-4". ISCSI_MAX_ID itself can still be
    // given out.
    for (int id = 1; id <= ISCSI_MAX_ID; ++id) {
        if (!inUse(id) && Claim(std::string(kind) + '-' + std::to_string(id))) {
            // The tasks hold the id as a property whose key is `kind` itself, so the same word has
            // to be used there as in the claim.
            std::erase_if(machine.iscsi.tasks,
                          [&](const SystemTask& task) { return Member(task.properties, kind) == id; });
            return id;
        }
    }
    throw Refusal(ISCSI_ERR_TOO_MANY);
}

bool IsBeingDeleted(const Machine& machine, const Space& volume)
{
    const auto jobs = LiveJobs(machine);
    // JobOn is given a list of one, so it answers for this job alone: another job on the same
    // space cannot hide a deletion. The host is asked about too, because deleting a pool takes its
    // volumes along.
    return std::any_of(jobs.begin(), jobs.end(), [&](const Job* job) {
        return (job->task == BUILD_TASK_DELETE || job->task == BUILD_TASK_DELETE_VOLUME_ONLY) &&
               (JobOn({job}, volume) != nullptr || JobOn({job}, HostOf(machine, volume)) != nullptr);
    });
}

} // namespace

void Apply(const std::function<void(Machine&)>& change)
{
    // A change reports failure by throwing, so it counts as done whenever it returns. A false from
    // Change must then have another cause, and becomes ISCSI_ERR_UNKNOWN.
    const auto always = [&](Machine& machine) {
        change(machine);
        return true;
    };
    RefuseUnless(Change(always), ISCSI_ERR_UNKNOWN);
}

int Try(const std::function<void(Machine&)>& change)
{
    // Only a Refusal becomes a code. Other exceptions pass through to the caller.
    try {
        Apply(change);
        return ISCSI_OK;
    } catch (const Refusal& refusal) {
        return refusal.code;
    }
}

Lun& LunOf(Machine& machine, const _tag_iscsi_lun_* record)
{
    // Found checks the pointer before anything reads the record. The uuid then tells the LUN from
    // a later one, since AddLun draws a random uuid for each.
    Lun& lun = LunOf(machine, Found(record, ISCSI_ERR_NO_SUCH_LUN).lid);
    RefuseUnless(lun.uuid == record->uuid, ISCSI_ERR_NO_SUCH_LUN);
    return lun;
}

Target& TargetOf(Machine& machine, const _tag_iscsi_target_* record)
{
    // The IQN does here what the uuid does for a LUN. A target whose IQN was changed after the
    // record was taken is therefore refused as well.
    Target& target = TargetOf(machine, Found(record, ISCSI_ERR_NO_SUCH_TARGET).tid);
    RefuseUnless(target.iqn == record->iqn, ISCSI_ERR_NO_SUCH_TARGET);
    return target;
}

_tag_iscsi_target_ RecordOf(const Target& target)
{
    _tag_iscsi_target_ record{target.tid};
    CopyOut(target.iqn, record.iqn, sizeof record.iqn);
    return record;
}

_tag_iscsi_lun_ RecordOf(const Machine& machine, const Lun& lun)
{
    // A block LUN's path is that of the space bearing its name; while there is no such space, the
    // LUN's own location is used, as for a file LUN.
    const Space* space = lun.IsBlock() ? FindSpace(machine, lun.name) : nullptr;
    _tag_iscsi_lun_ record{lun.lid, lun.IsBlock() ? ISCSI_LUN_TYPE_BLOCK : ISCSI_LUN_TYPE_FILE};
    CopyOut(space != nullptr ? space->path : lun.location, record.spacePath, sizeof record.spacePath);
    CopyOut(lun.name, record.name, sizeof record.name);
    CopyOut(lun.uuid, record.uuid, sizeof record.uuid);
    return record;
}

void RefuseIfBusy(const Machine& machine, const Lun& lun)
{
    const auto jobs = LiveJobs(machine);
    const Space* space = FindSpace(machine, lun.name);
    // Without a space, jobs are looked up by the LUN's name, which also covers a block LUN whose
    // space is still to be made.
    RefuseUnless((space != nullptr ? JobOn(jobs, *space) : JobAt(jobs, lun.name)) == nullptr, ISCSI_ERR_BUSY);
}

Lun& IdleFileLun(Machine& machine, int lid)
{
    // Kind is checked before jobs, so a block LUN gets ISCSI_ERR_NOT_A_FILE_LUN even while it is
    // busy.
    Lun& lun = LunOf(machine, lid);
    RefuseUnless(!lun.IsBlock(), ISCSI_ERR_NOT_A_FILE_LUN);
    RefuseIfBusy(machine, lun);
    return lun;
}

void ClaimLunName(const Machine& machine, const std::string& name)
{
    // Claim stands last because && stops at the first failure: a name that is taken or malformed
    // is not claimed. A malformed name gets the same error code as a taken one.
    RefuseUnless(Find(machine.iscsi.luns, &Lun::name, name) == nullptr &&
                     FindSpace(machine, name) == nullptr && IsName(name, "-_.") && Claim("lun-" + name),
                 ISCSI_ERR_NAME_TAKEN);
}

Lun& AddLun(Machine& machine, const std::string& name)
{
    ClaimLunName(machine, name);
    // A removal that waits for the lock goes by the id, which must not become another LUN's meanwhile.
    const int lid = ClaimId(machine, "lid", [&](int id) {
        // Job ids are text, hence the conversion: while a job with id "7" exists, LUN id 7 is
        // passed over.
        return Find(machine.iscsi.luns, &Lun::lid, id) != nullptr ||
               Find(machine.jobs, &Job::id, std::to_string(id)) != nullptr;
    });
    // The reference points into the list itself, so adding or erasing another LUN can invalidate
    // it.
    return machine.iscsi.luns.emplace_back(Lun{lid, name, RandomUuid()});
}

void PlaceFileLun(Machine& machine, Lun& lun, const std::string& location, uint64_t size,
                  const std::optional<std::string>& uuid)
{
    const Space& volume = Found(Find(machine.spaces, &Space::reference, location), ISCSI_ERR_NO_SUCH_VOLUME);
    // A volume made at the path since the caller looked is not the one that it named.
    RefuseUnless(!uuid || *uuid == volume.uuid, ISCSI_ERR_NO_SUCH_VOLUME);
    // From the moment a deletion of the volume or of its pool is under way, the volume counts as gone: a LUN
    // put there would go with it after its making was answered.
    RefuseUnless(IsMounted(volume) && HealthOf(HostOf(machine, volume)) != RAID_STATUS_CRASHED &&
                     !IsBeingDeleted(machine, volume),
                 ISCSI_ERR_NO_SUCH_VOLUME);
    lun.location = location;
    // Zeroed before the room is measured, so that a LUN already on this volume does not count
    // against itself. On a volume of 100 with 90 used, 40 of them by this LUN, a new size of 50
    // still fits.
    lun.size = 0;
    RefuseUnless(size <= volume.fs->size - FileSystemUsedOf(machine, volume), ISCSI_ERR_NO_ROOM);
    lun.size = size;
}

void EraseLun(Machine& machine, const Lun& lun)
{
    RefuseUnless(Find(machine.caches, &Cache::target, lun.name) == nullptr, ISCSI_ERR_BUSY);
    // The index comes from the address, so `lun` must be an element of this very list; a copy
    // would give a meaningless position.
    machine.iscsi.luns.erase(machine.iscsi.luns.begin() + (&lun - machine.iscsi.luns.data()));
}

void DeleteLun(Machine& machine, const Lun& lun)
{
    // The space goes first because its name is read from the LUN, which EraseLun destroys. If
    // EraseLun then refuses, the exception abandons the whole change.
    Undeploy(machine, lun.name);
    EraseLun(machine, lun);
}

void MapLun(const Machine& machine, Lun& lun, const std::vector<int>& targets)
{
    for (const int tid : targets) {
        // TargetOf is called for its check: an unknown id throws. Ids already mapped are skipped,
        // so {1} with a request for {1, 2, 2} becomes {1, 2}. Nothing is unmapped here.
        if (!Contains(lun.targets, TargetOf(machine, tid).tid)) {
            lun.targets.push_back(tid);
        }
    }
}

Target& AddTarget(Machine& machine)
{
    auto& targets = machine.iscsi.targets;
    const int tid =
        ClaimId(machine, "tid", [&](int id) { return Find(targets, &Target::tid, id) != nullptr; });
    // The random part sets the name apart from that of an earlier target with the same id.
    const std::string name = "target-" + std::to_string(tid) + '.' + RandomHex(8);
    return targets.emplace_back(Target{tid, name, "iqn.2026-01.local.kova:" + name});
}

void EraseTarget(Machine& machine, int tid)
{
    // Called only for its exception; without it, an unknown id would pass silently.
    TargetOf(machine, tid);
    std::erase_if(machine.iscsi.targets, [&](const Target& target) { return target.tid == tid; });
    // An id left behind in a LUN would map that LUN to whichever target is given the id later.
    for (Lun& lun : machine.iscsi.luns) {
        std::erase(lun.targets, tid);
    }
}

} // namespace sim
