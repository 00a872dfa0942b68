// The record of what was done to the machine's storage: an entry before an operation and one after it.
#pragma once

#include "kova/manager/inputs.h"

namespace KOVA::QRT::STORAGE_MANAGER {

constexpr int LOG_STAGE_START = 1;
constexpr int LOG_STAGE_END = 2;

struct LOG_PARAMETER {
    bool result;
    int stage;
};

class ActionLog {
public:
    static void SetHotSpare(const LOG_PARAMETER& log, const QLIBSZLIST* disks);
    void Create(const LOG_PARAMETER& log, const std::string& target, const CREATE_SPACE_INPUT& input);
    void CreateOnPool(const LOG_PARAMETER& log, const std::string& target, _space_reference_type_ kind,
                      const std::string& pool);
    void CancelCreate(const LOG_PARAMETER& log, const std::string& target, _space_reference_type_ kind);
    void Delete(const LOG_PARAMETER& log, const std::string& target, _space_reference_type_ kind);
    void Repair(const LOG_PARAMETER& log, const REPAIR_SPACE_INPUT& input);
    void MountFlashcache(const LOG_PARAMETER& log, const _space_info_* target, bool readWrite);
    /// The target is null for a removal that was cancelled, or that named none.
    void UnmountFlashcache(const LOG_PARAMETER& log, const _space_info_* target);
    void RepairFlashcache(const LOG_PARAMETER& log, const std::string& ssdId, const QLIBSZLIST* disks);
    void Migrate(const LOG_PARAMETER& log, const MIGRATE_SPACE_INPUT& input);
    void ExpandByAddDisk(const LOG_PARAMETER& log, const EXPAND_SPACE_INPUT& input);
    void ExpandUnalloc(const LOG_PARAMETER& log, const std::string& target, _space_reference_type_ kind);
    void ExpandPoolChild(const LOG_PARAMETER& log, const EXPAND_POOL_CHILD_INPUT& input,
                         _space_reference_type_ kind);
    void ExpandUnfinishedVKZ(const LOG_PARAMETER& log, const EXPAND_UNFINISHED_VKZ_INPUT& input);
    void ConvertVKZToPool(const LOG_PARAMETER& log, const CONVERT_VKZ_TO_POOL_INPUT& input);
};

} // namespace KOVA::QRT::STORAGE_MANAGER
