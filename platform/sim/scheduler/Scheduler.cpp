// Keeping, converting and running scheduled tasks. Nothing runs by the clock: a task runs when it is asked
// to.
#include "core/Error.h"
#include "core/Gate.h"
#include "core/Programs.h"
#include "sim/manager/Params.h"
#include "sim/scheduler/Task.h"

#include <ctime>

using namespace platform;
using namespace sim;

namespace {

constexpr int kDaysInWeek = 7;
constexpr size_t kLongestName = 255;

// Midnight at the start of the task's first day. std::tm counts years from 1900 and months from 0,
// so startYear 2030 and startMonth 3 become 130 and 2.
std::tm StartOf(const ScheduledTask& task)
{
    std::tm start{};
    start.tm_year = task.startYear - 1900;
    start.tm_mon = task.startMonth - 1;
    start.tm_mday = task.startDay;
    return start;
}

// strftime returns the number of characters written, which becomes the length of the string. The
// space between date and time matters: KOVASchedTaskConvertToJson_Schedule cuts there to get the
// date alone.
std::string DateText(const std::tm& time)
{
    char text[64];
    return {text, std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &time)};
}

/// Empty for a task that never runs.
std::string NextTrigger(const ScheduledTask& task)
{
    const std::time_t now = std::time(nullptr);
    std::tm first = StartOf(task);
    // The search begins on the start date only if that is still to come; otherwise it begins
    // today.
    if (task.kind != SCHED_KIND_FROM_DATE || std::mktime(&first) < now) {
        localtime_r(&now, &first);
    }
    const Texts days = Split(task.weekDays, ',');
    // Eight days are tried, not seven. If today is the task's only week day and its time has
    // passed, days 1 to 6 do not match and only day 7, the same week day next week, does.
    for (int later = 0; later <= kDaysInWeek; ++later) {
        // tm_mday may run past the end of the month: mktime turns day 33 of January into 2
        // February. With -1 for tm_isdst it works out for itself whether summer time applies on
        // that day.
        std::tm day{.tm_min = task.minute,
                    .tm_hour = task.hour,
                    .tm_mday = first.tm_mday + later,
                    .tm_mon = first.tm_mon,
                    .tm_year = first.tm_year,
                    .tm_isdst = -1};
        // mktime has to come first, since it also fills in tm_wday, which the second test reads; 0
        // is Sunday.
        if (std::mktime(&day) > now && Contains(days, std::to_string(day.tm_wday))) {
            return DateText(day);
        }
    }
    return {};
}

// A null value restores the default days. Otherwise each piece between commas must be a single
// digit from 0 to 6: "1,3,5" passes, while "7", "12" and an empty text fail. The task is changed
// even on failure, so callers should pass a copy.
bool ReadWeekDays(const Json::Value& value, ScheduledTask& task)
{
    task.weekDays = value.isNull() ? ScheduledTask().weekDays : AsText(value).value_or("");
    const Texts days = Split(task.weekDays, ',');
    const auto isDay = [](const std::string& day) {
        return day.size() == 1 && day[0] >= '0' && day[0] <= '6';
    };
    return !days.empty() && std::all_of(days.begin(), days.end(), isDay);
}

bool ReadStartDate(const Json::Value& value, ScheduledTask& task)
{
    // The cast limits the assignment to the KOVASchedTask base, which holds the kind and the start
    // date; name, command and the rest of the task stay as they are.
    static_cast<KOVASchedTask&>(task) = {};
    if (value.isNull()) {
        return true;
    }
    const std::string text = AsText(value).value_or("");
    std::tm date{};
    const char* end = strptime(text.c_str(), "%Y/%m/%d", &date);
    // Undoes the offsets of std::tm, the reverse of StartOf. It is stored before the text is known
    // to be good, which is harmless as long as the caller drops the record on failure.
    static_cast<KOVASchedTask&>(task) = {SCHED_KIND_FROM_DATE, date.tm_year + 1900, date.tm_mon + 1,
                                         date.tm_mday};
    // strptime returns null when the text does not match, and otherwise where it stopped; anything
    // left after the day is refused.
    return end != nullptr && *end == '\0';
}

} // namespace

// Makes a TaskRecord, because Of() casts every task it is given to one. The caller owns it and
// releases it with KOVASchedTaskFree.
KOVASchedTask* KOVASchedTaskAlloc()
{
    KOVA_GATE(nullptr);
    return new TaskRecord;
}

// Frees one record and does not follow its next pointer; a list from KOVASchedTaskListGet goes to
// KOVASchedTaskListFree.
void KOVASchedTaskFree(KOVASchedTask* task)
{
    KOVA_GATE_SURE(void, task);
    delete static_cast<TaskRecord*>(task);
}

int KOVASchedTaskLoad(int id, KOVASchedTask* task)
{
    KOVA_GATE(-1, id, task);
    const auto machine = Read();
    const ScheduledTask* saved = Find(machine->scheduler.tasks, &ScheduledTask::id, id);
    if (saved == nullptr && id != SCHED_NEW_TASK) {
        return Fail(QLIBC_ERR_NOT_FOUND);
    }
    // Replaces the whole record, its next pointer included, so loading into a member of a list
    // would cut the list there. SCHED_NEW_TASK gives a record with defaults.
    Of(task) = saved != nullptr ? TaskRecord{*saved, NextTrigger(*saved)} : TaskRecord();
    return 0;
}

int KOVASchedTaskSave(KOVASchedTask* task)
{
    KOVA_GATE(-1, task);
    TaskRecord& record = Of(task);
    const auto save = [&](Machine& machine) {
        Scheduler& scheduler = machine.scheduler;
        if (record.id == SCHED_NEW_TASK) {
            // Numbers already in use are skipped: with lastId 4 and a task 5 present, the new task
            // gets 6.
            do {
                record.id = ++scheduler.lastId;
            } while (Find(scheduler.tasks, &ScheduledTask::id, record.id) != nullptr);
            // Adds an entry that holds only the id, so that the search below finds it and new and
            // existing tasks are stored by the same copy.
            scheduler.tasks.emplace_back().id = record.id;
        }
        // Finds nothing if the task was removed after the caller loaded it; the save then fails
        // and does not bring it back. The copy takes the ScheduledTask part alone, so nextTrigger
        // and next are not kept.
        ScheduledTask* saved = Find(scheduler.tasks, &ScheduledTask::id, record.id);
        if (saved != nullptr) {
            *saved = record;
        }
        return saved != nullptr;
    };
    // The null test comes before Change, or the blank record from Of() would be stored as a new
    // task.
    return task != nullptr && Change(save) ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}

int KOVASchedTaskRemove(int id)
{
    KOVA_GATE(-1, id);
    const auto remove = [&](Machine& machine) {
        // A trim whose task has gone is off; it could otherwise never be switched again.
        std::erase_if(machine.trimTasks, [&](const auto& trim) { return trim.second == id; });
        return std::erase_if(machine.scheduler.tasks,
                             [&](const ScheduledTask& task) { return task.id == id; }) > 0;
    };
    return Change(remove) ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}

// Runs the task whether or not it is enabled. Output and results of its programs are dropped, and
// a command that names no simulated program is skipped, so 0 means only that the task exists.
int KOVASchedTaskRun(int id, int flags, int reserved)
{
    KOVA_GATE(-1, id, flags, reserved);
    const auto machine = Read();
    const ScheduledTask* task = Find(machine->scheduler.tasks, &ScheduledTask::id, id);
    if (task == nullptr) {
        return Fail(QLIBC_ERR_NOT_FOUND);
    }
    for (const auto& command : Split(task->command, ';')) {
        const Texts words = Split(command, ' ');
        // front() must not be called on an empty list, which a blank command could give.
        if (Program* program = words.empty() ? nullptr : FindSimulatedProgram(words.front())) {
            std::string ignored;
            program({words.begin() + 1, words.end()}, ignored);
        }
    }
    return 0;
}

// Returns the number of tasks listed and sets *list to null if none pass. The filter sees a
// temporary record, next trigger time included, and must not keep the pointer.
int KOVASchedTaskListGet(KOVASchedTask** list, bool (*filter)(const KOVASchedTask*))
{
    KOVA_GATE(-1, list, filter);
    if (list == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const auto machine = Read();
    TaskRecord* first = nullptr;
    ChainBuilder chain(&first);
    for (const ScheduledTask& task : machine->scheduler.tasks) {
        const TaskRecord record{task, NextTrigger(task)};
        if (filter == nullptr || filter(&record)) {
            chain.Append(record);
        }
    }
    *list = first;
    return chain.Count();
}

KOVASchedTask* KOVASchedTaskNext(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(KOVASchedTask*, task);
    return Of(task).next;
}

void KOVASchedTaskListFree(KOVASchedTask* list)
{
    KOVA_GATE_SURE(void, list);
    FreeChain(static_cast<TaskRecord*>(list));
}

// Loads the saved task over the whole record before applying name and flag. It therefore has to
// run before KOVASchedTaskConvertFromJson_Schedule, whose changes it would wipe out.
bool KOVASchedTaskConvertFromJson_Basic(const Json::Value& json, KOVASchedTask* task)
{
    KOVA_GATE(false, json, task);
    const Json::Value& basic = Member(json, "basic");
    const Json::Value& id = Member(basic, "id");
    const auto name = AsText(Member(basic, "name"));
    if (!id.isInt() || !name || KOVASchedTaskLoad(id.asInt(), task) < 0) {
        return false;
    }
    const auto enabled = ReadFlag(basic, "enabled", Of(task).enabled);
    Of(task).name = Cut(*name, kLongestName);
    Of(task).enabled = enabled.value_or(false);
    return enabled.has_value();
}

bool KOVASchedTaskConvertFromJson_Schedule(const Json::Value& json, KOVASchedTask* task)
{
    KOVA_GATE(false, json, task);
    // The fields may stand under "schedule" or directly in the object passed.
    const Json::Value& schedule = Member(json, "schedule").isNull() ? json : json["schedule"];
    const auto hour = ReadSize(Member(schedule, "hour"));
    const auto minute = ReadSize(Member(schedule, "minute"));
    // All changes go to a copy that is assigned at the end, so a bad week day or date leaves the
    // caller's task as it was.
    TaskRecord changed = Of(task);
    if (!hour || *hour > 23 || !minute || *minute > 59 ||
        !ReadWeekDays(Member(schedule, "week_day"), changed) ||
        !ReadStartDate(Member(schedule, "date"), changed)) {
        Fail(QLIBC_ERR_BAD_PARAMETERS);
        return false;
    }
    changed.hour = static_cast<int>(*hour);
    changed.minute = static_cast<int>(*minute);
    Of(task) = changed;
    return true;
}

// For a null task the JSON is still filled, from the blank record, and only the result tells, so
// check it before using the JSON.
bool KOVASchedTaskConvertToJson_Basic(const KOVASchedTask* task, Json::Value& json)
{
    KOVA_GATE(false, task, json);
    Json::Value& basic = json["basic"];
    basic["id"] = Of(task).id;
    basic["name"] = Of(task).name;
    basic["enabled"] = Of(task).enabled;
    return task != nullptr;
}

bool KOVASchedTaskConvertToJson_Schedule(const KOVASchedTask* task, Json::Value& json)
{
    KOVA_GATE(false, task, json);
    const TaskRecord& record = Of(task);
    Json::Value& schedule = json["schedule"];
    schedule["hour"] = record.hour;
    schedule["minute"] = record.minute;
    schedule["week_day"] = record.weekDays;
    // The date is written in the form that ReadStartDate parses. Without the key, reading the JSON
    // back resets the start date to its default.
    if (record.kind == SCHED_KIND_FROM_DATE) {
        schedule["date"] = Split(DateText(StartOf(record)), ' ').front();
    }
    return task != nullptr;
}

// Stores the new text in the record, where KOVASchedTaskGetNextTriggerTime reads it, and fails
// when the task has no coming run.
int KOVASchedNextTriggerTime(KOVASchedTask* task)
{
    KOVA_GATE(-1, task);
    TaskRecord& record = Of(task);
    record.nextTrigger = NextTrigger(record);
    return task != nullptr && !record.nextTrigger.empty() ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}
