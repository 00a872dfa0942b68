#include "disk/DriveTest.h"

#include <climits>

namespace {

using Disks = DriveTest;

TEST_F(Disks, ListIsPaged)
{
    const auto page = [&](int offset, int limit) {
        return Column(machine.Do(kDisk, "list", {{"offset", offset}, {"limit", limit}})["disks"], "id");
    };
    EXPECT_THAT(page(0, -1), SizeIs(12));
    EXPECT_THAT(page(1, 2), ElementsAre("sdb", "sdc"));
    EXPECT_THAT(page(10, INT_MAX), ElementsAre("sdk", "sdl"));
    EXPECT_THAT(page(12, 1), IsEmpty());
}

TEST_F(Disks, BadRequestsAreRefusedBeforeAnythingRuns)
{
    const Object warning = On("sda").With({{"action", "suppress"}, {"type", "unc"}, {"smartId", ""}});
    const Object exportTests = On("sda").With({{"type", "csv"}, {"testType", ""}});
    const std::tuple<const char*, const char*, Object, int> cases[] = {
        {kDisk, "list", {{"offset", 0}}, 101},
        {kDisk, "list", {{"offset", -1}, {"limit", 1}}, 101},
        {kDisk, "get_kovablock", {}, 114},
        {kDisk, "get_kovablock", {{"disk_id", Ids(Ids("sda"))}}, 101},
        {kDisk, "set_disk_led_status", On("sda").With({{"action", "start"}, {"time", "5"}}), 114},
        {kDisk, "get_disk_led_status", On("sdz"), 117},
        {kDisk, "disk_config_set", On("sda").With({{"wcache_en", 1}}), 114},
        {kDisk, "disk_test_log_get", On("sda").With({{"limit", "all"}}), 114},
        {kDisk, "export_test_log", exportTests.Without("testType"), 114},
        {kDisk, "export_test_log", exportTests.With({{"type", "pdf"}}), 101},
        {kDisk, "export_test_log", exportTests.With(On("sdz")), 117},
        {kDisk, "export_disk_log", {{"type", "csv"}, {"query", 1}}, 101},
        {kDisk, "import_previous_log", {{"type", "both"}}, 101},
        {kSmart, "do_smart_test", On("sda").With({{"type", "Quick"}}), 117},
        {kSmart, "do_smart_test", On("sdz").With({{"type", "quick"}}), 117},
        {kSmart, "do_smart_test", On("sda --disk=all").With({{"type", "quick"}}), 114},
        {kSmart, "get_smart_test_log", On("../etc"), 114},
        {kSmart, "get_smart_test_log", On(std::string(15, 'a')), 117},
        {kSmart, "get_smart_test_log", On(std::string(16, 'a')), 114},
        {kSmart, "secure_erase", On("sd*"), 101},
        {kSmart, "secure_erase", On("sda/"), 101},
        {kSmart, "secure_erase", On(std::string(22, 'a')), 101},
        {kSmart, "smart_warning_set", warning.With({{"action", "Suppress"}}), 120},
        {kSmart, "smart_warning_set", warning.With(On(std::string(31, 'a'))), 117},
        {kSmart, "smart_warning_set", warning.With(On(std::string(32, 'a'))), 114},
    };
    const Json::Value before = machine.State();
    for (const auto& [api, method, params, code] : cases) {
        EXPECT_THAT(machine.Call(api, method, params), Refused(code, {})) << method << Text(params);
    }
    EXPECT_THAT(machine.Order({"QLIBCExecl", "QLIBCProcFork", "QLIBCProcForkChildNoWait"}), IsEmpty());
    EXPECT_THAT(machine.Log(), HasSubstr("error type: both"));
    EXPECT_EQ(machine.State(), before);
}

TEST_F(Disks, BlockUsersAreNamed)
{
    NewVolume("basic", Ids("sda"));
    EXPECT_EQ(machine.Do(kDisk, "get_kovablock", {{"disk_id", Ids("sda", "sdb")}}), J(R"([
        {"id": "sda", "found": true, "kovablock": {"space_type": "volume", "cache_mode": "none"}},
        {"id": "sdb", "found": false, "kovablock": null}])"));
}

TEST_F(Disks, LedBlinksUntilItIsStopped)
{
    machine.SetTimeScale(1000);
    machine.Do(kDisk, "set_disk_led_status", On("sda").With({{"action", "start"}, {"time", 60}}));
    EXPECT_EQ(machine.Do(kDisk, "get_disk_led_status", On("sda")), J(R"({"time": 60, "duration": 60})"));
    machine.Do(kDisk, "set_disk_led_status", On("sda").With({{"action", "stop"}, {"time", 60}}));
    EXPECT_EQ(machine.Do(kDisk, "get_disk_led_status", On("sda"))["time"], 0);
}

TEST_F(Disks, ARaid5CanSpareOneMemberAndNoSecond)
{
    const auto volume = NewVolume("raid_5", Ids("sda", "sdb", "sdc"));
    EXPECT_EQ(machine.Do(kDisk, "test_deactivate_disk", On("sdb"))["is_safe"], true);
    machine.Do(kDisk, "deactivate_disk", On("sda"));
    EXPECT_EQ(machine.Volume(volume)["status"], "degraded");
    EXPECT_EQ(machine.Disk("sda")["status"], "deactivated");
    EXPECT_EQ(machine.Trace("RAIDDiskDeactivate").at(0)["euid"], 0);

    EXPECT_EQ(machine.Do(kDisk, "test_deactivate_disk", On("sdb"))["is_safe"], false);
    EXPECT_THAT(machine.Call(kDisk, "deactivate_disk", On("sdb").With({{"force", true}})), Refused(117, {}));
    // A request whose safety test was overtaken by another's deactivation.
    machine.Fault("RAIDDiskIsDeactivationSafe", {{"return", 1}});
    EXPECT_THAT(machine.Call(kDisk, "deactivate_disk", On("sdb")), Refused(117));
    EXPECT_EQ(machine.Volume(volume)["status"], "degraded");

    machine.Call(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sda")}});
    machine.Wait();
    EXPECT_EQ(machine.Disk("sda")["used_by"], "");
    machine.Do(kVolume, "repair", {{"space_id", volume}, {"disk_id", Ids("sdd")}});
    EXPECT_EQ(machine.Volume(volume)["status"], "normal");
}

TEST_F(Disks, DeactivationNeedsAPassedSafetyTestAndFeasibility)
{
    machine.Describe({{"feasibility", J(R"([{"type": 47, "level": "soft", "reason": "backup_running"}])")}});
    const Object forced = On("sda").With({{"force", true}});
    EXPECT_THAT(machine.Call(kDisk, "deactivate_disk", On("sda")),
                Refused(117, J(R"({"feasibility": {"soft": ["backup_running"]}})")));
    machine.Fail("RAIDDiskIsDeactivationSafe");
    EXPECT_THAT(machine.Call(kDisk, "deactivate_disk", forced), Refused(117, {}));
    EXPECT_THAT(machine.Trace("RAIDDiskDeactivate"), IsEmpty());
    machine.ClearFaults();
    EXPECT_THAT(machine.Call(kDisk, "deactivate_disk", forced), Succeeded());
}

TEST_F(Disks, WriteCacheChangeIsAppliedStoredAndLogged)
{
    DescribeSda(R"({"model": "KH4000  ", "serial": "A1"})");
    machine.WriteFile("/tmp/.block_wcache_off", "/dev/sda=\"yes\"\n");
    machine.Do(kDisk, "disk_config_set", On("sda").With({{"wcache_en", false}}));
    ExpectOrder({"KOVADiskWriteCacheSet", "KOVADCacheConfigSet", "QLIBLogSetByVA"});
    EXPECT_EQ(machine.Args("QLIBLogSetByVA"), Ids("disk", 40, "KH4000", "A1", "KV1200", "1", "/dev/sda"));
    EXPECT_EQ(machine.Do(kDisk, "disk_config_get", On("sda")),
              J(R"({"wcache_en": false, "blacklist": 0, "disable_wcache_off_list": true})"));

    machine.Forget();
    machine.Fail("KOVADiskGetSerialForUi");
    EXPECT_THAT(machine.Call(kDisk, "disk_config_set", On("sda").With({{"wcache_en", true}})), Succeeded());
    EXPECT_THAT(machine.Trace("QLIBLogSetByVA"), IsEmpty());
    EXPECT_EQ(machine.Do(kDisk, "disk_config_get", On("sda"))["wcache_en"], true);

    machine.ClearFaults();
    machine.Do(kDisk, "disk_config_set", On("sda").With({{"wcache_en", true}}));
    EXPECT_EQ(machine.Args("QLIBLogSetByVA")[1], 39);
}

TEST_F(Disks, WriteCacheIsLeftAloneDuringAnUpgradeAndOnModelsWithoutTheSwitch)
{
    const Object off = On("sda").With({{"wcache_en", false}});
    machine.Fault("KOVADriveBundleFWUpgradeIsUpgrading", {{"return", 1}});
    EXPECT_EQ(machine.Call(kDisk, "disk_config_set", off).Extra()["errinfo"]["key"],
              "fwupgrade_firmware_upgrading_alert");
    machine.WriteFile("/etc/kovainfo.conf", "supportdcacheui=\"no\"\n");
    EXPECT_THAT(machine.Call(kDisk, "disk_config_set", off), Refused(114));
    EXPECT_THAT(machine.Trace("KOVADiskWriteCacheSet"), IsEmpty());
}

} // namespace
