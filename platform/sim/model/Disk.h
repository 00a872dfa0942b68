#pragma once

#include "sim/model/Drive.h"

#include <cstdint>
#include <string>

namespace sim {

struct Disk {
    std::string name;
    uint64_t size = 4000787030016;
    std::string kind = "hdd"; ///< hdd, ssd, sas or nvme
    std::string model = "KH4000";
    std::string serial;
    std::string container = "internal"; ///< internal, ebox, system or esata
    unsigned unit = 0;                  ///< the expansion unit, from 1
    int bay = 0;
    unsigned sectorSize = 512;
    int temperature = 35;
    std::string system; ///< its part in the system RAID: member, failed, swap_failed or none
    bool deactivated = false;
    std::optional<Drive> drive;

    std::string Device() const { return "/dev/" + name; }
    bool IsSsd() const { return kind == "ssd" || kind == "nvme"; }

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"name", &Disk::name},
            Field{"size", &Disk::size},
            Field{"kind", &Disk::kind},
            Field{"model", &Disk::model},
            Field{"serial", &Disk::serial},
            Field{"container", &Disk::container},
            Field{"unit", &Disk::unit},
            Field{"bay", &Disk::bay},
            Field{"sector_size", &Disk::sectorSize},
            Field{"temperature", &Disk::temperature},
            Field{"system", &Disk::system},
            Field{"deactivated", &Disk::deactivated},
            Field{"drive", &Disk::drive},
        };
    }
};

/// An expansion unit. Its number is its place in the list, from 1.
struct Enclosure {
    std::string model; ///< empty for a unit that cannot tell
    bool powered = true;

    static constexpr auto Fields()
    {
        return std::tuple{Field{"model", &Enclosure::model}, Field{"powered", &Enclosure::powered}};
    }
};

} // namespace sim
