// The scheduled tasks that test a disk.
#include "core/Gate.h"
#include "kova/manager/Disk.h"
#include "sim/disk/Drives.h"
#include "sim/scheduler/Task.h"

using namespace platform;

namespace {

// A task may hold several commands, and the tool and the disk must stand in the same one: "a sda;
// b sdb" does not make b a test of sda. Whole words are compared, so "sdaa" is no match for "sda".
bool Tests(const sim::ScheduledTask& task, const char* tool, const sim::Disk& disk)
{
    const Texts commands = Split(task.command, ';');
    return std::any_of(commands.begin(), commands.end(), [&](const std::string& command) {
        const Texts words = Split(command, ' ');
        return sim::Contains(words, tool) &&
               (sim::Contains(words, "--disk=all") || sim::Contains(words, disk.name) ||
                sim::Contains(words, disk.Device()));
    });
}

} // namespace

namespace KOVA::QRT::STORAGE_MANAGER {

bool Disk::onlyListable(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(bool, task);
    return KOVASchedTaskIsListable(task);
}

// Returns true when at least one task is listed. Otherwise the caller's JSON is left as it was,
// without even an empty "schedule_list".
bool Disk::DiskScheduledGet(const char* device, const char* test, Json::Value& out)
{
    KOVA_GATE(false, device, test, out);
    const auto machine = sim::Read();
    const sim::Disk* disk = FindDrive(*machine, OrEmpty(device));
    const bool advanced = OrEmpty(test) == "adv";
    // The advanced test needs a drive that has one. Any other name is taken for the S.M.A.R.T.
    // test, which NVMe drives do not get.
    if (disk == nullptr || (advanced ? DriveOf(*disk).advTest == ADV_TEST_NONE : disk->kind == "nvme")) {
        return false;
    }
    bool scheduled = false;
    for (const sim::ScheduledTask& task : machine->scheduler.tasks) {
        sim::TaskRecord record{task};
        // The trigger time is asked for last, and only for enabled tasks that concern this disk. A
        // task for which it cannot be worked out is left out.
        if (task.enabled && Tests(task, advanced ? ADV_TEST_TOOL : SMART_TEST_TOOL, *disk) &&
            KOVASchedNextTriggerTime(&record) == 0) {
            Json::Value& entry = out["schedule_list"].append(Json::objectValue);
            entry["id"] = task.id;
            entry["task_name"] = task.name;
            entry["next_trigger_time"] = record.nextTrigger;
            scheduled = true;
        }
    }
    return scheduled;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
