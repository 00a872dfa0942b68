#include "support/Test.h"

namespace {

using Settings = MachineTest;
using Spares = MachineTest;

const Object kPlan{{"start_time", 120},
                   {"schedule_plan", "monthly"},
                   {"interval", 3},
                   {"scheEnabled", 1},
                   {"runTimeOption", "night"}};

Object SpareList(const std::string& device)
{
    return {{"spares", Ids(Object{{"path", device}})}};
}

TEST_F(Settings, TheResyncSpeedIsReadBackAndNeverWraps)
{
    machine.Do(kStorage, "set_resync_speed",
               {{"speed_option", "custom"}, {"speed_max", 800}, {"speed_min", "5"}});
    EXPECT_EQ(machine.Args("KOVARAIDResyncSpeedSet"), Ids("custom", 800000, 10000));
    for (const auto& speed : Ids(2147484, -2147484, J("5000000000"))) {
        EXPECT_THAT(machine.Call(kStorage, "set_resync_speed", {{"speed_option", "x"}, {"speed_min", speed}}),
                    Refused(101));
    }
    EXPECT_EQ(machine.Do(kStorage, "get_resync_speed"),
              J(R"({"speed_option": "custom", "speed_max": 800, "speed_min": 10})"));
}

TEST_F(Settings, TheScrubbingPlanIsReadBackAndShowsInTheOverview)
{
    const auto volume = NewVolume("raid_1", Ids("sda", "sdb"));
    EXPECT_EQ(machine.Overview()["env"]["data_scrubbing"], Object());
    machine.Do(kStorage, "set_schedule_plan", kPlan);
    EXPECT_EQ(machine.Args("sleep"), Ids(2));
    machine.Do(kStorage, "set_data_scrubbing_schedule", {{"schedule_spaces", Ids(volume)}});
    EXPECT_THAT(machine.Call(kStorage, "set_data_scrubbing_schedule", {{"schedule_spaces", Ids("pool_9")}}),
                Refused(117));
    EXPECT_EQ(machine.Do(kStorage, "get_schedule_plan")["schedule"],
              kPlan.With({{"schedule_spaces", Ids("pool_1")}}));

    for (const auto& [set, shown] :
         {std::pair{"paused", "paused"}, {"2", "done"}, {"4", "disabled"}, {"3", "none"}}) {
        machine.Do(kStorage, "set_data_scrubbing_schedule_status", {{"schedule_status", set}});
        EXPECT_EQ(machine.Overview()["env"]["data_scrubbing"],
                  (Object{{"sche_enabled", "1"}, {"sche_status", shown}}));
    }
}

TEST_F(Settings, RefusalsHaveTheirCodes)
{
    machine.Fail("KOVARAIDResyncSpeedUpdate");
    const std::tuple<const char*, Object, int> cases[] = {
        {"set_schedule_plan", kPlan.With({{"scheEnabled", true}}), 114},
        {"set_schedule_plan", kPlan.With({{"schedule_plan", "a\nscheduleenabled=1"}}), 117},
        {"set_resync_speed", {}, 114},
        {"set_data_scrubbing_schedule", {{"schedule_spaces", "pool_1"}}, 114},
        {"set_data_scrubbing_schedule_status", {{"schedule_status", 1}}, 114},
        {"repair_sys_partition", {}, 101},
        {"reload_raid_config", {}, 117},
    };
    for (const auto& [method, params, code] : cases) {
        EXPECT_THAT(machine.Call(kStorage, method, params), Refused(code, {})) << method;
    }
    EXPECT_THAT(machine.Trace("KOVARAIDStripeCacheTune"), IsEmpty());
}

TEST_F(Settings, TheSystemRaidKeepsDisksThatHoldDataAndItsLastCopy)
{
    EXPECT_THAT(machine.Call(kStorage, "set_system_raid", {{"disk_id", Ids()}}), Refused(117));
    NewVolume("basic", Ids("sda"));
    EXPECT_THAT(machine.Call(kStorage, "set_system_raid", {{"disk_id", Ids("sdb")}}), Refused(117));
    machine.Do(kStorage, "set_system_raid", {{"disk_id", Ids("sda", "sdb")}});
    EXPECT_EQ(machine.Do(kStorage, "load_system_raid")["disk_id"], Ids("sda", "sdb"));
}

TEST_F(Settings, AFailedSystemPartitionIsShownUntilItIsRepaired)
{
    machine.Describe({{"disks", J(R"([{"name": "sda"}, {"name": "sdb", "system": "failed"},
                                      {"name": "sdc", "system": "failed"}, {"name": "sdd", "system": "failed"}])")}});
    const auto volume = NewVolume("basic", Ids("sdc"));
    machine.Do(kStorage, "repair_sys_partition", {{"space_id", volume}});
    EXPECT_EQ(machine.Overview()["env"]["status"]["suggestions"], J(R"([
        {"str": "volume_status_sysfailedremind2", "note": "system partition failed"},
        {"str": "volume_status_sysfailedrepair", "note": "system partition failed", "arg": ["Drive 2, Drive 4"]}])"));

    machine.SetTimeScale(1000);
    machine.Do(kStorage, "repair_system_partition");
    const auto env = machine.Overview()["env"];
    EXPECT_EQ(env["status"]["system_need_repair"], false);
    EXPECT_EQ(env["isSyncSysPartition"], true);
}

TEST_F(Settings, ARepairOfTheSystemPartitionKeepsToTheVolumeThatItsRequestNamed)
{
    machine.Describe({{"disks", J(R"([{"name": "sda"}, {"name": "sdb", "system": "failed"}])")}});
    NewVolume("basic", Ids("sdb"));
    // The repair holds the failed member, so the volume that takes the id is on another disk.
    EXPECT_THAT(WhileVolumeIsReplaced(kStorage, "repair_sys_partition", {{"space_id", "volume_1"}},
                                      "Space::RepairSystemPartition", "sda"),
                Refused(117));
    EXPECT_EQ(Entry(machine.State()["disks"], "name", "sdb")["system"], "failed");
}

TEST_F(Settings, TheLoginWarningNamesEachDiskOnceAndIsUsedUp)
{
    const std::string longLine = std::string(127, 'x') + "/dev/sdd\n";
    machine.WriteFile("/tmp/space/.warn_disks_contain_crashed_space",
                      "/dev/sdb1\n/dev/sdb3\n/dev/sdz\n" + longLine + "/dev/sdc");
    EXPECT_EQ(machine.Do(kStorage, "login_check"),
              J(R"({"isDisplay": true, "disk_contains_crashed_space": "sdb,sdc"})"));
    EXPECT_EQ(machine.Do(kStorage, "login_check"), J(R"({"isDisplay": false})"));
}

TEST_F(Spares, AreReadBackAndAreNotFreeForASpace)
{
    machine.Do(kSpare, "set", SpareList("/dev/sdc"));
    machine.Do(kSpareConf, "set", {{"disable_repair", Ids("pool_1")}, {"cross_repair", false}});
    EXPECT_THAT(machine.Actions("SetHotSpare"), ElementsAre(Began(), Ended(true)));
    EXPECT_THAT(Column(machine.Overview()["hotSpares"], "path"), ElementsAre("/dev/sdc"));
    EXPECT_EQ(machine.Overview()["hotSpareConf"],
              J(R"({"disable_repair": ["pool_1"], "cross_repair": false})"));
    EXPECT_THAT(machine.Call(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdc")}}),
                Refused(101));

    machine.Do(kSpare, "set", {{"spares", Ids()}});
    machine.Do(kSpareConf, "set", {{"disable_repair", Ids()}, {"cross_repair", 0}});
    EXPECT_EQ(machine.Overview()["hotSpares"], Ids());
    EXPECT_EQ(machine.Overview()["hotSpareConf"]["cross_repair"], true);
}

TEST_F(Spares, EveryRefusalWritesTheClosingEntry)
{
    NewVolume("basic", Ids("sda"));
    const std::tuple<Object, const char*, int, size_t> cases[] = {
        {{}, "", 101, 1},
        {{{"spares", J(R"([{"path": 5}])")}}, "", 117, 1},
        {SpareList("/dev/sdb"), "QLIBCSzListAlloc", 117, 1},
        {SpareList("/dev/sdb"), "QLIBCSzListPush", 117, 1},
        {SpareList("/dev/sdb"), "StorageUtil::HAValidRemote", 117, 1},
        {SpareList("/dev/sda"), "", 117, 2},
    };
    for (const auto& [params, failing, code, entries] : cases) {
        machine.Forget();
        machine.ClearFaults();
        machine.Fail(failing);
        EXPECT_THAT(machine.Call(kSpare, "set", params), Refused(code, {})) << Text(params) << failing;
        ASSERT_THAT(machine.Actions("SetHotSpare"), SizeIs(entries));
        EXPECT_THAT(machine.Actions("SetHotSpare").back(), Ended(false));
    }
    EXPECT_EQ(machine.Overview()["hotSpares"], Ids());
}

TEST_F(Spares, APolicyTooDeepToBeReadBackIsNotStored)
{
    const auto deep = J(std::string(199, '[') + std::string(199, ']'));
    EXPECT_THAT(machine.Call(kSpareConf, "set", {{"disable_repair", deep}}), Refused(117));
    EXPECT_EQ(machine.Overview()["hotSpareConf"]["disable_repair"], Ids());
}

} // namespace
