#include "flashcache/CacheTest.h"

namespace {

using CacheSizing = CacheTest;

TEST_F(CacheSizing, TheEstimateIsTheLeastOfRaidTargetAndMemory)
{
    machine.Describe({{"disks", J(R"([{"name": "sda"}, {"name": "sdb", "size": 1024},
        {"name": "sdi", "kind": "ssd", "size": 512000}, {"name": "sdj", "kind": "ssd", "size": 1024000},
        {"name": "sdk", "kind": "ssd", "size": 1024000}, {"name": "sdl", "kind": "ssd", "size": 4000000000}])")},
                      {"cache_system", J(R"({"memory_kb": 400})")}});
    NewVolume("basic", Ids("sda"));
    NewVolume("basic", Ids("sdb"));
    const Json::Value all = Ids("sdj", "sdi", "sdk", "sdl");
    const std::tuple<const char*, Json::Value, const char*, uint64_t> cases[] = {
        {"raid_0", Ids("sdi", "sdj"), "/volume1", 1536000},
        {"raid_1", all, "/volume1", 512000},
        {"raid_4", all, "/volume1", 1536000},
        {"raid_5", all, "/volume1", 1536000},
        {"raid_6", all, "/volume1", 1024000},
        {"raid_6", Ids("sdi", "sdj", "sdk"), "/volume1", 0},
        {"raid_6", Ids("sdi"), "/volume1", 0},
        {"raid_0", Ids(), "/volume1", 0},
        {"raid_0", all, "volume_2", 1024},
        {"raid_0", all, "/volume1", kGiB},
    };
    for (const auto& [type, devices, target, size] : cases) {
        const Object params{{"cacheMode", "readCache"},
                            {"raidType", type},
                            {"cache_devices", devices},
                            {"reference_path", target}};
        EXPECT_EQ(machine.Do(kCache, "estimate_mem_size", params)["allowedCacheSize"], Bytes(size))
            << Text(params);
    }

    machine.Do(kCache, "create", creation.With({{"size", "1"}}));
    const Object params = creation.With({{"cache_devices", all}});
    EXPECT_EQ(machine.Do(kCache, "estimate_mem_size", params),
              J(R"({"sysRaidAct": "warning", "canCreate": false, "allowedCacheSize": "0"})"));
    machine.Fail("DiskSizeGet");
    EXPECT_THAT(machine.Call(kCache, "estimate_mem_size", params),
                Refused(117, J(R"({"sysRaidAct": "warning"})")));
}

TEST_F(CacheSizing, OnlyActiveMembersOfTheSystemRaidCount)
{
    machine.Describe({{"disks", J(R"([{"name": "sda", "kind": "ssd"}, {"name": "sdb", "kind": "ssd"},
                                      {"name": "nvme0n1", "kind": "nvme"}])")}});
    const auto check = [&](const char* method, const Json::Value& devices) {
        return machine.Do(kCache, method, {{"cache_devices", devices}});
    };
    EXPECT_EQ(check("check_system_raid", Ids("nvme0n1")), J(R"({"sysRaidAct": "none"})"));
    EXPECT_EQ(check("check_system_raid", Ids("/dev/sda")), J(R"({"sysRaidAct": "warning"})"));
    EXPECT_EQ(check("estimate_repair", Ids("sda", "sdb")),
              J(R"({"sysRaidAct": "repair", "sysRaidType": "root"})"));
    machine.EditState([](Json::Value& state) { state["disks"][1]["system"] = "failed"; });
    EXPECT_EQ(check("estimate_repair", Ids("sdb")), J(R"({"sysRaidAct": "none"})"));
}

TEST_F(CacheSizing, NoSsdIsInASystemRaidThatHasNoMembers)
{
    machine.Describe({{"disks", J(R"([{"name": "nvme0n1", "kind": "nvme"},
                                      {"name": "sdb", "kind": "ssd", "system": "none"},
                                      {"name": "sda", "kind": "ssd", "container": "ebox", "unit": 1}])")},
                      {"enclosures", J(R"([{"model": "EX1"}])")}});
    const Json::Value none = J(R"({"sysRaidAct": "none"})");
    for (const Json::Value& devices :
         {Ids("nvme0n1"), Ids("sda"), Ids("sdb"), Ids("nvme0n1", "sda", "sdb")}) {
        for (const char* method : {"check_system_raid", "estimate_repair"}) {
            EXPECT_EQ(machine.Do(kCache, method, {{"cache_devices", devices}}), none)
                << method << Text(devices);
        }
    }
    // The list of all arrays has none of the system's either.
    EXPECT_EQ(machine.Do(kDisk, "test_deactivate_disk", {{"device", "/dev/sdb"}})["is_safe"], true);
}

TEST_F(CacheSizing, AStatisticsRunShowsWhileItLastsAndLeavesAReport)
{
    NewCachedVolume();
    machine.EditState([](Json::Value& state) { state["spaces"][0]["fs"]["used"] = Json::UInt64{4 * kGiB}; });
    const Object volume{{"volumeId", "volume_1"}, {"cacheDeviceUuid", Cache()["uuid"]}};
    Json::Value answer = machine.Do(kCache, "statistics_check", volume);
    EXPECT_EQ(answer["statisticsInfo"],
              J(R"({"volume_id": "", "is_processing": false, "report_exist": false})"));
    EXPECT_EQ(answer["statisticsResult"], Ids());
    EXPECT_EQ(answer["memAllowedMaxCacheSize"].asUInt64() - answer["memAllowedCacheSize"].asUInt64(), kGiB);

    machine.SetTimeScale(1000);
    machine.Fault("sleep", {{"return", 0}});
    machine.Call(kCache, "statistics", volume);
    const int run = machine.Reached("KOVAFlashcacheDoStatistics");
    Await("the run to show", [&] {
        return machine.Call(kCache, "statistics_check").Data()["statisticsInfo"] ==
               J(R"({"volume_id": "volume_1", "is_processing": true, "report_exist": false})");
    });
    machine.Kill(run);
    machine.SetTimeScale(0);

    machine.Do(kCache, "statistics", volume);
    answer = machine.Do(kCache, "statistics_check", volume);
    EXPECT_EQ(answer["statisticsInfo"],
              J(R"({"volume_id": "", "is_processing": false, "report_exist": true})"));
    EXPECT_EQ(Entry(answer["statisticsResult"], "access_day", "365")["file_count"], 512.0);
    EXPECT_EQ(answer["heatMap"]["Level_4"], "512");
    EXPECT_EQ(answer["histData"].size(), 1);
    EXPECT_EQ(machine.Do(kCache, "load_history_data", volume)["histData"], answer["histData"]);
}

TEST_F(CacheSizing, AStatisticsRunReportsOnlyOnTheVolumeThatItsRequestNamed)
{
    NewVolume("basic", Ids("sda"));
    const Object volume{{"volumeId", "volume_1"}};
    EXPECT_THAT(WhileVolumeIsReplaced(kCache, "statistics", volume, "QLIBCProcFork", "sda"), Succeeded());
    machine.Wait();
    EXPECT_FALSE(machine.Exists("/etc/flashcache_file_statistics"));
    EXPECT_EQ(machine.Do(kCache, "statistics_check", volume)["statisticsResult"], Ids());
}

TEST_F(CacheSizing, OnlyDaysWithTwoPartsAreReported)
{
    NewVolume("basic", Ids("sda"));
    machine.WriteFile("/etc/flashcache_file_statistics",
                      "[volume_1]\nTime=2024/01/01\nLevel_1=5\n2=7\n3=10,4096\n4=1,,2\n[volume_2]\n5=1,1\n");
    const Object volume{{"volumeId", "volume_1"}};
    const Json::Value answer = machine.Do(kCache, "statistics_check", volume);
    EXPECT_EQ(answer["statisticsTime"], "2024/01/01");
    EXPECT_EQ(answer["heatMap"], J(R"({"Level_1": "5"})"));
    EXPECT_EQ(answer["statisticsResult"],
              J(R"([{"access_day": "3", "file_count": 10.0, "file_size": 4096.0}])"));
    EXPECT_EQ(answer["cache_mem_ratio"], 400);
    machine.Fail("QLIBCFileGetSection", 0x100);
    EXPECT_THAT(machine.Call(kCache, "statistics_check", volume), Refused(117));
}

} // namespace
