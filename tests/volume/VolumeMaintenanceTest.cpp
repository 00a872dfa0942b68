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

TEST_F(VolumeMaintenance, ATrimGoesWithItsSpaceWhateverRemovesIt)
{
    // A volume's space stays when the volume goes, and keeps its trim, until a LUN's removal takes the space.
    machine.Do(kVolume, "ssd_trim_save", trim);
    machine.Do(kVolume, "delete", first);
    machine.Do(kLun, "deploy_unused", {{"iscsi_lun", Object{{"name", "db"}}}, {"space_path", "/dev/md2"}});
    machine.Do(kPool, "remove_lun", {{"lid", Ids(machine.State()["iscsi"]["luns"][0]["lid"])}});
    EXPECT_EQ(Tasks().size(), 0U);

    NewVolume("basic", Ids("sda"));
    EXPECT_EQ(Trim()["enable"], false);

    // A LUN on a pool shares the pool's trim, which stays with the pool when the LUN goes.
    machine.Do(kPool, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdk")}});
    const Object ofPool = trim.With({{"space_path", machine.Pool("pool_2")["space_path"]}});
    machine.Do(kVolume, "ssd_trim_save", ofPool);
    machine.Do(kLun, "create_block_lun_on_pool",
               {{"iscsi_lun", Object{{"name", "db"}}}, {"pool_path", "pool_2"}, {"allocate_size", "400"}});
    machine.Do(kPool, "remove_lun", {{"lid", Ids(machine.State()["iscsi"]["luns"][0]["lid"])}});
    EXPECT_THAT(machine.State()["iscsi"]["luns"], IsEmpty());
    EXPECT_EQ(machine.Do(kVolume, "ssd_trim_get", ofPool)["ssd_trim"]["enable"], true);
    EXPECT_EQ(Tasks().size(), 1U);
}

TEST_F(VolumeMaintenance, ATrimsTaskNamesTheArrayThatKeepsItAndFollowsItsConversion)
{
    // A volume on a pool shares the pool's trim, and its path may later name a volume of another pool.
    machine.Do(kPool, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdk")}});
    machine.Do(kVolume, "create_on_existing_pool", {{"pool_path", "pool_2"}, {"allocate_size", "1000"}});
    machine.Do(kVolume, "ssd_trim_save", trim.With({{"space_path", "/volume2"}}));
    ASSERT_EQ(Tasks().size(), 1U);
    EXPECT_EQ(Tasks()[0]["command"], "kova_ssd_trim " + machine.Pool("pool_2")["space_path"].asString());

    machine.Do(kVolume, "create",
               {{"device_type", "vkz_with_1_disk_protect"},
                {"disk_id", Ids("sda", "sdb")},
                {"allocate_size", "1073741824"}});
    machine.Do(kVolume, "ssd_trim_save", trim.With({{"space_path", "/volume3"}}));
    const auto arrayPath = [&] {
        return machine.Pool(machine.Volume("volume_3")["pool_path"].asString())["space_path"].asString();
    };
    const std::string before = arrayPath();
    machine.Do(kVolume, "convert_vkz_to_pool", {{"space_id", "volume_3"}, {"disk_id", Json::arrayValue}});
    const std::string path = arrayPath();
    ASSERT_NE(path, before);
    ASSERT_EQ(Tasks().size(), 2U);
    EXPECT_EQ(Tasks()[1]["command"], "kova_ssd_trim " + path);
    EXPECT_EQ(machine.State()["trim_tasks"][path], Tasks()[1]["id"]);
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

TEST_F(VolumeMaintenance, ACancelledPoolTakesItsTrimWithItAndTheNextPoolThereStartsWithout)
{
    const Object disks[] = {{{"device_type", "basic"}, {"disk_id", Ids("sdk")}},
                            {{"device_type", "basic"}, {"disk_id", Ids("sdl")}}};
    machine.Do(kPool, "create", disks[0]);
    const Object ofPool = trim.With({{"space_path", machine.Pool("pool_2")["space_path"]}});
    machine.Do(kVolume, "ssd_trim_save", ofPool);
    machine.Do(kPool, "cancel_create", {{"space_id", "pool_2"}});
    EXPECT_TRUE(machine.Pool("pool_2").isNull());
    EXPECT_EQ(Tasks().size(), 0U);

    machine.Do(kPool, "create", disks[1]);
    ASSERT_EQ(machine.Pool("pool_2")["space_path"], ofPool["space_path"]);
    EXPECT_EQ(machine.Do(kVolume, "ssd_trim_get", ofPool)["ssd_trim"]["enable"], false);
}

TEST_F(VolumeMaintenance, ATrimIsSavedWhollyBeforeOrAfterAJobThatMovesOrGivesBackItsSpace)
{
    const std::tuple<const char*, Object, const char*, Texts> jobs[] = {
        // the job, the call of its worker at which it is held, the paths that keep a trim once it has ended
        {"delete", {{"space_id", "volume_1"}, {"delete_space", true}}, "Volume::Delete", {}},
        {"convert_vkz_to_pool",
         {{"space_id", "volume_1"}, {"disk_id", Json::arrayValue}},
         "Space::ConvertVKZToPool",
         {"/dev/vg1"}},
        {"expand_unallocated",
         {{"space_id", "volume_1"}, {"convert_vkz_to_pool", true}},
         "Space::ConvertVKZToPool",
         {"/dev/vg1"}},
        {"expand_by_add_disk",
         {{"space_id", "volume_1"}, {"disk_id", Ids("sdc")}, {"convert_vkz_to_pool", true}},
         "Space::ConvertVKZToPool",
         {"/dev/vg1"}},
    };
    const auto hybridVolume = [](Machine& own) {
        own.Do(kVolume, "create",
               {{"device_type", "vkz_with_1_disk_protect"},
                {"disk_id", Ids("sda", "sdb")},
                {"allocate_size", "1073741824"}});
        own.Forget();
    };
    const auto save = [&](Machine& own) {
        return std::make_unique<Process>(OurProgram("kova-webapi", {"call", kVolume, "ssd_trim_save", "-"}),
                                         own.Variables(), Text(trim));
    };
    const auto trimmed = [](Machine& own) { return own.State()["trim_tasks"].getMemberNames(); };
    for (const auto& [method, params, held, after] : jobs) {
        SCOPED_TRACE(std::string(method) + " while the save is held between its look and its write");
        Machine own;
        hybridVolume(own);
        own.Hold("KOVASchedCTaskSetCommand");
        const auto request = save(own);
        own.Reached("KOVASchedCTaskSetCommand");
        EXPECT_THAT(own.Call(kVolume, method, params), Succeeded());
        // Until the job waits for the lock that the save holds, or has ended.
        Await("the job", [&] {
            const auto users = own.State()["lock_users"];
            return (users.size() == 2 && users[0]["holds"] != users[1]["holds"]) ||
                   own.ReadFile("/var/log/kova/action.log").find(R"("stage":2)") != std::string::npos;
        });
        own.Release("KOVASchedCTaskSetCommand");
        EXPECT_THAT(AnswerIn(request->Finish()), Succeeded());
        own.Wait();
        EXPECT_EQ(trimmed(own), after);
        EXPECT_EQ(own.State()["scheduler"]["tasks"].size(), after.size());
    }
    for (const auto& [method, params, held, after] : jobs) {
        SCOPED_TRACE(std::string(method) + " held at " + held);
        Machine own;
        hybridVolume(own);
        own.Hold(held, 0, Machine::kForkedOnly);
        EXPECT_THAT(own.Call(kVolume, method, params), Succeeded());
        own.Reached(held);
        const auto request = save(own);
        // It waits for the job, and then finds no volume where it was.
        Await("the save",
              [&] { return own.Trace("KOVASpaceLock").size() == 2 || Machine::HasEnded(request->Id()); });
        own.Release(held);
        EXPECT_THAT(AnswerIn(request->Finish()), Refused(117));
        own.Wait();
        EXPECT_THAT(trimmed(own), IsEmpty());
        EXPECT_EQ(own.State()["scheduler"]["tasks"].size(), 0U);
    }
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
