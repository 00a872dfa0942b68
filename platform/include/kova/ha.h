// The high-availability pair that this machine may be a node of.
#pragma once

#include "kova/space.h"

/// 1 when a pair runs, else 0.
int KOVAHAIsRunning();

enum HA_SCRUBBING_REQUEST : int {
    HA_SCRUBBING_CANCEL = 1,
    HA_SCRUBBING_PAUSE = 2,
};

/// Has the peer stop its scrubbing of a space. Below 0 when it cannot be reached.
int KOVAHADataScrubbingReqDL(_space_reference_type_ kind, const char* path, HA_SCRUBBING_REQUEST request);
