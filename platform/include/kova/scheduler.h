// The operating system's task scheduler. Functions that return an int return below 0 on failure.
#pragma once

#include <json/value.h>
#include <string>

constexpr int SCHED_NEW_TASK = -1;

enum SCHED_KIND : int {
    SCHED_KIND_WEEKLY = 0,    ///< on the chosen days of the week
    SCHED_KIND_FROM_DATE = 3, ///< the same, but not before the start date
};

/// Only the schedule's kind and start date are the caller's to write; the rest has setters.
struct _tag_kova_sched_task_ {
    SCHED_KIND kind = SCHED_KIND_WEEKLY;
    int startYear = 0;
    int startMonth = 0; ///< from 1
    int startDay = 0;
};

using KOVASchedTask = _tag_kova_sched_task_;

/// A new, empty task; null on failure. Freed with KOVASchedTaskFree.
KOVASchedTask* KOVASchedTaskAlloc();
void KOVASchedTaskFree(KOVASchedTask* task);
/// SCHED_NEW_TASK loads a new, empty task.
int KOVASchedTaskLoad(int id, KOVASchedTask* task);
/// A new task gets its id here.
int KOVASchedTaskSave(KOVASchedTask* task);
int KOVASchedTaskRemove(int id);
/// Runs the task's command line now. How the commands end is not the call's result.
int KOVASchedTaskRun(int id, int flags, int reserved);

/// The tasks that the filter, if any, accepts; null when there are none. Freed with KOVASchedTaskListFree.
int KOVASchedTaskListGet(KOVASchedTask** list, bool (*filter)(const KOVASchedTask*));
KOVASchedTask* KOVASchedTaskNext(const KOVASchedTask* task);
void KOVASchedTaskListFree(KOVASchedTask* list);

/// Reads "basic": "id", "name", "enabled". An id other than SCHED_NEW_TASK loads that task first.
bool KOVASchedTaskConvertFromJson_Basic(const Json::Value& json, KOVASchedTask* task);
/// Reads "schedule", or the object itself: "hour", "minute", and optionally "week_day" (such as "0,6", from
/// Sunday) and "date" ("2026/01/31").
bool KOVASchedTaskConvertFromJson_Schedule(const Json::Value& json, KOVASchedTask* task);
/// Write "basic" and "schedule" in the same forms.
bool KOVASchedTaskConvertToJson_Basic(const KOVASchedTask* task, Json::Value& json);
bool KOVASchedTaskConvertToJson_Schedule(const KOVASchedTask* task, Json::Value& json);

/// Works out the time that KOVASchedTaskGetNextTriggerTime gives, as loading does. 0 on success.
int KOVASchedNextTriggerTime(KOVASchedTask* task);

int KOVASchedCTaskGetID(int* id, const KOVASchedTask* task);
int KOVASchedTaskGetID(const KOVASchedTask* task);
bool KOVASchedTaskIsNew(const KOVASchedTask* task);
bool KOVASchedTaskIsEnabled(const KOVASchedTask* task);
bool KOVASchedTaskIsListable(const KOVASchedTask* task);
bool KOVASchedTaskIsSimpleEditForm(const KOVASchedTask* task);
bool KOVASchedTaskIsCanRunFromUI(const KOVASchedTask* task);
std::string KOVASchedTaskGetName(const KOVASchedTask* task);
std::string KOVASchedTaskGetApp(const KOVASchedTask* task);
std::string KOVASchedTaskGetAppName(const KOVASchedTask* task);
std::string KOVASchedTaskGetAppArgs(const KOVASchedTask* task);
std::string KOVASchedTaskGetAction(const KOVASchedTask* task);
std::string KOVASchedTaskGetEditForm(const KOVASchedTask* task);
std::string KOVASchedTaskGetEditDialog(const KOVASchedTask* task);
std::string KOVASchedTaskGetNextTriggerTime(const KOVASchedTask* task);

// A text loses the blanks and the double quotes around it, as it would in a key-value file.
void KOVASchedCTaskSetState(KOVASchedTask* task, int value);
void KOVASchedCTaskSetOwner(KOVASchedTask* task, int value);
void KOVASchedCTaskSetListable(KOVASchedTask* task, int value);
void KOVASchedCTaskSetSimpleEditForm(KOVASchedTask* task, int value);
void KOVASchedCTaskSetCanEditName(KOVASchedTask* task, int value);
void KOVASchedCTaskSetCanEditOwner(KOVASchedTask* task, int value);
void KOVASchedCTaskSetCanRunAppSameTime(KOVASchedTask* task, int value);
void KOVASchedCTaskSetCanRunFromUI(KOVASchedTask* task, int value);
void KOVASchedCTaskSetApp(KOVASchedTask* task, const char* value);
void KOVASchedCTaskSetAppName(KOVASchedTask* task, const char* value);
void KOVASchedCTaskSetAppArgs(KOVASchedTask* task, const char* value);
void KOVASchedCTaskSetAction(KOVASchedTask* task, const char* value);
void KOVASchedCTaskSetCommand(KOVASchedTask* task, const char* value);
