// What of a space is never given out again. A space's path, its volume's path or its LUN's name go to the
// next space once it has gone, so a job that looked a space up before its lock finds it again by its uuid.
#pragma once

#include <json/value.h>

#include <optional>
#include <string>

namespace KOVA {

/// The uuid of the space at `path`, a device path or a reference path. Nothing when no space is there or its
/// uuid cannot be read; the reason is logged.
std::optional<std::string> SpaceUuidAt(const std::string& path);

/// Whether the space at `path` is still the one with `uuid`. False when another has taken the path, none is
/// there, or it cannot be told: a job that changes a space acts only on the one that its request named.
bool StillTheSpace(const std::string& path, const std::string& uuid);

/// A space as a request named it: where it was, and what tells it from any that takes its place.
struct NamedSpace {
    std::string path;
    std::string uuid;
};

/// The space that an id of the user interface names, found with its uuid in one look, so that a request's
/// first look at what it names is also the one that tells the thing. Nothing when no space has the id, or it
/// cannot be told yet; the reason is logged.
std::optional<NamedSpace> SpaceNamedBy(const Json::Value& id);

} // namespace KOVA
