/*
 * Appends one JSON line to the action log for each storage operation reported to it. The members
 * of ActionLog each choose the text that tells what was acted on, such as a space path, a list of
 * disks or an SSD id, and pass it to WriteAction together with the stage and result. Nothing is
 * kept between calls. Since none of them returns a value, a caller does not learn from them
 * whether the line was written.
 */
#include "kova/manager/ActionLog.h"

#include "core/Files.h"
#include "core/Gate.h"
#include "core/Lists.h"
#include "sim/manager/Actions.h"

namespace KOVA::QRT::STORAGE_MANAGER {

void WriteAction(const char* action, const LOG_PARAMETER& log, const std::string& target)
{
    // An entry has just these four fields. Whatever else a member receives shows up in the log
    // only if it is made part of the target.
    Json::Value entry;
    entry["action"] = action;
    entry["target"] = target;
    entry["stage"] = log.stage;
    entry["result"] = log.result;
    platform::AppendLine("/var/log/kova/action.log", platform::JsonText(entry));
}

void ActionLog::SetHotSpare(const LOG_PARAMETER& log, const QLIBSZLIST* disks)
{
    KOVA_GATE_SURE(void, log, disks);
    // __func__ gives the bare name, here "SetHotSpare", so renaming a method changes what readers
    // of the log see. It has to be used in the method itself: inside a lambda it would name the
    // lambda's call operator. The disks become one text, such as "sda,sdb".
    WriteAction(__func__, log, platform::Join(platform::Items(disks), ","));
}

void ActionLog::Create(const LOG_PARAMETER& log, const std::string& target, const CREATE_SPACE_INPUT& input)
{
    KOVA_GATE_SURE(void, log, target, input);
    // The target comes from its own parameter; the details of `input` are not logged.
    WriteAction(__func__, log, target);
}

void ActionLog::CreateOnPool(const LOG_PARAMETER& log, const std::string& target, _space_reference_type_ kind,
                             const std::string& pool)
{
    KOVA_GATE_SURE(void, log, target, kind, pool);
    // Neither the kind nor the pool is recorded; only the action's name tells this entry from one
    // written by Create.
    WriteAction(__func__, log, target);
}

void ActionLog::CancelCreate(const LOG_PARAMETER& log, const std::string& target, _space_reference_type_ kind)
{
    KOVA_GATE_SURE(void, log, target, kind);
    WriteAction(__func__, log, target);
}

void ActionLog::Delete(const LOG_PARAMETER& log, const std::string& target, _space_reference_type_ kind)
{
    KOVA_GATE_SURE(void, log, target, kind);
    WriteAction(__func__, log, target);
}

void ActionLog::Repair(const LOG_PARAMETER& log, const REPAIR_SPACE_INPUT& input)
{
    KOVA_GATE_SURE(void, log, input);
    // No separate target is passed, so the path inside the input stands for it.
    WriteAction(__func__, log, input.spacePath);
}

void ActionLog::MountFlashcache(const LOG_PARAMETER& log, const _space_info_* target, bool readWrite)
{
    KOVA_GATE_SURE(void, log, target, readWrite);
    // A null target is logged as an empty text, so the entry is still written. Whether the cache
    // is read-write is not recorded.
    WriteAction(__func__, log, target != nullptr ? target->referencePath : "");
}

void ActionLog::UnmountFlashcache(const LOG_PARAMETER& log, const _space_info_* target)
{
    KOVA_GATE_SURE(void, log, target);
    WriteAction(__func__, log, target != nullptr ? target->referencePath : "");
}

void ActionLog::RepairFlashcache(const LOG_PARAMETER& log, const std::string& ssdId, const QLIBSZLIST* disks)
{
    KOVA_GATE_SURE(void, log, ssdId, disks);
    // The SSD id alone is the target; unlike in SetHotSpare, the disks are left out.
    WriteAction(__func__, log, ssdId);
}

void ActionLog::Migrate(const LOG_PARAMETER& log, const MIGRATE_SPACE_INPUT& input)
{
    KOVA_GATE_SURE(void, log, input);
    WriteAction(__func__, log, input.spacePath);
}

void ActionLog::ExpandByAddDisk(const LOG_PARAMETER& log, const EXPAND_SPACE_INPUT& input)
{
    KOVA_GATE_SURE(void, log, input);
    WriteAction(__func__, log, input.spacePath);
}

void ActionLog::ExpandUnalloc(const LOG_PARAMETER& log, const std::string& target,
                              _space_reference_type_ kind)
{
    KOVA_GATE_SURE(void, log, target, kind);
    // The kind is not part of the entry, so the target has to identify the space by itself.
    WriteAction(__func__, log, target);
}

void ActionLog::ExpandPoolChild(const LOG_PARAMETER& log, const EXPAND_POOL_CHILD_INPUT& input,
                                _space_reference_type_ kind)
{
    KOVA_GATE_SURE(void, log, input, kind);
    // The path comes from the input, and the kind stays out of the entry.
    WriteAction(__func__, log, input.spacePath);
}

void ActionLog::ExpandUnfinishedVKZ(const LOG_PARAMETER& log, const EXPAND_UNFINISHED_VKZ_INPUT& input)
{
    KOVA_GATE_SURE(void, log, input);
    WriteAction(__func__, log, input.spacePath);
}

void ActionLog::ConvertVKZToPool(const LOG_PARAMETER& log, const CONVERT_VKZ_TO_POOL_INPUT& input)
{
    KOVA_GATE_SURE(void, log, input);
    WriteAction(__func__, log, input.spacePath);
}

} // namespace KOVA::QRT::STORAGE_MANAGER
