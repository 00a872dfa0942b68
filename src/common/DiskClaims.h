// The claims through which a job has the disks that it changes to itself.
#pragma once

#include <string>
#include <vector>

namespace KOVA {

/// Claims each disk for a DISK_CLAIM_ use. False when another job holds one of them, which is logged as in
/// use; this process then lets go of those that it had claimed. A device that is no disk is left for the work
/// to refuse.
bool ClaimDisks(const std::vector<std::string>& devices, int use);
/// Lets go of them in this process; the job that it has forked keeps them.
void UnclaimDisks(const std::vector<std::string>& devices);

} // namespace KOVA
