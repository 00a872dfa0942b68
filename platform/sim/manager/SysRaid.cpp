#include "kova/manager/SysRaid.h"

#include "core/Gate.h"
#include "sim/model/Machine.h"

namespace KOVA::QRT::STORAGE_MANAGER {

bool SysRaid::IsInSync()
{
    KOVA_GATE_SURE(bool);
    return sim::Read()->raid.systemSync.Running();
}

} // namespace KOVA::QRT::STORAGE_MANAGER
