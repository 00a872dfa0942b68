#pragma once

#include "sim/model/Field.h"

#include <cstdint>
#include <string>

namespace sim {

/// The mounted file system of a USB or eSATA device.
struct ExternalVolume {
    std::string bus = "usb"; ///< usb or esata
    int id = 1;              ///< its number on that bus
    std::string fsType = "ext4";
    uint64_t size = 1000204886016;
    uint64_t used = 0;
    bool writable = true;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"bus", &ExternalVolume::bus},        Field{"id", &ExternalVolume::id},
            Field{"fs_type", &ExternalVolume::fsType}, Field{"size", &ExternalVolume::size},
            Field{"used", &ExternalVolume::used},      Field{"writable", &ExternalVolume::writable},
        };
    }
};

} // namespace sim
