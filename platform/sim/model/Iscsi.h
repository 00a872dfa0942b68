#pragma once

#include "sim/model/Field.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Lun {
    int lid = 0;
    std::string name; ///< a block LUN's space has it as its reference
    std::string uuid;
    uint64_t size = 0;
    std::string location; ///< a file LUN's volume; empty for a block LUN

    bool IsBlock() const { return location.empty(); }

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"lid", &Lun::lid},   Field{"name", &Lun::name},         Field{"uuid", &Lun::uuid},
            Field{"size", &Lun::size}, Field{"location", &Lun::location},
        };
    }
};

struct Target {
    int tid = 0;
    std::string name;
    std::string iqn;
    bool enabled = true;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"tid", &Target::tid},
            Field{"name", &Target::name},
            Field{"iqn", &Target::iqn},
            Field{"enabled", &Target::enabled},
        };
    }
};

struct Iscsi {
    std::vector<Lun> luns;
    std::vector<Target> targets;
    bool isnsEnabled = false;
    std::string isnsAddress;
    std::string journalVolume;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"luns", &Iscsi::luns},
            Field{"targets", &Iscsi::targets},
            Field{"isns_enabled", &Iscsi::isnsEnabled},
            Field{"isns_address", &Iscsi::isnsAddress},
            Field{"journal_volume", &Iscsi::journalVolume},
        };
    }
};

} // namespace sim
