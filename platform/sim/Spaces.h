// The rules by which spaces are made, changed and removed. Each function leaves the machine as it was when
// it refuses, so it also serves, on a copy, to check a request or to estimate its outcome.
#pragma once

#include "core/Lists.h"
#include "sim/Layouts.h"
#include "sim/model/Machine.h"

namespace sim {

using platform::Texts;

/// The space that has the disk as a member, or null.
const Space* SpaceOnDisk(const Machine& machine, const Disk& disk);
/// Neither a member of a space, nor a hot spare, nor the system's own disk, nor deactivated or being wiped.
bool IsFree(const Machine& machine, const Disk& disk);
/// Nothing when a device is unknown or named twice.
std::optional<std::vector<ArrayMember>> AsMembers(const Machine& machine, const Texts& devices);
/// The same, and nothing too when one of them is not free.
std::optional<std::vector<ArrayMember>> AsFreeMembers(const Machine& machine, const Texts& devices);

uint64_t CapacityOf(const Space& space);
/// What a pool has given out; all of any other space that has something deployed on it.
uint64_t UsedOf(const Machine& machine, const Space& space);
/// What the files and the file LUNs of a volume take.
uint64_t FileSystemUsedOf(const Machine& machine, const Space& volume);
/// The space itself, or the children of a pool, as far as they are of the given kinds.
std::vector<const Space*> DeployedOn(const Machine& machine, const Space& space,
                                     _space_reference_type_ kinds);

/// An unused space over free disks, at its full capacity; null when they do not suit the layout.
Space* AddArray(Machine& machine, int number, const Layout& layout, const Texts& devices);
void TurnIntoPool(Space& space);
/// Gives an unused space to a volume path or LUN name that no other space has.
bool Deploy(Machine& machine, Space& space, _space_reference_type_ kind, const std::string& reference);
/// A child of the pool; a size of 0 takes all that is free. Null when it does not fit.
Space* AddChild(Machine& machine, const std::string& poolPath, uint64_t size, _space_reference_type_ kind,
                const std::string& reference);

/// These change the members and leave the new room unallocated.
bool AddDisks(const Machine& machine, Space& space, const Texts& devices);
bool ReplaceLostDisks(Machine& machine, Space& space, const Texts& devices);
bool ChangeLayout(const Machine& machine, Space& space, const Layout& layout, const Texts& devices);

/// Whether an SSD cache is stacked on the space, or is made of it and stacked on another.
bool HasAttachedCache(const Machine& machine, const Space& space);
/// Whether removing the space would destroy something: children, a mounted volume, a LUN or a cache.
bool HoldsData(const Machine& machine, const Space& space);
/// Takes away what is deployed: a child goes back to its pool, any other space becomes unused.
/// A volume takes its shares, packages and file LUNs with it, here and in RemoveSpace.
void Undeploy(Machine& machine, const std::string& path);
/// The space goes with its trim and the trim's task.
void RemoveSpace(Machine& machine, const std::string& path);
/// Gives the trim that a space keeps at one device path, and its task, which names that path, the space's new
/// path.
void MoveTrim(Machine& machine, const std::string& from, const std::string& to);

} // namespace sim
