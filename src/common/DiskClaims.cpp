/*
 * Claims a set of disks as a whole or not at all, giving back those already claimed when one is
 * refused.
 */
#include "common/DiskClaims.h"

#include "common/Log.h"
#include "kova/drive.h"

namespace KOVA {

void LogClaimRefusal(const char* device, int claimed)
{
    if (claimed == 0) {
        LogError("%s is used", device);
    } else {
        LogError("Failed to claim %s", device);
    }
}

bool ClaimDisks(const std::vector<std::string>& devices, int use)
{
    for (auto device = devices.begin(); device != devices.end(); ++device) {
        // Only 1 is success; 0 means that the disk is in use.
        if (const int claimed = KOVADiskClaim(device->c_str(), use); claimed != 1) {
            LogClaimRefusal(device->c_str(), claimed);
            // The range stops before the refused disk: if the third fails, the first two are
            // released.
            UnclaimDisks({devices.begin(), device});
            return false;
        }
    }
    return true;
}

void UnclaimDisks(const std::vector<std::string>& devices)
{
    for (const auto& device : devices) {
        KOVADiskUnclaim(device.c_str());
    }
}

} // namespace KOVA
