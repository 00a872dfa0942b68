// Who has a disk: the claim that a job holds from before its first change of the disk to after its last.
#include "core/Error.h"
#include "core/Gate.h"
#include "core/Process.h"
#include "kova/drive.h"
#include "sim/Jobs.h"
#include "sim/disk/Drives.h"

#include <unistd.h>

using namespace platform;
using namespace sim;

namespace {

constexpr std::string_view kDevicePrefix = "/dev/";

std::string ClaimName(std::string_view device)
{
    return "disk-" + std::string(device.substr(kDevicePrefix.size()));
}

bool IsDrive(const char* device)
{
    return FindDrive(*Read(), OrEmpty(device)) != nullptr;
}

/// An array that is being made has its disks as surely as a claim would.
bool IsPromised(const char* device)
{
    return sim::IsPromised(*Read(), {OrEmpty(device)}, getpid());
}

} // namespace

std::optional<ClaimNote> sim::OtherHolder(std::string_view device)
{
    // A process that holds the claim is its holder's family: the request that took it, or a job that the
    // request forked.
    if (!device.starts_with(kDevicePrefix) || Holds(ClaimName(device))) {
        return std::nullopt;
    }
    return ClaimOf(ClaimName(device));
}

void sim::NoteClaimedChange(std::string_view device, const char* call)
{
    if (const auto holder = OtherHolder(device)) {
        Json::Value args(Json::arrayValue);
        args.append(std::string(device.substr(kDevicePrefix.size())));
        args.append(holder->keeper);
        args.append(call);
        gate::Record("ClaimedDiskChanged", args);
    }
}

void sim::NoteClaimedChanges(const Texts& devices, const char* call)
{
    for (const auto& device : devices) {
        NoteClaimedChange(device, call);
    }
}

int KOVADiskClaim(const char* device, int use)
{
    KOVA_GATE(-1, device, use);
    if (!IsDrive(device)) {
        return Fail(QLIBC_ERR_NOT_FOUND);
    }
    const std::string name = ClaimName(OrEmpty(device));
    const bool heldBefore = Holds(name);
    // Whoever merely asks who holds a disk holds its lock for a moment too, and is no holder.
    constexpr int kTries = 100;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const ClaimWriting writing(name);
        switch (ClaimFromTheKilled(name)) {
        case Taken::Impossible:
            return Fail(QLIBC_ERR_OPEN_FAILED);
        case Taken::ByOthers:
            if (ClaimOf(name)) {
                return 0;
            }
            break;
        case Taken::Yes:
            if (IsPromised(device)) {
                LetGo(name);
                return 0;
            }
            // A claim without its note would pass for the one who held it last.
            if (!NoteClaim(name, std::to_string(use))) {
                if (!heldBefore) {
                    LetGo(name);
                }
                return Fail(QLIBC_ERR_OPEN_FAILED);
            }
            return 1;
        }
    }
    return 0;
}

int KOVADiskUnclaim(const char* device)
{
    KOVA_GATE(-1, device);
    if (OrEmpty(device).starts_with(kDevicePrefix)) {
        LetGo(ClaimName(OrEmpty(device)));
    }
    return 0;
}

int KOVADiskClaimHolderGet(const char* device, int* pid, int* use)
{
    KOVA_GATE(-1, device, pid, use);
    if (!IsDrive(device) || pid == nullptr || use == nullptr) {
        return Fail(QLIBC_ERR_NOT_FOUND);
    }
    const std::string name = ClaimName(OrEmpty(device));
    if (!CanBeClaimed(name)) {
        return Fail(QLIBC_ERR_OPEN_FAILED);
    }
    const auto holder = ClaimOf(name);
    if (!holder) {
        return 0;
    }
    // Only a job that still has the claim is named: its note outlives it while the claimer's family holds on.
    *pid = holder->forked && StillHolds(holder->keeper, name) ? holder->keeper : 0;
    *use = ToNumber<int>(holder->note).value_or(0);
    return 1;
}
