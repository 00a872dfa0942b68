// The high-availability peer: a few keys of the description, not a second machine.
#include "kova/ha.h"

#include "core/Error.h"
#include "core/Gate.h"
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

int KOVAHADataScrubbingReqDL(_space_reference_type_ kind, const char* path, HA_SCRUBBING_REQUEST request)
{
    KOVA_GATE(-1, kind, path, request);
    return IsPeerOnline() ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}
