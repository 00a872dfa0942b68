// The high-availability peer: a few keys of the description, not a second machine.
#include "kova/ha.h"

#include "core/Error.h"
#include "core/Gate.h"
#include "kova/ha_flashcache.h"
#include "sim/model/Machine.h"

using namespace platform;
using namespace sim;

namespace {

bool IsPeerOnline()
{
    const auto machine = Read();
    return machine->peer && machine->peer->online;
}

} // namespace

int KOVAHAIsRunning()
{
    KOVA_GATE_SURE(int);
    return Read()->peer.has_value();
}

int KOVAHAChkPassiveSSDCacheDL(int flags, int timeout, const QLIBSZLIST* disks)
{
    KOVA_GATE(-1, flags, timeout, disks);
    return IsPeerOnline() ? Read()->cacheSystem.peerSsdsDiffer : Fail(QLIBC_ERR_UNKNOWN);
}

int KOVAHAFlashcacheCreateDL(const _space_info_* target, const FlashCacheConfig* config)
{
    KOVA_GATE(-1, target, config);
    return IsPeerOnline() ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

int KOVAHAFlashcacheRemoveDL(const _space_info_* target)
{
    KOVA_GATE(-1, target);
    return IsPeerOnline() ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

int KOVAHAFlashcacheDoSysctlSetDL(FlashCacheSysctl item, int value, const char* cache, const char* target)
{
    KOVA_GATE(-1, item, value, cache, target);
    return IsPeerOnline() ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

int KOVAHAIsActive()
{
    KOVA_GATE_SURE(int);
    const auto machine = Read();
    return machine->peer && !machine->peer->active;
}

int KOVAHAIsRemoteOnline()
{
    KOVA_GATE_SURE(int);
    return IsPeerOnline();
}

int KOVAHADataScrubbingReqDL(_space_reference_type_ kind, const char* path, HA_SCRUBBING_REQUEST request)
{
    KOVA_GATE(-1, kind, path, request);
    return IsPeerOnline() ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}
