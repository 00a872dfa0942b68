// The iSCSI library's C functions.
#include "kova/iscsi.h"

#include "core/Gate.h"
#include "sim/Volumes.h"

using namespace platform;
using namespace sim;

const char* KOVAiSCSIStrError(int code)
{
    KOVA_GATE_SURE(const char*, code);
    static const std::map<int, const char*> kTexts = {
        {ISCSI_OK, "Success"},
        {ISCSI_ERR_NO_SUCH_VOLUME, "No such volume"},
    };
    const auto text = kTexts.find(code);
    return text != kTexts.end() ? text->second : "Unknown error";
}

int KOVAiSCSIEpJournalRootPathChange(const char* volumePath)
{
    KOVA_GATE(-1, volumePath);
    const auto move = [&](Machine& machine) {
        const Space* volume = FindSpace(machine, OrEmpty(volumePath));
        machine.iscsi.journalVolume = OrEmpty(volumePath);
        return volume != nullptr && IsMounted(*volume);
    };
    return Change(move) ? ISCSI_OK : ISCSI_ERR_NO_SUCH_VOLUME;
}
