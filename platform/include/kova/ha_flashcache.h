// The SSD caches of the high-availability peer.
#pragma once

#include "kova/flashcache.h"
#include "kova/ha.h"

/// Above 0 when the peer has other SSDs than these, 0 when it has the same, below 0 when it cannot be asked.
int KOVAHAChkPassiveSSDCacheDL(int flags, int timeout, const QLIBSZLIST* disks);

// These have the peer do what was done here, and return below 0 when it cannot be reached.

int KOVAHAFlashcacheCreateDL(const _space_info_* target, const FlashCacheConfig* config);
int KOVAHAFlashcacheRemoveDL(const _space_info_* target);
int KOVAHAFlashcacheDoSysctlSetDL(FlashCacheSysctl item, int value, const char* cache, const char* target);
