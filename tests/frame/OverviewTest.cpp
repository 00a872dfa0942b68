#include "support/Test.h"

namespace {

using Overview = MachineTest;

Json::Value EnvOf(const Object& description)
{
    Machine machine;
    machine.Describe(description);
    return machine.Overview()["env"];
}

TEST_F(Overview, TheDefaultMachineIsEmptyAndHealthy)
{
    const auto overview = machine.Overview();
    EXPECT_THAT(overview.getMemberNames(),
                UnorderedElementsAre("ssdCaches", "env", "storagePools", "volumes", "iscsiLuns",
                                     "iscsiTargets", "disks", "hotSpares", "hotSpareConf", "ports"));
    EXPECT_EQ(overview["volumes"], Ids());
    EXPECT_EQ(overview["disks"].size(), 12U);
    const auto& env = overview["env"];
    EXPECT_EQ(env["status"], J(R"({"system_need_repair": false, "system_crashed": false})"));
    EXPECT_EQ(env["bay_number"], "12");
    EXPECT_EQ(env["max_fs_bytes_high_end"], "219902325555200");
    EXPECT_THAT(env["unique_key"].asString(), SizeIs(10));
    EXPECT_EQ(machine.Log(), "");
}

TEST_F(Overview, TheEnvironmentHasEachOfItsKeys)
{
    Json::Value env = machine.Overview()["env"];
    EXPECT_THAT(env["unique_key"].asString(), SizeIs(10));
    env.removeMember("unique_key");
    EXPECT_EQ(env, J(R"({
        "status": {"system_need_repair": false, "system_crashed": false},
        "data_scrubbing": {},
        "space_size_limit": {"is_limited": false, "size_limit": 0, "allocatable_size": 0},
        "model_name": "KV1200",
        "bay_number": "12",
        "is_space_actioning": false,
        "support": {"ebox": false, "sysdef": true, "raid_cross": false},
        "ebox": [],
        "max_fs_bytes": "118747255799808",
        "max_fs_bytes_high_end": "219902325555200",
        "max_fs_bytes_1PB": "1125899906842624",
        "isns_server": "",
        "isns": {"address": "", "enabled": false},
        "batchtask": {"remain_task": 64, "max_task": 64},
        "showpooltab": false,
        "isSyncSysPartition": false,
        "support_fit_fs_limit": false,
        "volume_full_warning": 0.2,
        "volume_full_critical": 0.1,
        "fs_acting": false})"));
}

TEST_F(Overview, KeysFollowWhatTheModelSupports)
{
    machine.Describe(
        {{"conf", J(R"({"support_ssd_cache": "no", "support_dual_head": "yes", "supportraid": "no"})")}});
    const auto overview = machine.Overview();
    EXPECT_FALSE(overview.isMember("ssdCaches"));
    EXPECT_FALSE(overview["env"].isMember("status"));
    EXPECT_EQ(overview["WZRInfo"], Object());
}

TEST_F(Overview, ListsPoolsFirstAndPutsACacheIntoItsVolume)
{
    machine.Describe(J(R"({"spaces": [
        {"path": "/dev/md2", "id": "pool_1", "kind": 2, "reference": "db", "layout": "basic", "members": [{"disk": "sda"}]},
        {"path": "/dev/md3", "id": "pool_2", "kind": 1, "reference": "/volume1", "fs": {}, "layout": "basic",
         "members": [{"disk": "sdb"}]},
        {"path": "/dev/md4", "id": "pool_3", "layout": "basic", "members": [{"disk": "sdc"}]},
        {"path": "/dev/vg4", "id": "pool_4", "kind": 4, "layout": "basic", "members": [{"disk": "sdd"}]},
        {"path": "/dev/md6", "id": "ssd_1", "kind": 8, "layout": "basic", "members": [{"disk": "sdi"}]}],
        "caches": [{"path": "/dev/md6", "target": "/volume1", "attached": true}]})"));
    EXPECT_THAT(Column(machine.Overview()["storagePools"], "id"),
                ElementsAre("pool_4", "pool_3", "pool_2", "pool_1"));
    EXPECT_EQ(machine.Volume("volume_1")["cache"], J(R"({"id": "ssd_1", "status": "normal"})"));
}

TEST_F(Overview, AListThatCannotBeReadStaysEmpty)
{
    machine.Fail("Disk::DumpDisks");
    machine.Fail("RAIDSystemGet");
    machine.Fail("KOVASpaceLockGet");
    const auto overview = machine.Do(kStorage, "load_info");
    EXPECT_EQ(overview["disks"], Ids());
    EXPECT_EQ(overview["env"]["status"]["system_need_repair"], false);
    EXPECT_THAT(machine.Log(), AllOf(ContainsRegex("<3> StorageManager.cpp:[0-9]+ failed to dump disks\n"),
                                     HasSubstr("Fail to check system RAID status"),
                                     HasSubstr("Failed to get space lock [")));
}

TEST_F(Overview, MakingAFileSystemCountsAsActivityAndAQueueRaisesTheQuota)
{
    machine.Describe({{"conf", Object{{"max_storage_batch_task", "0"}}}});
    machine.Hold("KOVAVolFSCacheDump");
    machine.Call(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sda")}});
    machine.Reached("KOVAVolFSCacheDump");
    const auto env = machine.Overview()["env"];
    EXPECT_EQ(env["fs_acting"], true);
    EXPECT_EQ(env["batchtask"], J(R"({"max_task": 2, "remain_task": 1})"));
}

TEST_F(Overview, ADiskShowsAsFreeOnlyWhenNoJobHoldsIt)
{
    const auto usedBy = [&](const char* disk) { return machine.Disk(disk)["used_by"]; };
    const auto spare = [&](const char* disk) {
        return machine.Call(kSpare, "set", {{"spares", Ids(Object{{"path", std::string("/dev/") + disk}})}});
    };
    const auto waiters = [&](size_t count) {
        Await("the lock's queue", [&] { return machine.State()["lock_users"].size() == count; });
    };
    machine.Hold("Space::Create", 0, Machine::kForkedOnly);
    ASSERT_THAT(machine.Call(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sda")}}),
                Succeeded());
    machine.Reached("Space::Create");

    // A creation cancelled while it waits for the lock lets go of its disks before the cancel answers.
    ASSERT_THAT(machine.Call(kPool, "create", {{"device_type", "raid_1"}, {"disk_id", Ids("sdb", "sdc")}}),
                Succeeded());
    waiters(2);
    EXPECT_EQ(usedBy("sdb"), "pool_2");
    EXPECT_THAT(machine.Call(kPool, "cancel_create", {{"space_id", "pool_2"}}), Succeeded());
    EXPECT_EQ(usedBy("sdb"), "");
    EXPECT_THAT(spare("sdb"), Succeeded());
    waiters(1);

    // A block LUN's disks are its own while it waits to make its space.
    ASSERT_THAT(machine.Call(kLun, "create_block_lun",
                             {{"iscsi_lun", Object{{"name", "b2"}}},
                              {"device_type", "raid_1"},
                              {"disk_id", Ids("sdd", "sde")},
                              {"allocate_size", "0"},
                              {"is_pool_child", false},
                              {"is_disk_check", false},
                              {"spare_disk_count", 0}}),
                Succeeded());
    waiters(2);
    EXPECT_EQ(usedBy("sdd"), "iscsilun_b2");
    EXPECT_EQ(machine.Disk("sde")["status"], "normal");
    EXPECT_THAT(spare("sde"), Refused(117));
    machine.Release("Space::Create");
    machine.Wait();
    EXPECT_EQ(usedBy("sdd"), machine.Overview()["storagePools"][1]["id"]);
    EXPECT_EQ(machine.Overview()["iscsiLuns"][0]["name"], "b2");
}

TEST_F(Overview, TheWarningThresholdStaysAboveTheCriticalOne)
{
    for (const auto& [warning, critical, shown] :
         {std::tuple{"0.05", "0.1", 0.11}, {"0.2", "0.985", 0.99}, {"0.3", "0.1", 0.3}}) {
        const Object conf{{"disk_warning_percent", warning}, {"disk_critical_percent", critical}};
        EXPECT_DOUBLE_EQ(EnvOf({{"conf", conf}})["volume_full_warning"].asDouble(), shown);
    }
}

TEST_F(Overview, TellsWhetherTheSystemNeedsRepair)
{
    const std::tuple<const char*, const char*, Object, bool, bool> cases[] = {
        {"member", "swap_failed", {}, true, false},
        {"member", "swap_failed", {{"no_disk_swap", "yes"}}, false, false},
        {"member", "member", {{"required_system_disk_number", "4"}}, true, false},
        {"failed", "failed", {}, false, true},
    };
    for (const auto& [first, second, conf, needsRepair, crashed] : cases) {
        const auto disks =
            Ids(Object{{"name", "sda"}, {"system", first}}, Object{{"name", "sdb"}, {"system", second}});
        const auto status = EnvOf({{"conf", conf}, {"disks", disks}})["status"];
        EXPECT_EQ(status["system_need_repair"], needsRepair) << Text(disks) << Text(conf);
        EXPECT_EQ(status["system_crashed"], crashed) << Text(disks);
        EXPECT_EQ(status["suggestions"].size(), needsRepair ? 2U : 0U);
    }
}

TEST_F(Overview, AMachineWithoutASystemRaidSaysSoOneWay)
{
    machine.Describe({{"disks", J(R"([{"name": "nvme0n1", "kind": "nvme"},
                                      {"name": "sda", "kind": "ssd", "container": "ebox", "unit": 1}])")},
                      {"enclosures", J(R"([{"model": "EX1"}])")}});
    EXPECT_EQ(machine.Do(kStorage, "load_system_raid"),
              J(R"({"disk_id": [], "failed_disks": [], "status": "none", "is_syncing": false})"));
    EXPECT_EQ(machine.Overview()["env"]["status"],
              J(R"({"system_need_repair": false, "system_crashed": false})"));
    EXPECT_EQ(machine.Do(kCache, "check_system_raid", {{"cache_devices", Ids("nvme0n1", "sda")}}),
              J(R"({"sysRaidAct": "none"})"));
}

TEST_F(Overview, NamesTheExpansionUnitsThatAreOn)
{
    const auto units = J(R"([{"model": "Kovarion-KX517"}, {"model": "Off", "powered": false}, {}])");
    EXPECT_EQ(EnvOf({{"enclosures", units}})["ebox"],
              J(R"([{"id": "sda", "str": "KX517-1"}, {"id": "sdc", "str": "Expansion Unit"}])"));
}

TEST_F(Overview, ReadsDisabledPortsByWholeLines)
{
    const std::string longLine = "x=" + std::string(61, '-') + "1-9=y\n";
    machine.WriteFile("/tmp/port_disable_tab", "1-3=x\n2-3=x\nx=1\n" + longLine);
    EXPECT_EQ(machine.Overview()["ports"],
              J(R"([{"port_name": "1-3", "port_type": "disabled", "port_num": 3}])"));
}

} // namespace
