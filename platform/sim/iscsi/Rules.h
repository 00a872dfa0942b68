// The rules by which LUNs and targets are made and removed. What cannot be done throws, so a change that is
// refused halfway is never saved.
#pragma once

#include "kova/iscsi.h"
#include "sim/model/Machine.h"

#include <optional>
#include <stdexcept>

namespace sim {

/// What the machine's state does not allow, as opposed to a parameter that cannot be read.
class Refusal : public std::runtime_error {
public:
    explicit Refusal(ISCSI_ERROR error) : runtime_error(KOVAiSCSIStrError(error)), code(error) {}

    ISCSI_ERROR code;
};

inline void RefuseUnless(bool allowed, ISCSI_ERROR error)
{
    if (!allowed) {
        throw Refusal(error);
    }
}

/// As Change, for a call that fails by throwing.
void Apply(const std::function<void(Machine&)>& change);
/// The same for one that returns the code of a refusal.
int Try(const std::function<void(Machine&)>& change);

template <typename T>
T& Found(T* item, ISCSI_ERROR otherwise)
{
    if (item == nullptr) {
        throw Refusal(otherwise);
    }
    return *item;
}

template <typename M>
auto& LunOf(M& machine, int lid)
{
    return Found(Find(machine.iscsi.luns, &Lun::lid, lid), ISCSI_ERR_NO_SUCH_LUN);
}

template <typename M>
auto& TargetOf(M& machine, int tid)
{
    return Found(Find(machine.iscsi.targets, &Target::tid, tid), ISCSI_ERR_NO_SUCH_TARGET);
}

/// The very LUN that the record was read from, not a later one with its id.
Lun& LunOf(Machine& machine, const _tag_iscsi_lun_* record);
_tag_iscsi_lun_ RecordOf(const Machine& machine, const Lun& lun);
/// The same for a target.
Target& TargetOf(Machine& machine, const _tag_iscsi_target_* record);
_tag_iscsi_target_ RecordOf(const Target& target);
/// A file LUN that no job is working on.
Lun& IdleFileLun(Machine& machine, int lid);
void RefuseIfBusy(const Machine& machine, const Lun& lun);

/// Takes a name that no LUN or space has, and that no creation which is still winding up had.
void ClaimLunName(const Machine& machine, const std::string& name);
/// A block LUN without a space, until the caller says otherwise.
Lun& AddLun(Machine& machine, const std::string& name);
/// Puts a file LUN of that size on the volume, where it may be already; with `uuid`, only while the volume's
/// space is still the one of that uuid.
void PlaceFileLun(Machine& machine, Lun& lun, const std::string& location, uint64_t size,
                  const std::optional<std::string>& uuid = std::nullopt);
/// Erases the configuration alone. Refuses a LUN that an SSD cache serves.
void EraseLun(Machine& machine, const Lun& lun);
/// The same, and gives up a block LUN's space.
void DeleteLun(Machine& machine, const Lun& lun);
void MapLun(const Machine& machine, Lun& lun, const std::vector<int>& targets);

/// A target with a free id, and a name and an IQN that no other has.
Target& AddTarget(Machine& machine);
void EraseTarget(Machine& machine, int tid);

} // namespace sim
