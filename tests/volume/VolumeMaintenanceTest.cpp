#include "support/Test.h"

namespace {

class VolumeMaintenance : public MachineTest {
protected:
    void SetUp() override
    {
        machine.Describe({{"peer", Object()}});
        NewVolume("raid_1", Ids("sdi", "sdj"));
    }

    Json::Value Step() { return machine.Volume("volume_1")["progress"]["step"]; }
    Json::Value Trim() { return machine.Do(kVolume, "ssd_trim_get", trim)["ssd_trim"]; }
    Json::Value Tasks() { return machine.State()["scheduler"]["tasks"]; }

    const Object first{{"space_id", "volume_1"}, {"vol_path", "/volume1"}, {"volpath", "/volume1"}};
    const Object trim{{"space_path", "/dev/md2"},
                      {"enable", true},
                      {"num_id", 1},
                      {"schedule", Object{{"hour", 3}, {"minute", 15}}}};
};

TEST_F(VolumeMaintenance, ThePeerHearsOnlyOfAScrubbingThatWasStopped)
{
    machine.SetTimeScale(1000);
    EXPECT_THAT(machine.Call(kVolume, "pause_data_scrubbing", first), Refused(117, {}));
    machine.Do(kVolume, "data_scrubbing", first);
    EXPECT_EQ(Step(), "data_scrubbing");
    machine.Do(kVolume, "pause_data_scrubbing", first);
    EXPECT_EQ(machine.Pool("pool_1")["scrubbing"]["status"], "paused");
    machine.Fail("KOVAHADataScrubbingReqDL");
    machine.Do(kVolume, "cancel_data_scrubbing", first);
    machine.Do(kVolume, "set_data_scrubbing_schedule", first.With({{"schedule", "yes"}}));
    EXPECT_EQ(machine.Pool("pool_1")["scrubbing"], J(R"({"status": "none", "scheduled": true})"));

    const auto requests = machine.Trace("KOVAHADataScrubbingReqDL");
    ASSERT_THAT(requests, SizeIs(2));
    EXPECT_EQ(requests[0]["args"], Ids(1, "/volume1", 2));
    EXPECT_EQ(requests[1]["args"], Ids(1, "/volume1", 1));
}

TEST_F(VolumeMaintenance, FileSystemWorkRunsUntilItIsCancelled)
{
    machine.SetTimeScale(1000);
    for (const std::string work : {"fs_scrubbing", "defrag"}) {
        machine.Do(kVolume, work, first);
        EXPECT_EQ(Step(), work);
        EXPECT_THAT(machine.Call(kVolume, work, first), Refused(117, {}));
        machine.Do(kVolume, "cancel_" + work, first);
        EXPECT_EQ(Step(), "none");
    }
}

TEST_F(VolumeMaintenance, TheTrimKeepsOneTaskUntilItIsSwitchedOffOrItsSpaceGoes)
{
    machine.Do(kVolume, "ssd_trim_save", trim);
    machine.Do(kVolume, "ssd_trim_save",
               trim.With({{"num_id", 9}, {"schedule", Object{{"hour", 4}, {"minute", 0}}}}));
    ASSERT_EQ(Tasks().size(), 1U);
    EXPECT_EQ(Tasks()[0]["command"], "kova_ssd_trim /dev/md2");
    EXPECT_EQ(Tasks()[0]["action"], "#volume:ssd_trim_title#: #volume:volume_raid_group# 1");
    EXPECT_EQ(Trim()["schedule"]["hour"], 4);
    EXPECT_THAT(machine.Do(kVolume, "next_trim_time_get", trim)["next_trigger_time"].asString(),
                EndsWith(" 03:15"));

    for (int time = 0; time < 2; ++time) {
        machine.Do(kVolume, "ssd_trim_save", trim.With({{"enable", false}}));
        EXPECT_EQ(Trim(), J(R"({"support": true, "enable": false})"));
        EXPECT_EQ(Tasks().size(), 0U);
    }

    machine.Do(kVolume, "ssd_trim_save", trim);
    machine.Do(kVolume, "delete", first.With({{"delete_space", true}}));
    NewVolume("basic", Ids("sda"));
    EXPECT_EQ(Trim(), J(R"({"support": false, "enable": false})"));
    EXPECT_EQ(Tasks().size(), 0U);
}

TEST_F(VolumeMaintenance, AFailedSwitchLeavesTheTrimAndItsTaskAgreed)
{
    for (const char* call : {"KOVASchedCTaskGetID", "KOVASpaceTrimEnableSet"}) {
        SCOPED_TRACE(call);
        machine.Fail(call);
        EXPECT_THAT(machine.Call(kVolume, "ssd_trim_save", trim), Refused(117, {}));
        EXPECT_EQ(Trim()["enable"], false);
        EXPECT_EQ(Tasks().size(), 0U);
        machine.ClearFaults();
    }
    machine.Do(kVolume, "ssd_trim_save", trim);
    ASSERT_EQ(Tasks().size(), 1U);

    machine.Fail("KOVASpaceTrimEnableSet");
    EXPECT_THAT(machine.Call(kVolume, "ssd_trim_save", trim), Refused(117, {}));
    EXPECT_EQ(Trim()["enable"], true);
    EXPECT_EQ(Tasks().size(), 1U);
}

TEST_F(VolumeMaintenance, APoolsTrimIsReadBack)
{
    machine.Do(kPool, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdl")}});
    const Object ofPool = trim.With({{"space_path", machine.Pool("pool_2")["space_path"]}});
    machine.Do(kVolume, "ssd_trim_save", ofPool);
    EXPECT_EQ(machine.Do(kVolume, "ssd_trim_get", ofPool)["ssd_trim"]["enable"], true);
}

TEST_F(VolumeMaintenance, NoTrimIsKeptForAPathWhereNoSpaceIs)
{
    const Object ofNoSpace = trim.With({{"space_path", "/dev/vg2"}});
    EXPECT_THAT(machine.Call(kVolume, "ssd_trim_save", ofNoSpace), Refused(117, {}));
    EXPECT_EQ(Tasks().size(), 0U);

    machine.Do(kPool, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdl")}});
    ASSERT_EQ(machine.Pool("pool_2")["space_path"], "/dev/vg2");
    EXPECT_EQ(machine.Do(kVolume, "ssd_trim_get", ofNoSpace)["ssd_trim"]["enable"], false);
}

TEST_F(VolumeMaintenance, TheExtentSizeIsThereOnceItIsSet)
{
    EXPECT_THAT(machine.Call(kVolume, "vol_extent_size_get", first), Refused(117, {}));
    machine.Do(kVolume, "vol_extent_size_set", first.With({{"extent_size", 8192}}));
    EXPECT_EQ(machine.Do(kVolume, "vol_extent_size_get", first), J(R"({"extent_size": "8192"})"));
}

TEST_F(VolumeMaintenance, RefusalsChangeNothing)
{
    const std::tuple<const char*, Object, int> cases[] = {
        {"data_scrubbing", {}, 101},
        {"cancel_data_scrubbing", {{"space_id", 1}}, 114},
        {"pause_data_scrubbing", {{"space_id", "volume_9"}}, 101},
        {"set_data_scrubbing_schedule", {{"space_id", "volume_9"}}, 114},
        {"fs_scrubbing", {{"vol_path", Ids(1)}}, 114},
        {"cancel_defrag", {{"vol_path", "/volume9"}}, 117},
        {"next_trim_time_get", {}, 117},
        {"ssd_trim_save", trim.With({{"space_path", "/dev/md2; reboot"}}), 101},
        {"ssd_trim_save", trim.With({{"space_path", "-rf"}}), 101},
        {"ssd_trim_save", trim.With({{"space_path", std::string(200, '/')}}), 101},
        {"ssd_trim_save", trim.With({{"enable", "yes"}}), 101},
        {"ssd_trim_save", trim.With({{"num_id", "1"}}), 101},
        {"ssd_trim_save", trim.Without("schedule"), 117},
        {"ssd_trim_get", {}, 101},
        {"ssd_trim_get", {{"space_path", "/dev/md9"}}, 117},
        {"vol_extent_size_set", first.With({{"extent_size", "8192"}}), 114},
        {"vol_extent_size_set", first.With({{"extent_size", -1}}), 117},
    };
    const auto before = machine.State();
    for (const auto& [method, params, code] : cases) {
        EXPECT_THAT(machine.Call(kVolume, method, params), Refused(code, {})) << method << Text(params);
    }
    EXPECT_EQ(machine.State(), before);
}

} // namespace
