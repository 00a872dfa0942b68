// What the machine holds besides disks, spaces and LUNs.
#pragma once

#include "kova/feasibility.h"
#include "sim/model/Timed.h"

#include <json/value.h>
#include <string>
#include <vector>

namespace sim {

/// A reason that the feasibility check gives against a type of change.
struct FeasibilityRule {
    KOVA_FEASIBILITY_TYPE type = FEAS_SHARE;
    std::string level = "hard";
    std::string reason;
    std::string argument; ///< when set, only for a change with this among its arguments

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"type", &FeasibilityRule::type},
            Field{"level", &FeasibilityRule::level},
            Field{"reason", &FeasibilityRule::reason},
            Field{"argument", &FeasibilityRule::argument},
        };
    }
};

/// The other node of a high-availability pair.
struct Peer {
    bool online = true;
    std::string refusal; ///< the key of the text with which it refuses changes; empty when it agrees
    bool active = false; ///< it serves the clients, and this machine stands by
    std::string model;   ///< empty for this machine's own
    int kitError = 0;    ///< the code with which it refuses an offline kit

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"online", &Peer::online},      Field{"refusal", &Peer::refusal},
            Field{"active", &Peer::active},      Field{"model", &Peer::model},
            Field{"kit_error", &Peer::kitError},
        };
    }
};

/// A shared folder or an installed package.
struct Resident {
    std::string name;
    std::string volume;

    static constexpr auto Fields()
    {
        return std::tuple{Field{"name", &Resident::name}, Field{"volume", &Resident::volume}};
    }
};

struct Services {
    bool stopped = false;
    std::string databaseVolume;
    std::vector<Resident> shares;
    std::vector<Resident> packages;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"stopped", &Services::stopped},
            Field{"database_volume", &Services::databaseVolume},
            Field{"shares", &Services::shares},
            Field{"packages", &Services::packages},
        };
    }
};

struct Spares {
    std::vector<std::string> disks; ///< names
    bool crossRepair = true;
    Json::Value disableRepair{Json::arrayValue};

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"disks", &Spares::disks},
            Field{"cross_repair", &Spares::crossRepair},
            Field{"disable_repair", &Spares::disableRepair},
        };
    }
};

struct RaidSettings {
    std::string resyncOption = "default";
    int resyncMax = 600000; ///< KB/s
    int resyncMin = 10000;
    bool resyncMinimized = false;
    Timed systemSync;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"resync_option", &RaidSettings::resyncOption},
            Field{"resync_max", &RaidSettings::resyncMax},
            Field{"resync_min", &RaidSettings::resyncMin},
            Field{"resync_minimized", &RaidSettings::resyncMinimized},
            Field{"system_sync", &RaidSettings::systemSync},
        };
    }
};

} // namespace sim
