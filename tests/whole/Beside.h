// Two preparations written apart, laid side by side on one machine: the second gets disks, names and ids of
// its own, so that the two meet only on what their jobs truly share.
#pragma once

#include "whole/Requests.h"

#include <optional>
#include <set>

namespace whole {

struct Beside {
    /// The preparation of both.
    Json::Value preparation;
    /// The second job's row, which names its own disks, names and ids.
    Json::Value second;
    /// What the second job's things are called there, by what they are called on its own preparation: "disk
    /// sda" as "disk sdm", "space /dev/md2" as "space /dev/md3", "LUN db" as "LUN dbb".
    std::map<std::string, std::string> things;
};

/// The two rows' preparations side by side, with the second job renamed to its own things; nothing where they
/// cannot stand together, and `why` tells why. `touched` is what the second job touches alone.
std::optional<Beside> LayBeside(const Json::Value& first, const Json::Value& second,
                                const std::set<std::string>& touched, std::string& why);

} // namespace whole
