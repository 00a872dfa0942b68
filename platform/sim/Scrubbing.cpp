// The machine-wide schedule of data scrubbing.
#include "core/Error.h"
#include "core/Gate.h"
#include "kova/space.h"

using namespace platform;

namespace {

constexpr const char* kScrubbingConf = "/etc/kova/data_scrubbing.conf";

} // namespace

int KOVASpaceDataScrubbingGetSection(const char* section, QLIBSZHASH** values)
{
    KOVA_GATE(-1, section, values);
    // A section that was never written is an empty one.
    const int count = QLIBCFileGetSection(kScrubbingConf, section, values);
    return count < 0 && QLIBCErrGet() == QLIBC_ERR_OPEN_FAILED ? 0 : count;
}
