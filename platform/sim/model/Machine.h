// The state of the simulated machine, and the only two ways to get at it.
#pragma once

#include "sim/model/Cache.h"
#include "sim/model/Disk.h"
#include "sim/model/ExternalVolume.h"
#include "sim/model/Firmware.h"
#include "sim/model/Iscsi.h"
#include "sim/model/Scheduler.h"
#include "sim/model/Space.h"
#include "sim/model/System.h"

#include <functional>
#include <map>
#include <memory>

namespace sim {

struct Machine {
    std::vector<Disk> disks;
    std::vector<Disk> esataDisks; ///< no space is built on these
    DriveDatabase driveDatabase;
    Firmware firmware;
    std::vector<Enclosure> enclosures;
    std::vector<Space> spaces;
    std::vector<ExternalVolume> externalVolumes;
    std::vector<Job> jobs; ///< in the order in which they began
    std::vector<LockUser> lockUsers;
    std::map<std::string, int> trimTasks; ///< by the space's device path
    Scheduler scheduler;
    Iscsi iscsi;
    std::vector<Cache> caches;
    CacheSystem cacheSystem;
    Spares spares;
    RaidSettings raid;
    Services services;
    std::vector<FeasibilityRule> feasibility;
    std::optional<Peer> peer;
    std::string cloudToken;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"disks", &Machine::disks},
            Field{"esata_disks", &Machine::esataDisks},
            Field{"drive_database", &Machine::driveDatabase},
            Field{"firmware", &Machine::firmware},
            Field{"enclosures", &Machine::enclosures},
            Field{"spaces", &Machine::spaces},
            Field{"external_volumes", &Machine::externalVolumes},
            Field{"jobs", &Machine::jobs},
            Field{"lock_users", &Machine::lockUsers},
            Field{"trim_tasks", &Machine::trimTasks},
            Field{"scheduler", &Machine::scheduler},
            Field{"iscsi", &Machine::iscsi},
            Field{"caches", &Machine::caches},
            Field{"cache_system", &Machine::cacheSystem},
            Field{"spares", &Machine::spares},
            Field{"raid", &Machine::raid},
            Field{"services", &Machine::services},
            Field{"feasibility", &Machine::feasibility},
            Field{"peer", &Machine::peer},
            Field{"cloud_token", &Machine::cloudToken},
        };
    }
};

inline constexpr const char* kStateFile = "/var/lib/kova/machine.json";

/// The machine as it is now. Keep the pointer in a variable for as long as anything of it is in use.
/// Throws std::runtime_error when the state file is damaged.
std::shared_ptr<const Machine> Read();
/// Runs `change` alone among all processes and keeps what it did only when it returns true. Do not nest.
bool Change(const std::function<bool(Machine&)>& change);

/// Throws std::runtime_error, saying where, for JSON that does not describe a machine.
Machine MachineFromJson(const Json::Value& json);
bool Save(const Machine& machine);

/// The first item of a container whose member has the value, or null.
template <typename Container, typename Member, typename Value>
auto* Find(Container& items, Member member, const Value& value)
{
    const auto found =
        std::find_if(items.begin(), items.end(), [&](auto& item) { return item.*member == value; });
    return found != items.end() ? &*found : nullptr;
}

template <typename Container, typename Value>
bool Contains(const Container& items, const Value& value)
{
    return std::find(items.begin(), items.end(), value) != items.end();
}

/// The disk with that device path, or null. `M` is Machine or const Machine, here and elsewhere.
template <typename M>
auto* FindDisk(M& machine, std::string_view device)
{
    constexpr std::string_view kPrefix = "/dev/";
    return device.starts_with(kPrefix) ? Find(machine.disks, &Disk::name, device.substr(kPrefix.size()))
                                       : nullptr;
}

/// The space with that device path or reference path, or null.
template <typename M>
auto* FindSpace(M& machine, std::string_view path)
{
    auto* space = Find(machine.spaces, &Space::path, path);
    return space != nullptr || path.empty() ? space : Find(machine.spaces, &Space::reference, path);
}

/// The space whose disks hold this one: its pool, or the space itself.
template <typename M, typename S>
S& HostOf(M& machine, S& space)
{
    S* pool = FindSpace(machine, space.pool);
    return pool != nullptr ? *pool : space;
}

} // namespace sim
