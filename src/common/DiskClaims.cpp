#include "common/DiskClaims.h"

#include "common/Job.h"
#include "common/Log.h"
#include "common/Records.h"
#include "kova/drive.h"

#include <utility>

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
        if (const int claimed = KOVADiskClaim(device->c_str(), use); claimed != 1) {
            LogClaimRefusal(device->c_str(), claimed);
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

HeldDisks::HeldDisks(std::vector<std::string> devices, int use)
    : devices_(std::move(devices)), held_(ClaimDisks(devices_, use))
{}

HeldDisks::~HeldDisks()
{
    if (held_) {
        UnclaimDisks(devices_);
    }
}

bool RunOnClaimedDisks(const QLIBSZLIST* disks, const std::function<void()>& job)
{
    const auto devices = Items(disks);
    if (!ClaimDisks(devices, DISK_CLAIM_ARRAY)) {
        return false;
    }
    const bool started = RunInBackground(job);
    UnclaimDisks(devices);
    return started;
}

} // namespace KOVA
