// What of a space is never given out again. A space's path, its volume's path or its LUN's name go to the
// next space once it has gone, so a job that looked a space up before its lock finds it again by its uuid.
#pragma once

#include "kova/space.h"

#include <json/value.h>
#include <map>
#include <optional>
#include <string>

namespace KOVA {

/// The uuid of the space at `path`, a device path or a reference path, read in one look. Nothing when no
/// space is there or its uuid cannot be read; the reason is logged.
std::optional<std::string> SpaceUuidAt(const std::string& path);

/// Whether the space at `path` is still the one with `uuid`. False when another has taken the path, none is
/// there, or it cannot be told: a job that changes a space acts only on the one that its request named.
bool StillTheSpace(const std::string& path, const std::string& uuid);

/// The uuid of the space that the record was read from. Nothing when it cannot be read; the reason is logged.
std::optional<std::string> SpaceUuidOf(const _space_info_& space);

/// Whether the record was read from the space with `uuid`. A record tells of the space as it was read, so a
/// request that holds one changes, through it, only that space.
bool IsTheSpace(const _space_info_& space, const std::string& uuid);

/// A space as a request named it: where it was, and what tells it from any that takes its place.
struct NamedSpace {
    std::string path;
    std::string uuid;
};

/// The space that an id of the user interface names, found with its uuid in one look, so that a request's
/// first look at what it names is also the one that tells the thing. Nothing when no space has the id, or it
/// cannot be told yet; the reason is logged.
std::optional<NamedSpace> SpaceNamedBy(const Json::Value& id);

/// The uuids of the spaces as they stood when it was made, by device and reference path. An id goes to the
/// next space once its own has gone, so a request that is given one takes this before it resolves the id:
/// the space that it then finds at the path is the one that stood there, even when another has taken the id
/// since, and its job acts on that one only.
class SpacesSeen {
public:
    SpacesSeen();

    /// Nothing when no space with a uuid stood at `path`.
    std::optional<std::string> UuidAt(const std::string& path) const;

private:
    std::map<std::string, std::string> uuids_;
};

} // namespace KOVA
