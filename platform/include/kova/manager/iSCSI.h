// The configuration of iSCSI LUNs and targets.
#pragma once

#include "kova/iscsi.h"
#include "kova/manager/Space.h"

#include <vector>

namespace KOVA::QRT::STORAGE_MANAGER {

struct ADD_LUN_TO_TARGET_INPUT {
    int lid = 0;
    bool createTarget = false; ///< the LUN is to get a target of its own
    std::vector<int> targets;  ///< the existing targets that it is mapped to
    /// The IQN of each of them, as the validation found it: a target that has been given the id since is not
    /// mapped.
    std::vector<std::string> iqns;
};

struct CREATE_ISCSILUN_BLK_INPUT {
    std::string name;
    ADD_LUN_TO_TARGET_INPUT mapping;
};

class iSCSI {
public:
    /// Appends an entry per LUN to the array. A LUN that was never put into service, and on which no work
    /// runs, has the status "unavailable", and no other LUN has it.
    bool DumpLuns(const Space& scope, Json::Value& out, bool includeSinks,
                  bool includeBlockLuns = true) const;
    /// Appends an entry per target to the array.
    bool LoadTargets(Json::Value& out) const;

    /// Look up a LUN by its name and a target by its id. Finding none is no failure. What they find is freed
    /// with KOVAiSCSIConfFree.
    bool GetLunConf(const std::string& name, _tag_iscsi_config_& config) const;
    bool GetTargetConf(int tid, _tag_iscsi_config_& config) const;

    /// Reads the "name" of "iscsi_lun", "create_target" and "mapped_targets", and the IQNs of those targets.
    bool CreateBlockLunInputValidate(const Json::Value& params, CREATE_ISCSILUN_BLK_INPUT& input) const;
    /// Makes a block LUN that has no space yet; refuses a name that is taken. The name and the id go to
    /// nobody else while the caller or its children live, even if the LUN is removed meanwhile.
    bool CreateBlockLunConf(const std::string& name, _tag_iscsi_lun_& lun) const;
    /// Gives the LUN the path and the size of a space that is its own, or unused.
    bool UpdateBlockLunConf(const std::string& spacePath, _tag_iscsi_lun_& lun) const;
    /// A space that has disks of its own becomes unused; a pool's child is left for Space::Delete.
    bool RemoveBlockLunConf(const std::string& name) const;
    /// The same for the LUN that the record was read from: nothing is done to a LUN that has been given its
    /// name since. True also when that LUN has gone already.
    bool RemoveBlockLunConf(const _tag_iscsi_lun_& lun) const;
    /// Grows the LUN to the size of its space.
    bool ExpandLunBlockUnallocated(const std::string& path) const;
    /// As iSCSIUtil::RemoveLun, by name.
    bool RemoveLun(const std::string& name) const;
    /// The same for the LUN that the record was read from; false when it has gone, or another has its name.
    bool RemoveLun(const _tag_iscsi_lun_& lun) const;

    /// Makes a disabled target with a name of the library's choice. Its id is kept as a LUN's is.
    bool CreateTarget(_tag_iscsi_target_& target);
    /// Maps the LUN to the input's targets, and to the one that this object has made. Refuses, mapping
    /// nothing, when one of the targets has another IQN than the input gives it.
    bool AddLunToTarget(const ADD_LUN_TO_TARGET_INPUT& input) const;

private:
    int newTarget_ = 0;
};

} // namespace KOVA::QRT::STORAGE_MANAGER
