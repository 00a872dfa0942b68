// A space's SSD trim as the user interface shows it.
#include "core/Gate.h"
#include "kova/manager/Space.h"
#include "sim/model/Machine.h"
#include "sim/scheduler/Task.h"

namespace KOVA::QRT::STORAGE_MANAGER {

void Space::ToJsonSsdTrim(Json::Value& out, const _space_info_* space)
{
    KOVA_GATE_SURE(void, out, space);
    const auto machine = sim::Read();
    const sim::Space* host = space != nullptr ? FindSpace(*machine, space->poolPath) : nullptr;
    if (host == nullptr) {
        return;
    }
    out["support"] = std::all_of(host->members.begin(), host->members.end(), [&](const auto& member) {
        const sim::Disk* disk = Find(machine->disks, &sim::Disk::name, member.disk);
        return disk == nullptr || disk->IsSsd();
    });
    const auto trim = machine->trimTasks.find(host->path);
    out["enable"] = trim != machine->trimTasks.end();
    sim::TaskRecord task;
    if (trim != machine->trimTasks.end() && KOVASchedTaskLoad(trim->second, &task) >= 0) {
        KOVASchedTaskConvertToJson_Schedule(&task, out);
    }
}

} // namespace KOVA::QRT::STORAGE_MANAGER
