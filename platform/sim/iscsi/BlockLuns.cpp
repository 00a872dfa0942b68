// The steps by which a block LUN's configuration follows its space.
#include "core/Error.h"
#include "core/Gate.h"
#include "kova/manager/iSCSI.h"
#include "sim/Jobs.h"
#include "sim/Spaces.h"
#include "sim/iscsi/Input.h"
#include "sim/iscsi/Rules.h"

using namespace platform;
using sim::Found;
using sim::Lun;
using sim::Machine;

// Gives the caller the path of a space and binds the space to the request's reference, then spends
// the time of the deploy step. Any failure on the way ends in the same error code.
int KOVASpaceUnusedRAIDDeploy(const _space_deploy_request_* request, char* path, int size)
{
    KOVA_GATE(-1, request, path, size);
    constexpr int kDeployTime = 3;
    const auto deploy = [&](Machine& machine) {
        sim::Space* space = FindSpace(machine, OrEmpty(request->spacePath));
        // The order matters: an unknown space, a cancelled job or a path that can't be copied out
        // stops the step before Deploy changes the space.
        return space != nullptr && !IsCancelled(machine) && CopyOut(space->path, path, size) &&
               Deploy(machine, *space, request->referenceType, OrEmpty(request->reference));
    };
    // The null check has to come first, since the change reads through the request. The timed work
    // starts only after the change has succeeded.
    const bool deployed =
        request != nullptr && size > 0 && sim::Change(deploy) && sim::Work(BUILD_STEP_DEPLOY, kDeployTime);
    return deployed ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

// Turns the result code into a yes or no, so callers of the methods below don't learn which error
// refused the change.
bool Succeeds(const std::function<void(Machine&)>& change)
{
    return sim::Try(change) == ISCSI_OK;
}

Lun& LunNamed(Machine& machine, const std::string& name)
{
    return Found(Find(machine.iscsi.luns, &Lun::name, name), ISCSI_ERR_NO_SUCH_LUN);
}

} // namespace

// An unknown name isn't a failure: the result is true and the LUN pointer is null, so callers must
// test the pointer. A record that is found is allocated here and belongs to the caller, who can
// release it with KOVAiSCSIConfFree. Pointers already in config are overwritten, so it must not
// own records on entry.
bool iSCSI::GetLunConf(const std::string& name, _tag_iscsi_config_& config) const
{
    KOVA_GATE(false, name, config);
    const auto machine = sim::Read();
    const Lun* lun = Find(machine->iscsi.luns, &Lun::name, name);
    config = {lun != nullptr ? new _tag_iscsi_lun_(RecordOf(*machine, *lun)) : nullptr, nullptr};
    return true;
}

// Follows the same rules as GetLunConf, with the target pointer filled and the LUN pointer null.
bool iSCSI::GetTargetConf(int tid, _tag_iscsi_config_& config) const
{
    KOVA_GATE(false, tid, config);
    const auto machine = sim::Read();
    const sim::Target* target = Find(machine->iscsi.targets, &sim::Target::tid, tid);
    config = {nullptr, target != nullptr ? new _tag_iscsi_target_(RecordOf(*target)) : nullptr};
    return true;
}

// Reads the parameters without changing the machine. Input's exceptions for unreadable members
// become false here, as does a tid that no target has.
bool iSCSI::CreateBlockLunInputValidate(const Json::Value& params, CREATE_ISCSILUN_BLK_INPUT& input) const
{
    KOVA_GATE(false, params, input);
    const sim::Input given(params);
    try {
        input = {given.Object("iscsi_lun").LunName("name"),
                 {0, given.Flag("create_target"), given.Ids("mapped_targets")}};
    } catch (const std::invalid_argument&) {
        return false;
    }
    const auto machine = sim::Read();
    for (const int tid : input.mapping.targets) {
        const sim::Target* target = Find(machine->iscsi.targets, &sim::Target::tid, tid);
        if (target == nullptr) {
            return false;
        }
        // Keeps the iqns in the order of the tids, because AddLunToTarget compares the two lists
        // index by index.
        input.mapping.iqns.push_back(target->iqn);
    }
    return true;
}

bool iSCSI::CreateBlockLunConf(const std::string& name, _tag_iscsi_lun_& lun) const
{
    KOVA_GATE(false, name, lun);
    return Succeeds([&](Machine& machine) {
        Lun& added = AddLun(machine, name);
        // The LUN stays out of service until KOVAiSCSILunUpdate finds its space bound to it and
        // marks it ready.
        added.ready = false;
        lun = RecordOf(machine, added);
    });
}

// Brings the LUN's size and the caller's record into line with the space. It can run before or
// after the space is deployed to the LUN.
bool iSCSI::UpdateBlockLunConf(const std::string& spacePath, _tag_iscsi_lun_& lun) const
{
    KOVA_GATE(false, spacePath, lun);
    return Succeeds([&](Machine& machine) {
        const sim::Space& space = Found(FindSpace(machine, spacePath), ISCSI_ERR_NO_ROOM);
        // Accepts a space that is unused or already refers to this LUN; one that serves anything
        // else is refused, so two users can't end up on the same space.
        sim::RefuseUnless(space.kind == SPACE_REF_UNUSED || space.reference == lun.name, ISCSI_ERR_NO_ROOM);
        LunOf(machine, &lun).size = space.size;
        CopyOut(space.path, lun.spacePath, sizeof lun.spacePath);
    });
}

namespace {

// Takes away whichever is left of the space's deployment and the LUN's entry. Either may be
// missing, so a repeated removal still succeeds.
void RemoveConfiguration(Machine& machine, const std::string& name)
{
    if (const sim::Space* space = FindSpace(machine, name);
        space != nullptr && space->kind == SPACE_REF_ISCSI_LUN && !space->IsChild()) {
        Undeploy(machine, name);
    }
    // A cancel may have been here first, and the job has deployed the space since.
    if (const Lun* lun = Find(machine.iscsi.luns, &Lun::name, name); lun != nullptr && lun->IsBlock()) {
        EraseLun(machine, *lun);
    }
}

/// Whether the LUN of the record's name is the one that the record was read from.
bool IsTheLun(const Machine& machine, const _tag_iscsi_lun_& record)
{
    // The name alone isn't enough, because a new LUN may have taken it; the lid and uuid tell the
    // two apart.
    const Lun* lun = Find(machine.iscsi.luns, &Lun::name, std::string(record.name));
    return lun != nullptr && lun->lid == record.lid && lun->uuid == record.uuid;
}

} // namespace

bool iSCSI::RemoveBlockLunConf(const std::string& name) const
{
    KOVA_GATE(false, name);
    return Succeeds([&](Machine& machine) { RemoveConfiguration(machine, name); });
}

// A record that no longer matches its LUN changes nothing and still counts as success, whereas
// RemoveLun refuses such a record.
bool iSCSI::RemoveBlockLunConf(const _tag_iscsi_lun_& lun) const
{
    KOVA_GATE(false, lun);
    return Succeeds([&](Machine& machine) {
        if (IsTheLun(machine, lun)) {
            RemoveConfiguration(machine, lun.name);
        }
    });
}

// Finds the LUN through the space's reference and gives it the whole size of the space, so the
// space has to be expanded first.
bool iSCSI::ExpandLunBlockUnallocated(const std::string& path) const
{
    KOVA_GATE(false, path);
    return Succeeds([&](Machine& machine) {
        const sim::Space& space = Found(FindSpace(machine, path), ISCSI_ERR_NO_SUCH_LUN);
        LunNamed(machine, space.reference).size = space.size;
    });
}

bool iSCSI::RemoveLun(const std::string& name) const
{
    KOVA_GATE(false, name);
    return Succeeds([&](Machine& machine) { DeleteLun(machine, LunNamed(machine, name)); });
}

// Checks the record's identity in the same change that deletes, so a LUN that has since taken the
// name is not deleted in its place.
bool iSCSI::RemoveLun(const _tag_iscsi_lun_& lun) const
{
    KOVA_GATE(false, lun);
    return Succeeds([&](Machine& machine) {
        sim::RefuseUnless(IsTheLun(machine, lun), ISCSI_ERR_NO_SUCH_LUN);
        DeleteLun(machine, LunNamed(machine, lun.name));
    });
}

bool iSCSI::CreateTarget(_tag_iscsi_target_& target)
{
    KOVA_GATE(false, target);
    _tag_iscsi_target_ made{};
    const bool created = Succeeds([&](Machine& machine) {
        sim::Target& added = AddTarget(machine);
        // A new target stays disabled until KOVAiSCSITargetEnable is called for it.
        added.enabled = false;
        made = RecordOf(added);
    });
    target = made;
    // Remembered for AddLunToTarget. When no target could be added, the blank record leaves 0
    // here, which stands for no new target.
    newTarget_ = made.tid;
    return created;
}

bool iSCSI::AddLunToTarget(const ADD_LUN_TO_TARGET_INPUT& input) const
{
    KOVA_GATE(false, input);
    return Succeeds([&](Machine& machine) {
        Lun& lun = LunOf(machine, input.lid);
        // Checks each target before anything is mapped. A tid whose target now has another iqn
        // refuses the whole request.
        for (size_t index = 0; index < input.targets.size(); ++index) {
            const sim::Target& target = TargetOf(machine, input.targets[index]);
            // Targets beyond the end of the iqn list aren't compared, so an empty list asks for no
            // comparison at all.
            sim::RefuseUnless(index >= input.iqns.size() || target.iqn == input.iqns[index],
                              ISCSI_ERR_NO_SUCH_TARGET);
        }
        MapLun(machine, lun, input.targets);
        // The target must have been made by CreateTarget on this same object, which is where its
        // tid is kept.
        if (input.createTarget && newTarget_ != 0) {
            MapLun(machine, lun, {newTarget_});
        }
    });
}

} // namespace KOVA::QRT::STORAGE_MANAGER
