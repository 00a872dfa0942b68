// The tasks of the newer interface: the request hands its task over to the host, and the task's process
// polls, five seconds apart, until the work has settled. The work itself runs where the gate does not see it.
#include "support/Jobs.h"

namespace {

Texts Handover(const std::string& identity)
{
    return {"SetRequest", "SetGroupAttr admin", "SetRemoveAttr false", "SetPrefixAttr storage",
            "Start " + identity};
}

/// The task's first list comes back empty, a miss, and the task waits after it.
void MissFirst(Machine& machine, const char* list)
{
    machine.Fault(list, {{"return", true}, {"times", 1}});
    machine.Hold("sleep");
}

/// Lets the task go on from the call where it waits once the work has ended, so that it finds the target
/// settled.
std::function<void(Machine&)> AfterTheWork(const char* call)
{
    return [call](Machine& machine) {
        machine.Reached(call);
        Await("the end of the work",
              [&] { return machine.Overview()["env"]["is_space_actioning"] == false; });
        machine.Release(call);
    };
}

const Object creation{{"allocate_size", "0"},    {"disk_id", Ids("sda", "sdb", "sdc")},
                      {"device_type", "raid_5"}, {"is_pool_child", false},
                      {"is_disk_check", false},  {"spare_disk_count", "0"}};

const Job tasks[] = {
    {
        .name = "CreateAVolume",
        .api = kCoreVolume,
        .method = "create",
        .params = creation,
        .steps = {Handover("/volume1"), {"sleep 5"}},
        .prepare = [](Machine& machine) { MissFirst(machine, "Volume::DumpVolumes"); },
        .meanwhile = AfterTheWork("sleep"),
    },
    {
        .name = "CreateAVolumeOnAPool",
        .api = kCoreVolume,
        .method = "create_on_pool",
        .params = {{"pool_path", "pool_1"}, {"allocate_size", "1000"}},
        .steps = {Handover("/volume1"), {"sleep 5"}},
        .prepare =
            [](Machine& machine) {
                NewPool(machine);
                MissFirst(machine, "Volume::DumpVolumes");
            },
        .meanwhile = AfterTheWork("sleep"),
    },
    {
        .name = "ExpandAPoolChild",
        .api = kCoreVolume,
        .method = "expand_pool_child",
        .params = {{"space_id", "volume_1"}, {"new_size", "2000"}},
        .steps = {Handover("/volume1"), {"sleep 5"}},
        .prepare =
            [](Machine& machine) {
                NewVolume(machine, "raid_1", Ids("sda", "sdb"),
                          {{"is_pool_child", true}, {"allocate_size", "1000"}});
                MissFirst(machine, "Volume::DumpVolumes");
            },
        .meanwhile = AfterTheWork("sleep"),
    },
    {
        // The request names the task by the id that the next free pool path will have.
        .name = "CreateAPool",
        .api = kCorePool,
        .method = "create",
        .params = creation,
        .steps = {Then({"Pool::FindUnsedPoolPath"}, Handover("pool_1")), {"sleep 5"}},
        .prepare = [](Machine& machine) { MissFirst(machine, "Pool::DumpPools"); },
        .meanwhile = AfterTheWork("sleep"),
    },
    {
        .name = "ExpandAPool",
        .api = kCorePool,
        .method = "expand_by_add_disk",
        .params = {{"space_id", "pool_1"}, {"disk_id", Ids("sdd")}},
        .steps = {Handover("pool_1"), {"sleep 5"}},
        .prepare =
            [](Machine& machine) {
                NewPool(machine);
                MissFirst(machine, "Pool::DumpPools");
            },
        .meanwhile = AfterTheWork("sleep"),
    },
    {
        // A pool that has gone by the first poll ends its task at once.
        .name = "DeleteAPool",
        .api = kCorePool,
        .method = "delete",
        .params = {{"space_id", "pool_1"}},
        .steps = {Handover("pool_1")},
        .prepare =
            [](Machine& machine) {
                NewPool(machine);
                machine.Hold("Pool::DumpPools");
            },
        .meanwhile = AfterTheWork("Pool::DumpPools"),
    },
};

INSTANTIATE_TEST_SUITE_P(Tasks, Jobs, ValuesIn(tasks), JobName);

} // namespace
