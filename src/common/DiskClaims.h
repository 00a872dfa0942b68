// The claims through which a job has the disks that it changes to itself.
#pragma once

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

} // namespace KOVA
