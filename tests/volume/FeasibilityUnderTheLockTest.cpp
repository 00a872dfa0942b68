#include "support/Test.h"

namespace {

void Nothing(Machine&) {}

/// volume_1, a hybrid volume on sda and sdb, in pool_1.
void Hybrid(Machine& machine)
{
    machine.Do(kVolume, "create",
               {{"device_type", "vkz_with_1_disk_protect"}, {"disk_id", Ids("sda", "sdb")}});
}

/// pool_1, a RAID 5 pool at /dev/vg1 on sda to sdc.
void Raid5(Machine& machine)
{
    machine.Do(kPool, "create", {{"device_type", "raid_5"}, {"disk_id", Ids("sda", "sdb", "sdc")}});
}

/// The space, at /dev/md2, of a volume that has gone.
void Unused(Machine& machine)
{
    machine.Do(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sda")}});
    machine.Do(kVolume, "delete", {{"space_id", "volume_1"}});
}

// A job makes its request's feasibility check again once it holds the lock, with the request's force: a
// reason may have come while it waited. Each job meets a hard reason though forced, a soft one unforced, and
// then a soft one forced, which alone it goes past.
TEST(SpaceJobs, AReasonThatCameWhileTheJobWaitedRefusesItUnderTheLock)
{
    const Object volume{{"space_id", "volume_1"}, {"pool_path", "pool_1"}};
    const Object pool{{"space_id", "pool_1"}};
    struct Row {
        const char* api;
        const char* method;
        void (*prepare)(Machine&);
        Object params;
        const char* lost; ///< the disk that drops out first, for a repair
        std::string action;
        std::string operation; ///< the call that makes the change
        int type;
    };
    const Row rows[] = {
        {kVolume, "expand_by_add_disk", Hybrid, volume.With({{"disk_id", Ids("sdc")}}), nullptr,
         "ExpandByAddDisk", "Space::Expand", 37},
        {kVolume, "expand_unallocated", Hybrid, volume, nullptr, "ExpandUnalloc", "Space::ExpandUnalloc", 40},
        {kVolume, "repair", Hybrid, volume.With({{"disk_id", Ids("sdd")}}), "sdb", "Repair", "Space::Repair",
         38},
        {kVolume, "migrate", Hybrid,
         volume.With({{"disk_id", Ids("sdc", "sdd")}, {"device_type", "vkz_with_2_disk_protect"}}), nullptr,
         "Migrate", "Space::Migrate", 39},
        {kPool, "expand_by_add_disk", Raid5, pool.With({{"disk_id", Ids("sdd")}}), nullptr, "ExpandByAddDisk",
         "Space::Expand", 37},
        {kPool, "expand_unallocated", Raid5, pool, nullptr, "ExpandUnalloc", "Space::ExpandUnalloc", 40},
        {kPool, "repair", Raid5, pool.With({{"disk_id", Ids("sdf")}}), "sda", "Repair", "Space::Repair", 38},
        {kPool, "migrate", Raid5, pool.With({{"disk_id", Ids("sde")}, {"device_type", "raid_6"}}), nullptr,
         "Migrate", "Space::Migrate", 39},
        {kVolume,
         "create",
         Nothing,
         {{"device_type", "basic"}, {"disk_id", Ids("sda")}},
         nullptr,
         "Create",
         "Space::Create",
         22},
        {kVolume,
         "create_on_existing_pool",
         Raid5,
         {{"pool_path", "pool_1"}, {"allocate_size", "1000"}},
         nullptr,
         "CreateOnPool",
         "Volume::CreateWithFsType",
         22},
        {kVolume,
         "deploy_unused",
         Unused,
         {{"space_path", "/dev/md2"}},
         nullptr,
         "CreateOnPool",
         "Volume::DeployUnusedWithFsType",
         22},
        {kPool,
         "create",
         Nothing,
         {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}},
         nullptr,
         "Create",
         "Space::Create",
         23},
    };
    for (const Row& row : rows) {
        Machine own;
        row.prepare(own);
        if (row.lost != nullptr) {
            LoseDisk(own, row.lost);
        }
        for (const auto& [level, force] : {std::pair{"hard", true}, {"soft", false}, {"soft", true}}) {
            const bool done = std::string(level) == "soft" && force;
            SCOPED_TRACE(row.api + (" " + std::string(row.method)) + ", " + level +
                         (force ? ", forced" : ""));
            const Json::Value spaces = own.State()["spaces"];
            own.Forget();
            own.Hold("KOVASpaceLock", 0, Machine::kForkedOnly);
            ASSERT_THAT(own.Call(row.api, row.method, row.params.With({{"force", force}})), Succeeded());
            own.Reached("KOVASpaceLock");
            own.ClearFaults();
            own.EditState([&, level = level](Json::Value& state) {
                state["feasibility"] = Ids(Object{{"type", row.type}, {"level", level}, {"reason", "busy"}});
            });
            own.Release("KOVASpaceLock");
            own.Wait();
            own.EditState([](Json::Value& state) { state["feasibility"] = Ids(); });
            EXPECT_THAT(own.Actions(row.action).back(), Ended(done));
            EXPECT_THAT(own.Trace(row.operation), SizeIs(done ? 1 : 0));
            EXPECT_THAT(own.Trace("StorageUtil::ProgressEnd"), SizeIs(1));
            if (!done) {
                EXPECT_EQ(own.State()["spaces"], spaces);
                EXPECT_THAT(own.Log(), HasSubstr("no longer feasible: {\"feasibility\":{\"" +
                                                 std::string(level) + "\":[\"busy\"]}}"));
            }
        }
    }
}

} // namespace
