#include "kova/service.h"

#include "core/Error.h"
#include "core/Gate.h"
#include "sim/Volumes.h"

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
