#include "kova/service.h"

#include "core/Error.h"
#include "core/Gate.h"
#include "kova/os.h"
#include "sim/Volumes.h"

#include <syslog.h>

using namespace platform;
using namespace sim;

int KOVAServiceRestartfromVolumeNone()
{
    KOVA_GATE(-1);
    return KOVADatabaseStoreCreate();
}

int KOVADatabaseStoreCreate()
{
    KOVA_GATE(-1);
    const auto settle = [](Machine& machine) {
        std::string& volume = machine.services.databaseVolume;
        volume = volume.empty() ? ServiceVolume(machine) : volume;
        return true;
    };
    return Change(settle) ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

int QLIBServiceResumeByReason(const char* service, const char* reason)
{
    KOVA_GATE(-1, service, reason);
    return 0; // no method can see a single service
}

int KOVACloudServiceVqtokenGetToken(char* account, size_t accountSize, char* token, size_t tokenSize)
{
    KOVA_GATE(-1, account, accountSize, token, tokenSize);
    const bool fits = CopyOut("", account, accountSize) && CopyOut(Read()->cloudToken, token, tokenSize);
    return fits ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int KOVALogSet1(int log, int level, int event, const char* first, const char* second, const char* third,
                const char* fourth)
{
    KOVA_GATE(-1, log, level, event, first, second, third, fourth);
    const std::string texts = OrEmpty(first) + OrEmpty(second) + OrEmpty(third) + OrEmpty(fourth);
    os::syslog(LOG_INFO, "event 0x%08X: %s", event, texts.c_str());
    return 0;
}
