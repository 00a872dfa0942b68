// The paths and ids of spaces. A name that is handed out is claimed, so that no other request gets it while
// the job that will use it is still on its way; a process that asks again gets the same name again.
#pragma once

#include "sim/model/Machine.h"

namespace sim {

/// One number names a space on disks in all three forms.
int ClaimSpaceNumber();
/// Keeps the number of a space that is about to go from being handed out again, if it can be claimed.
void KeepSpaceNumber(int number);
std::string SpaceId(int number);
std::string RaidPath(int number);
std::string PoolPath(int number);
/// The number in a path or id of those three forms; 0 for any other text.
int SpaceNumber(std::string_view name);
/// A space on a virtual disk's partition has its number only in its id.
int SpaceNumber(const Space& space);

std::string ClaimSsdId();

std::string ClaimVolumePath();
/// Claims a volume path that the user chose. False when it is no such path or is promised to another.
bool ClaimVolumePath(const std::string& path);
/// The number in "/volume3"; 0 for any other text.
int VolumeNumber(std::string_view path);

/// The id of a volume or LUN: volume_3 for /volume3, iscsilun_db for db.
std::string ReferenceId(_space_reference_type_ kind, const std::string& reference);

struct Resolved {
    std::string path; ///< a reference path for the id of a volume or LUN, else a device path
    _space_reference_type_ kind;
};
/// What an id of the user interface, or a path, stands for. Knows what is still being created too.
std::optional<Resolved> ResolveId(const Machine& machine, const std::string& id);

} // namespace sim
