// What the tests of pools and of the newer interface start from.
#pragma once

#include "support/Test.h"

/// A scheduled trim of pool_1, as the trim settings would leave it.
inline void AddTrimTask(Machine& machine)
{
    machine.EditState([](Json::Value& state) {
        state["scheduler"]["tasks"] = J(R"([{"id": 7}])");
        state["trim_tasks"]["/dev/vg1"] = 7;
    });
}

class PoolTest : public MachineTest {
protected:
    /// pool_1, at /dev/vg1, on sda to sdc.
    void NewPool(const std::string& deviceType = "raid_5")
    {
        machine.Do(kPool, "create", {{"device_type", deviceType}, {"disk_id", Ids("sda", "sdb", "sdc")}});
        machine.Forget();
    }

    /// The same pool with /volume1, of 1000 bytes, on it.
    void NewPoolWithVolume()
    {
        NewVolume("raid_5", Ids("sda", "sdb", "sdc"), {{"is_pool_child", true}, {"allocate_size", "1000"}});
    }

    void AddTrimTask() { ::AddTrimTask(machine); }

    bool HasTrimTask()
    {
        const auto state = machine.State();
        return !state["scheduler"]["tasks"].empty() || !state["trim_tasks"].empty();
    }

    /// Clears the faults and what was recorded, for the next row of a table.
    void Afresh()
    {
        machine.ClearFaults();
        machine.Forget();
    }

    const Object pool{{"space_id", "pool_1"}};
};
