/*
 * Holds the scheduled tasks as plain records inside the machine's state. Machine embeds the list
 * under its "scheduler" key, so tasks are loaded by Read() and written back by Change() together
 * with everything else, under the same lock.
 */
#pragma once

#include "kova/scheduler.h"
#include "sim/model/Field.h"

#include <string>
#include <vector>

namespace sim {

struct ScheduledTask : KOVASchedTask {
    // A task built with defaults carries this constant and not a number of its own.
    int id = SCHED_NEW_TASK;
    std::string name;
    bool enabled = true;
    int owner = 0;
    int hour = 0;
    int minute = 0;
    // Comma-separated day numbers; the default names all seven.
    std::string weekDays = "0,1,2,3,4,5,6";
    std::string app;
    std::string appName;
    std::string appArgs;
    std::string action;
    std::string command;
    bool listable = false;
    bool simpleEditForm = false;
    bool canEditName = false;
    bool canEditOwner = false;
    bool canRunAppSameTime = false;
    bool canRunFromUI = true;

    static constexpr auto Fields()
    {
        using T = ScheduledTask;
        // The first four members are inherited, so their pointers belong to a base class and Field
        // deduces that as its Record; they still apply to a ScheduledTask.
        return std::tuple{
            Field{"kind", &T::kind},
            Field{"start_year", &T::startYear},
            Field{"start_month", &T::startMonth},
            Field{"start_day", &T::startDay},
            Field{"id", &T::id},
            Field{"name", &T::name},
            Field{"enabled", &T::enabled},
            Field{"owner", &T::owner},
            Field{"hour", &T::hour},
            Field{"minute", &T::minute},
            Field{"week_days", &T::weekDays},
            Field{"app", &T::app},
            Field{"app_name", &T::appName},
            Field{"app_args", &T::appArgs},
            Field{"action", &T::action},
            Field{"command", &T::command},
            Field{"listable", &T::listable},
            Field{"simple_edit_form", &T::simpleEditForm},
            Field{"can_edit_name", &T::canEditName},
            Field{"can_edit_owner", &T::canEditOwner},
            Field{"can_run_app_same_time", &T::canRunAppSameTime},
            Field{"can_run_from_ui", &T::canRunFromUI},
        };
    }
};

struct Scheduler {
    std::vector<ScheduledTask> tasks;
    // Stored in its own right, so it does not depend on which tasks are still in the list.
    int lastId = 0;

    static constexpr auto Fields()
    {
        return std::tuple{Field{"tasks", &Scheduler::tasks}, Field{"last_id", &Scheduler::lastId}};
    }
};

} // namespace sim
