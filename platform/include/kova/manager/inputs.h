// The inputs of the space operations, as Space's validators fill them. A validator that succeeds may leave a
// list in `disks`, which the caller frees with QLIBCSzListFree.
#pragma once

#include "kova/space.h"

#include <cstdint>
#include <string>

struct _space_estimate_size_params_ {
    char spacePath[SPACE_PATH_SIZE];  ///< empty for a space that is yet to be made
    char volumePath[SPACE_PATH_SIZE]; ///< empty unless the space holds a volume
    _space_building_task_ task;
    _space_dev_type_ devType;
    _tag_raid_type_ raidType;
    unsigned protectCount;
    QLIBSZLIST* disks;
};

enum _tag_enum_space_vkz_action_ : int {
    VKZ_ACTION_NONE = 0,
    VKZ_ACTION_FINISH = 1,
};

namespace KOVA::QRT::STORAGE_MANAGER {

struct CREATE_SPACE_INPUT {
    _space_reference_type_ referenceType = SPACE_REF_NONE;
    _space_dev_type_ devType = SPACE_DEV_NONE;
    _tag_raid_type_ raidType = RAID_TYPE_NONE;
    char poolPath[SPACE_PATH_SIZE] = {};
    const char* spacePath = nullptr; ///< the new space's id; the library picks one when it is null
    unsigned spareCount = 0;         ///< that many of the disks become hot spares
    unsigned protectCount = 0;       ///< the disks that a hybrid RAID can lose
    bool checkBadSectors = false;
    bool isPoolChild = false;   ///< make a pool on the disks, and the volume or LUN on that pool
    bool isUnusedSpace = false; ///< in place of a pool, make a space to deploy something on later
    QLIBSZLIST* disks = nullptr;
    _space_build_obj_* progress = nullptr;
    char desc[SPACE_DESC_SIZE] = {};
    uint64_t size = 0; ///< 0: all that the disks give
};

struct EXPAND_SPACE_INPUT {
    std::string spacePath;
    QLIBSZLIST* disks = nullptr;
    _space_reference_type_ referenceType = SPACE_REF_NONE;
    _space_build_obj_* progress = nullptr;
    bool convertToPool = false;
    /// Of the space that the validator found at spacePath: its job is to change no other.
    std::string spaceUuid;
};

struct REPAIR_SPACE_INPUT {
    std::string spacePath;
    QLIBSZLIST* disks = nullptr;
    _space_reference_type_ referenceType = SPACE_REF_NONE;
    _space_build_obj_* progress = nullptr;
    bool convertToPool = false;
    /// Of the space that the validator found at spacePath: its job is to change no other.
    std::string spaceUuid;
};

struct MIGRATE_SPACE_INPUT {
    std::string spacePath;
    QLIBSZLIST* disks = nullptr;
    _space_building_task_ task = BUILD_TASK_NONE;
    _space_build_obj_* progress = nullptr;
    std::string deviceType;
    /// Of the space that the validator found at spacePath: its job is to change no other.
    std::string spaceUuid;
};

struct EXPAND_UNALLOC_SPACE_INPUT {
    _space_build_obj_* progress = nullptr;
};

struct EXPAND_POOL_CHILD_INPUT {
    std::string spacePath;
    uint64_t newSize = 0; ///< 0: the size stays
    std::string atimeOption;
    /// Of the space that the validator found at spacePath: its job is to change no other.
    std::string spaceUuid;
};

struct EXPAND_UNFINISHED_VKZ_INPUT {
    std::string spaceId;
    std::string spacePath; ///< what a volume's job works on
    std::string poolPath;  ///< what a pool's job works on
    std::string poolId;
    _tag_enum_space_vkz_action_ action = VKZ_ACTION_NONE;
    QLIBSZLIST* disks = nullptr;
    bool convertToPool = false;
    /// Of the space that the validator found at spacePath: its job is to change no other.
    std::string spaceUuid;
};

struct CONVERT_VKZ_TO_POOL_INPUT {
    std::string spacePath;
    std::string spaceId;
    QLIBSZLIST* disks = nullptr;
    _space_build_obj_* progress = nullptr;
    /// Of the space that the request found at spacePath: its job is to change no other.
    std::string spaceUuid;
};

} // namespace KOVA::QRT::STORAGE_MANAGER
