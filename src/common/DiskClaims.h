// The claims through which a job has the disks that it changes to itself.
#pragma once

#include "kova/core.h"
#include "kova/drive.h"

#include <functional>
#include <string>
#include <vector>

namespace KOVA {

/// Claims each disk for a DISK_CLAIM_ use. False, with the reason logged, when another job holds one of them
/// or one cannot be claimed; this process then lets go of those that it had claimed.
bool ClaimDisks(const std::vector<std::string>& devices, int use);
/// Logs why KOVADiskClaim answered `claimed`, other than 1.
void LogClaimRefusal(const char* device, int claimed);
/// Lets go of them in this process; the job that it has forked keeps them.
void UnclaimDisks(const std::vector<std::string>& devices);
/// The claim of disks that a request changes itself, from its first change to its last.
class HeldDisks {
public:
    /// Claims them as ClaimDisks does.
    HeldDisks(std::vector<std::string> devices, int use);
    ~HeldDisks();
    HeldDisks(const HeldDisks&) = delete;
    HeldDisks& operator=(const HeldDisks&) = delete;

    bool Held() const { return held_; }

private:
    std::vector<std::string> devices_;
    bool held_;
};

/// Forks a job that makes an array of `disks` or changes one with them, the disks claimed by this request
/// first: the job keeps them until it ends, however it ends. False, with nothing changed and the reason
/// logged, when another job holds one of them, and when the fork failed.
bool RunOnClaimedDisks(const QLIBSZLIST* disks, const std::function<void()>& job);

} // namespace KOVA
