// The upgrade of drive firmware. What is on offer for a drive is in its own record.
#pragma once

#include "sim/model/Field.h"

#include <string>
#include <vector>

namespace sim {

struct FirmwareStep {
    std::string device;
    std::string serial;
    std::string from;
    std::string to;
    std::string uiJson;
    std::string state = "planned"; ///< planned, upgraded or failed

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"device", &FirmwareStep::device},  Field{"serial", &FirmwareStep::serial},
            Field{"from", &FirmwareStep::from},      Field{"to", &FirmwareStep::to},
            Field{"ui_json", &FirmwareStep::uiJson}, Field{"state", &FirmwareStep::state},
        };
    }
};

using FirmwarePlan = std::vector<FirmwareStep>;

struct Firmware {
    int kitVersion = 0;
    bool onShutdown = false;
    FirmwarePlan plan;
    FirmwarePlan toNotify; ///< the last upgrade, until the administrators have been told
    FirmwarePlan toShow;   ///< the same, until the interface has shown it

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"kit_version", &Firmware::kitVersion},
            Field{"on_shutdown", &Firmware::onShutdown},
            Field{"plan", &Firmware::plan},
            Field{"to_notify", &Firmware::toNotify},
            Field{"to_show", &Firmware::toShow},
        };
    }
};

} // namespace sim
