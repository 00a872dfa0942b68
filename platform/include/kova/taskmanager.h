// The task manager: records of background work that every process of the machine can see.
#pragma once

#include <json/value.h>
#include <list>
#include <string>
#include <vector>

namespace PXM {

class Task {
public:
    explicit Task(std::string id) : id_(std::move(id)) {}

    /// False when the record is gone.
    bool setProperty(const char* name, const Json::Value& value);
    /// The fallback unless the record has an integer of that name.
    int getIntProperty(const char* name, int fallback) const;
    /// Ends the task. With `remove` its record goes too; otherwise it gets the property "finished".
    bool finish(bool remove);

private:
    std::string id_;
};

/// The tasks of one user. Those of the storage services belong to "@system".
class TaskMgr {
public:
    explicit TaskMgr(std::string user) : user_(std::move(user)) {}

    /// Oldest first.
    std::vector<std::string> getAllTaskId() const;
    /// Null when there is no such task. The object lives as long as the manager.
    Task* getTask(const std::string& id);

private:
    std::string user_;
    std::list<Task> tasks_;
};

} // namespace PXM
