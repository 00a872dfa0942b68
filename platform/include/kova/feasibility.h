// The system's check of whether a change would break something else.
#pragma once

#include "kova/core.h"

enum KOVA_FEASIBILITY_TYPE : int {
    FEAS_SHARE = 0,
    FEAS_ISCSI_LUN = 3,
    FEAS_VOLUME_DELETE = 4,
    FEAS_VOLUME_CREATE = 22,
    FEAS_POOL_CREATE = 23,
    FEAS_POOL_DELETE = 24,
    FEAS_VOLUME_UNMOUNT = 34,
    FEAS_POOL_ADD_DISK = 37,
    FEAS_POOL_REPAIR = 38,
    FEAS_POOL_MIGRATE = 39,
    FEAS_POOL_EXPAND_UNALLOC = 40,
    FEAS_VOLUME_EXPAND = 41,
    FEAS_CACHE_CREATE = 42,
    FEAS_CACHE_DELETE = 43,
    FEAS_CACHE_REPAIR = 44,
    FEAS_DISK_DEACTIVATE = 47,
    FEAS_LUN_CREATE = 50,
    FEAS_LUN_CLONE = 51,
    FEAS_LUN_UPDATE = 52,
};

enum KOVA_FEASIBILITY_LEVEL : int {
    FEASIBILITY_HARD = 1, ///< always refuses
    FEASIBILITY_SOFT = 2, ///< refuses unless the user forces the change
};

/// Appends the reasons against a change to the list and returns their number; below 0 on failure.
/// The change's own arguments follow as C strings, up to a null pointer.
int KOVAFeasibilityCheck(KOVA_FEASIBILITY_TYPE type, KOVA_FEASIBILITY_LEVEL level, QLIBSZLIST** reasons, ...)
    __attribute__((sentinel));
