// The operations on LUNs.
#include "core/Gate.h"
#include "kova/manager/iSCSIUtil.h"
#include "sim/Spaces.h"

using namespace platform;

namespace KOVA::QRT::STORAGE_MANAGER {

void iSCSIUtil::SetEnableLog(bool enable)
{
    KOVA_GATE_SURE(void, enable);
    logEnabled_ = enable;
}

_tag_iscsi_lun_ iSCSIUtil::GetLun(int lid) const
{
    KOVA_GATE(_tag_iscsi_lun_{}, lid);
    const auto machine = sim::Read();
    _tag_iscsi_lun_ record{};
    if (const sim::Lun* lun = Find(machine->iscsi.luns, &sim::Lun::lid, lid)) {
        const sim::Space* space = lun->IsBlock() ? FindSpace(*machine, lun->name) : nullptr;
        record.lid = lid;
        record.type = lun->IsBlock() ? ISCSI_LUN_TYPE_BLOCK : ISCSI_LUN_TYPE_FILE;
        CopyOut(space != nullptr ? space->path : lun->location, record.spacePath, sizeof record.spacePath);
        CopyOut(lun->name, record.name, sizeof record.name);
        CopyOut(lun->uuid, record.uuid, sizeof record.uuid);
    }
    return record;
}

bool iSCSIUtil::RemoveLun(int lid) const
{
    KOVA_GATE(false, lid);
    return sim::Change([&](sim::Machine& machine) {
        const sim::Lun* lun = Find(machine.iscsi.luns, &sim::Lun::lid, lid);
        if (lun == nullptr || Find(machine.caches, &sim::Cache::target, lun->name) != nullptr) {
            return false;
        }
        Undeploy(machine, lun->name);
        return std::erase_if(machine.iscsi.luns, [&](const sim::Lun& other) { return other.lid == lid; }) > 0;
    });
}

} // namespace KOVA::QRT::STORAGE_MANAGER
