// Virtual spaces: the layers that are stacked between a space's device and what is deployed on it.
#pragma once

#include "kova/flashcache.h"

/// The values are bits, so that one number can tell all layers of a space.
enum _vspace_layer_ : int {
    VSPACE_LAYER_CACHE = 1,
    VSPACE_LAYER_TARVIX = 2,
};

/// The layers of a space. Below 0 on failure.
int KOVAVSpaceLayerNumGet(const _space_info_* space, int* layers);
/// The device of a layer on the space at `paths[0]`. Below 0 on failure, as when there is no such layer.
int KOVAVSpaceLayerPathGet(_vspace_layer_ layer, const char* const* paths, char* layerPath, int size);
/// The device that the layer lies on, or would. Nonzero on failure.
int QLIBVSpaceUnderDevPathGet(const _space_info_* space, _vspace_layer_ layer, char* device, int size);

struct _vspace_create_request_ {
    _vspace_layer_ layer;
    const _space_info_* target;
    const FlashCacheConfig* config;
    int flags;
};

struct _vspace_delete_request_ {
    _vspace_layer_ layer;
    const _space_info_* target;
    int flags;
};

struct _vspace_repair_request_ {
    const _space_info_* target;
    const QLIBSZLIST* disks;
    const char* referencePath;
    int flags;
};

// These write the device through which the target is then reached, and return below 0 on failure.

/// Stacks a configured cache on its target.
int KOVAVSpaceWrapperCreate(const _vspace_create_request_* request, char* device, int size);
/// Takes the target's cache away, with its configuration and its RAID. It does not flush.
int KOVAVSpaceWrapperDelete(const _vspace_delete_request_* request, char* device, int size);
/// Rebuilds the degraded RAID of the target's cache onto the disks.
int KOVAVSpaceWrapperRepairFCache(const _vspace_repair_request_* request, char* device, int size);
