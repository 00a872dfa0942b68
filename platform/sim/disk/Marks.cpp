#include "sim/disk/Marks.h"

#include "core/Gate.h"
#include "sim/disk/Drives.h"

using namespace platform;
using namespace sim;

bool sim::IsSilenced(const Drive& drive, SMART_WARNING warning, const std::string& id)
{
    // The latest of the marks that cover the warning decides.
    const auto mark = std::find_if(drive.marks.rbegin(), drive.marks.rend(), [&](const WarningMark& other) {
        return other.warning == warning && (other.id.empty() || other.id == id);
    });
    return mark != drive.marks.rend() &&
           (mark->action == SMART_ACTION_SUPPRESS || mark->action == SMART_ACTION_DISABLE);
}

void sim::ReportMarks(const Drive& drive, SMART_WARNING warning, int* suppressed, int* disabled)
{
    *suppressed = *disabled = 0;
    for (const WarningMark& mark : drive.marks) {
        *suppressed |= static_cast<int>(mark.warning == warning && mark.action == SMART_ACTION_SUPPRESS);
        *disabled |= static_cast<int>(mark.warning == warning && mark.action == SMART_ACTION_DISABLE);
    }
}

int SmartInfoActionRecord(const char* device, SMART_ACTION action, SMART_WARNING warning, const char* id)
{
    KOVA_GATE(-1, device, action, warning, id);
    const bool hasIds = warning == SMART_WARNING_ATTRIBUTE || warning == SMART_WARNING_ADV;
    const WarningMark mark{warning, hasIds ? OrEmpty(id) : "", action};
    return ChangeDrive(device, [&](Disk& disk) {
        auto& marks = EditDrive(disk).marks;
        std::erase_if(marks, [&](const WarningMark& old) {
            return old.warning == warning && (mark.id.empty() || old.id == mark.id);
        });
        marks.push_back(mark);
        return mark.id.size() < SMART_TEXT_SIZE;
    });
}

int SmartInfoActionLogGet(const char* device, SMART_ACTION_LOG** actions, int flags)
{
    KOVA_GATE(-1, device, actions, flags);
    return AskDrive(device, [&](const Disk& disk) {
        ChainBuilder chain(actions);
        for (const WarningMark& mark : DriveOf(disk).marks) {
            const bool isAdv = mark.warning == SMART_WARNING_ADV;
            chain.Append({isAdv ? "" : mark.id, isAdv ? mark.id : "", mark.action, mark.warning});
        }
        return chain.Count();
    });
}

void SmartInfoActionLogFree(SMART_ACTION_LOG* actions)
{
    KOVA_GATE_SURE(void, actions);
    FreeChain(actions);
}
