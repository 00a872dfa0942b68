// The getters and setters of a scheduled task.
#include "core/Error.h"
#include "core/Gate.h"
#include "core/KeyValue.h"
#include "sim/scheduler/Task.h"

using namespace platform;
using sim::Of;

// Leaves *id untouched when it fails, which it does for a null id and for a task whose id is still
// SCHED_NEW_TASK.
int KOVASchedCTaskGetID(int* id, const KOVASchedTask* task)
{
    KOVA_GATE(-1, id, task);
    if (id == nullptr || KOVASchedTaskIsNew(task)) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    *id = Of(task).id;
    return 0;
}

// Unlike KOVASchedCTaskGetID, this reports no error: an unsaved task yields SCHED_NEW_TASK itself,
// so a caller that needs a real id has to ask KOVASchedTaskIsNew first.
int KOVASchedTaskGetID(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(int, task);
    return Of(task).id;
}

// A record stays new until KOVASchedTaskSave has put a number in place of SCHED_NEW_TASK.
bool KOVASchedTaskIsNew(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(bool, task);
    return Of(task).id == SCHED_NEW_TASK;
}

// For a null task Of() resets its blank record, so this and the other getters then answer with a
// field's default and not with what an earlier setter left there.
bool KOVASchedTaskIsEnabled(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(bool, task);
    return Of(task).enabled;
}

bool KOVASchedTaskIsListable(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(bool, task);
    return Of(task).listable;
}

bool KOVASchedTaskIsSimpleEditForm(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(bool, task);
    return Of(task).simpleEditForm;
}

bool KOVASchedTaskIsCanRunFromUI(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(bool, task);
    return Of(task).canRunFromUI;
}

std::string KOVASchedTaskGetName(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(std::string, task);
    return Of(task).name;
}

std::string KOVASchedTaskGetApp(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(std::string, task);
    return Of(task).app;
}

std::string KOVASchedTaskGetAppName(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(std::string, task);
    return Of(task).appName;
}

std::string KOVASchedTaskGetAppArgs(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(std::string, task);
    return Of(task).appArgs;
}

std::string KOVASchedTaskGetAction(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(std::string, task);
    return Of(task).action;
}

// The app field serves two purposes, and simpleEditForm tells which: when it is set, app is
// returned here and KOVASchedTaskGetEditDialog returns an empty string; when it is not, the two
// swap.
std::string KOVASchedTaskGetEditForm(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(std::string, task);
    return Of(task).simpleEditForm ? Of(task).app : "";
}

std::string KOVASchedTaskGetEditDialog(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(std::string, task);
    return Of(task).simpleEditForm ? "" : Of(task).app;
}

// This is the text worked out when the record was loaded or listed. A new hour, minute or week day
// does not refresh it; KOVASchedNextTriggerTime does.
std::string KOVASchedTaskGetNextTriggerTime(const KOVASchedTask* task)
{
    KOVA_GATE_SURE(std::string, task);
    return Of(task).nextTrigger;
}

// Any value but 0 switches the task on, so -1 and 2 count as 1 does. As with the other setters,
// only the caller's record changes until KOVASchedTaskSave copies it to the machine.
void KOVASchedCTaskSetState(KOVASchedTask* task, int value)
{
    KOVA_GATE_SURE(void, task, value);
    Of(task).enabled = value != 0;
}

void KOVASchedCTaskSetOwner(KOVASchedTask* task, int value)
{
    KOVA_GATE_SURE(void, task, value);
    Of(task).owner = value;
}

void KOVASchedCTaskSetListable(KOVASchedTask* task, int value)
{
    KOVA_GATE_SURE(void, task, value);
    Of(task).listable = value != 0;
}

void KOVASchedCTaskSetSimpleEditForm(KOVASchedTask* task, int value)
{
    KOVA_GATE_SURE(void, task, value);
    Of(task).simpleEditForm = value != 0;
}

void KOVASchedCTaskSetCanEditName(KOVASchedTask* task, int value)
{
    KOVA_GATE_SURE(void, task, value);
    Of(task).canEditName = value != 0;
}

void KOVASchedCTaskSetCanEditOwner(KOVASchedTask* task, int value)
{
    KOVA_GATE_SURE(void, task, value);
    Of(task).canEditOwner = value != 0;
}

void KOVASchedCTaskSetCanRunAppSameTime(KOVASchedTask* task, int value)
{
    KOVA_GATE_SURE(void, task, value);
    Of(task).canRunAppSameTime = value != 0;
}

void KOVASchedCTaskSetCanRunFromUI(KOVASchedTask* task, int value)
{
    KOVA_GATE_SURE(void, task, value);
    Of(task).canRunFromUI = value != 0;
}

// OrEmpty comes first, so that a null value is stored as empty text. Unquote may change the text,
// so the getter need not return exactly what was passed.
void KOVASchedCTaskSetApp(KOVASchedTask* task, const char* value)
{
    KOVA_GATE_SURE(void, task, value);
    Of(task).app = Unquote(OrEmpty(value));
}

void KOVASchedCTaskSetAppName(KOVASchedTask* task, const char* value)
{
    KOVA_GATE_SURE(void, task, value);
    Of(task).appName = Unquote(OrEmpty(value));
}

void KOVASchedCTaskSetAppArgs(KOVASchedTask* task, const char* value)
{
    KOVA_GATE_SURE(void, task, value);
    Of(task).appArgs = Unquote(OrEmpty(value));
}

void KOVASchedCTaskSetAction(KOVASchedTask* task, const char* value)
{
    KOVA_GATE_SURE(void, task, value);
    Of(task).action = Unquote(OrEmpty(value));
}

// KOVASchedTaskRun later splits this text at ';' into commands and at spaces into words, so an
// argument cannot contain either.
void KOVASchedCTaskSetCommand(KOVASchedTask* task, const char* value)
{
    KOVA_GATE_SURE(void, task, value);
    Of(task).command = Unquote(OrEmpty(value));
}
