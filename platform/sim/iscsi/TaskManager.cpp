// The task manager. Only the iSCSI service records tasks here, so all of them are the system's.
#include "kova/taskmanager.h"

#include "core/Gate.h"
#include "sim/model/Machine.h"

using namespace sim;

namespace PXM {

bool Task::setProperty(const char* name, const Json::Value& value)
{
    KOVA_GATE(false, name, value);
    return Change([&](Machine& machine) {
        // Looked up by id on each call, since the record may have been removed after this object
        // was made. A missing one is not created anew.
        SystemTask* task = Find(machine.iscsi.tasks, &SystemTask::id, id_);
        if (task != nullptr) {
            task->properties[platform::OrEmpty(name)] = value;
        }
        return task != nullptr;
    });
}

int Task::getIntProperty(const char* name, int fallback) const
{
    KOVA_GATE(fallback, name, fallback);
    const auto machine = Read();
    const SystemTask* task = Find(machine->iscsi.tasks, &SystemTask::id, id_);
    const Json::Value value =
        task != nullptr ? platform::Member(task->properties, platform::OrEmpty(name)) : Json::Value();
    // A missing task and a value of another type both give the fallback: a stored 3 is returned,
    // the text "3" is not.
    return value.isInt() ? value.asInt() : fallback;
}

bool Task::finish(bool remove)
{
    KOVA_GATE(false, remove);
    const auto erase = [&](Machine& machine) {
        // Removing erases the record, so its properties go too. Otherwise the record stays
        // readable, marked as "finished".
        return std::erase_if(machine.iscsi.tasks, [&](const SystemTask& task) { return task.id == id_; }) > 0;
    };
    return remove ? Change(erase) : setProperty("finished", true);
}

std::vector<std::string> TaskMgr::getAllTaskId() const
{
    std::vector<std::string> ids;
    KOVA_GATE(ids);
    const auto machine = Read();
    // Other users get an empty list, and through it getTask gives them null.
    if (user_ == "@system") {
        for (const SystemTask& task : machine->iscsi.tasks) {
            ids.push_back(task.id);
        }
    }
    return ids;
}

Task* TaskMgr::getTask(const std::string& id)
{
    KOVA_GATE(nullptr, id);
    // The Task is kept in tasks_, so the caller does not own the pointer. Each successful call
    // adds another object, even for the same id.
    return Contains(getAllTaskId(), id) ? &tasks_.emplace_back(id) : nullptr;
}

} // namespace PXM
