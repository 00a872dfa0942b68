#include "common/DiskClaims.h"

#include "common/Log.h"
#include "kova/drive.h"

namespace KOVA {

bool ClaimDisks(const std::vector<std::string>& devices, int use)
{
    for (auto device = devices.begin(); device != devices.end(); ++device) {
        if (KOVADiskClaim(device->c_str(), use) == 0) {
            LogError("%s is used", device->c_str());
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
