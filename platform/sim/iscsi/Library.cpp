// The iSCSI library's C functions.
#include "kova/iscsi.h"

#include "core/Gate.h"
#include "sim/Jobs.h"
#include "sim/Volumes.h"
#include "sim/iscsi/Rules.h"

#include <utility>

using namespace platform;
using namespace sim;

// Deletes the records that GetLunConf and GetTargetConf allocate, but not the config itself, which
// stays the caller's. Each pointer is set to null as its record goes, so a second call on the same
// config deletes nothing.
void KOVAiSCSIConfFree(_tag_iscsi_config_* config)
{
    KOVA_GATE_SURE(void, config);
    if (config != nullptr) {
        delete std::exchange(config->luns, nullptr);
        delete std::exchange(config->targets, nullptr);
    }
}

int KOVAiSCSILunIsNameExist(const char* name, bool* exists)
{
    KOVA_GATE(ISCSI_ERR_UNKNOWN, name, exists);
    if (exists == nullptr) {
        return ISCSI_ERR_UNKNOWN;
    }
    *exists = Find(Read()->iscsi.luns, &Lun::name, OrEmpty(name)) != nullptr;
    return ISCSI_OK;
}

// Puts a LUN into service as the last step of its creation. A file LUN needs only to exist; a
// block LUN must also have a space that refers to it.
int KOVAiSCSILunUpdate(const _tag_iscsi_lun_* lun)
{
    KOVA_GATE(ISCSI_ERR_UNKNOWN, lun);
    return Try([&](Machine& machine) {
        Lun& updated = LunOf(machine, lun);
        // A block LUN whose space a cancel has taken away has nothing to serve.
        const Space* space = updated.IsBlock() ? FindSpace(machine, updated.name) : nullptr;
        RefuseUnless(!updated.IsBlock() || (space != nullptr && space->reference == updated.name),
                     ISCSI_ERR_NO_SUCH_VOLUME);
        updated.ready = true;
    });
}

int KOVAiSCSILunDelete(const _tag_iscsi_lun_* lun)
{
    KOVA_GATE(ISCSI_ERR_UNKNOWN, lun);
    return Try([&](Machine& machine) { DeleteLun(machine, LunOf(machine, lun)); });
}

int KOVAiSCSILunConfRemove(const _tag_iscsi_lun_* lun)
{
    KOVA_GATE(ISCSI_ERR_UNKNOWN, lun);
    return Try([&](Machine& machine) { EraseLun(machine, LunOf(machine, lun)); });
}

// Returns -1 for a null argument, 0 when there is no creation to report and 1 when progress has
// been filled in. The output is left untouched in the first two cases.
int KOVAiSCSILunProgressGet(const _tag_iscsi_lun_* lun, _tag_iscsi_lun_progress_* progress)
{
    KOVA_GATE(-1, lun, progress);
    if (lun == nullptr || progress == nullptr) {
        return -1;
    }
    const auto machine = Read();
    // Only the LUN that the record was read from: a LUN that has been given its name since is another's.
    const Lun* named = Find(machine->iscsi.luns, &Lun::name, std::string(lun->name));
    if (named == nullptr || named->lid != lun->lid || named->uuid != lun->uuid) {
        return 0;
    }
    const Job* job = JobAt(LiveJobs(*machine), lun->name);
    // Only a creation is reported. A LUN that is busy with another kind of job, such as a
    // deletion, answers 0.
    if (job == nullptr || !job->IsCreation()) {
        return 0;
    }
    *progress = {job->pid, job->step};
    return 1;
}

int KOVAiSCSITargetEnable(const _tag_iscsi_target_* target)
{
    KOVA_GATE(ISCSI_ERR_UNKNOWN, target);
    return Try([&](Machine& machine) { TargetOf(machine, target).enabled = true; });
}

int KOVAiSCSITargetRemove(const _tag_iscsi_target_* target)
{
    KOVA_GATE(ISCSI_ERR_UNKNOWN, target);
    // The record is first resolved to the target as it is now, so one that no longer exists is
    // refused before anything is erased.
    return Try([&](Machine& machine) { EraseTarget(machine, TargetOf(machine, target).tid); });
}

const char* KOVAiSCSIStrError(int code)
{
    KOVA_GATE_SURE(const char*, code);
    // Built once, on the first call. The texts are string literals, so the returned pointers stay
    // valid and must not be freed.
    static const std::map<int, const char*> kTexts = {
        {ISCSI_OK, "Success"},
        {ISCSI_ERR_NO_SUCH_VOLUME, "No such volume"},
        {ISCSI_ERR_NO_SUCH_LUN, "No such LUN"},
        {ISCSI_ERR_NO_SUCH_TARGET, "No such target"},
        {ISCSI_ERR_NO_SUCH_SNAPSHOT, "No such snapshot"},
        {ISCSI_ERR_NAME_TAKEN, "The name is already in use"},
        {ISCSI_ERR_NO_ROOM, "Not enough space"},
        {ISCSI_ERR_TOO_MANY, "The maximum number has been reached"},
        {ISCSI_ERR_BUSY, "The LUN is in use"},
        {ISCSI_ERR_LOCKED, "The snapshot is locked"},
        {ISCSI_ERR_NOT_A_FILE_LUN, "Only a file LUN can do that"},
        {ISCSI_ERR_INFEASIBLE_HARD, "Another service stands in the way"},
        {ISCSI_ERR_INFEASIBLE_SOFT, "Another service would be affected"},
    };
    // Codes outside the table, ISCSI_ERR_UNKNOWN among them, share one text, so the result is
    // never null.
    const auto text = kTexts.find(code);
    return text != kTexts.end() ? text->second : "Unknown error";
}

// The journal can be moved only to a volume that exists and is mounted. A null path is looked up
// as an empty one.
int KOVAiSCSIEpJournalRootPathChange(const char* volumePath)
{
    KOVA_GATE(-1, volumePath);
    const auto move = [&](Machine& machine) {
        const Space* volume = FindSpace(machine, OrEmpty(volumePath));
        machine.iscsi.journalVolume = OrEmpty(volumePath);
        return volume != nullptr && IsMounted(*volume);
    };
    return Change(move) ? ISCSI_OK : ISCSI_ERR_NO_SUCH_VOLUME;
}
