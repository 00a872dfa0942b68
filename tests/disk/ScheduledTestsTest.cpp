#include "disk/DriveTest.h"

namespace {

const Object kQuickOnSdb = {{"test_type", "smart"},
                            {"test_range", "sel"},
                            {"test_style", "quick"},
                            {"selected_disks", Ids("sdb")},
                            {"enabled", true}};

class ScheduledTests : public DriveTest {
protected:
    Answer Set(const Json::Value& app, int id = -1)
    {
        return machine.Call(kSmartScheduler, "set",
                            {{"basic", Object{{"id", id}, {"name", "weekly"}}},
                             {"schedule", Object{{"hour", 3}, {"minute", 30}}},
                             {"app", app}});
    }
    Json::Value List() { return machine.Do(kSmartScheduler, "list"); }
    Json::Value Get(int id) { return machine.Do(kSmartScheduler, "get", {{"id", id}})["task"][0]; }
    static Object State(int id, const Json::Value& enabled) { return {{"id", id}, {"enabled", enabled}}; }
};

TEST_F(ScheduledTests, ATestIsSavedListedReadRunDisabledAndDeleted)
{
    machine.Describe({{"scheduler", J(R"({"tasks": [{"id": 9, "app": "Other", "listable": true}]})")}});
    ASSERT_THAT(Set(kQuickOnSdb), Succeeded());
    EXPECT_EQ(machine.Args("KOVASchedCTaskSetApp")[1], "\"KOVA.QRT.TaskScheduler.SMART\"");
    ASSERT_EQ(List()["total"], 1);
    const Json::Value item = List()["items"][0];
    const int id = item["id"].asInt();
    EXPECT_EQ(item["app_name"], "#smart:smart_toolbar_smart_test#");
    EXPECT_EQ(item["enabled"], true);
    EXPECT_EQ(Object(Get(id)["app"]).Without("disk_store"), kQuickOnSdb);
    EXPECT_EQ(Get(id)["schedule"]["minute"], 30);
    EXPECT_EQ(Verdicts("sdb")["smart_schedule_list"][0]["id"], id);
    EXPECT_EQ(Verdicts("sda")["smart_schedule_list"], "");

    machine.Do(kSmartScheduler, "run", {{"tasks", Ids(id)}});
    EXPECT_EQ(SelfTest("sdb")["quick"], "complete");
    EXPECT_EQ(SelfTest("sda")["quick"], "not_tested");

    machine.Do(kSmartScheduler, "change_state", {{"tasks", Ids(State(id, false))}});
    EXPECT_EQ(List()["items"][0]["enabled"], false);
    EXPECT_EQ(Verdicts("sdb")["scheduled"], false);

    machine.Do(kSmartScheduler, "delete", {{"tasks", Ids(id)}});
    EXPECT_EQ(List(), J(R"({"items": "", "total": 0})"));
}

TEST_F(ScheduledTests, ANewTaskStartsTodayWithTheDisksThatCanBeTested)
{
    DescribeSda(R"({"kind": "nvme"})");
    const Json::Value task = Get(-1);
    EXPECT_TRUE(task["schedule"].isMember("date"));
    EXPECT_EQ(task["app"]["test_range"], "all");
    EXPECT_THAT(Column(task["app"]["disk_store"], "id"), ElementsAre("sdb"));
}

TEST_F(ScheduledTests, CommandAndActionFollowTheArguments)
{
    const std::string smart = "/usr/kova/bin/kova_smart_test";
    const std::string adv = "/usr/kova/bin/kova_adv_test";
    const std::tuple<Object, std::string, const char*> cases[] = {
        {{{"selected_disks", "sda  /dev/sdb"}},
         smart + " --type=quick --disk=sel sda  /dev/sdb;",
         "\"#smart:smart_desc_quick_sel#\""},
        {{{"selected_disks", Ids()}},
         smart + " --type=quick --disk=sel ;",
         "\"#smart:smart_desc_quick_sel#\""},
        {{{"test_style", "x;y"}}, smart + " sdb;", ""},
        {{{"test_range", "x;y"}}, smart + ';', ""},
        {{{"test_type", "adv"}, {"adv_test_range", "sel"}, {"selected_adv_disks", Ids("sda", "sdc")}},
         adv + " --disk=sel sda sdc;",
         "\"#disk_info:disk_ironwolf_test_action_type_sel#\""},
        {{{"test_type", "all"}, {"test_style", "extend"}, {"adv_test_range", "all"}},
         smart + " --type=extend --disk=sel sdb;" + adv + " --disk=all;",
         "\"#disk_info:disk_health_test_action_extend_type_sel#\""},
        {{{"test_type", "all"}, {"test_range", "all"}, {"adv_test_range", "all"}},
         smart + " --type=quick --disk=all;" + adv + " --disk=all;",
         "\"#disk_info:disk_health_test_action_quick_type_all#\""},
    };
    for (const auto& [changes, command, action] : cases) {
        machine.Forget();
        EXPECT_THAT(Set(kQuickOnSdb.With(changes)), Succeeded()) << Text(changes);
        EXPECT_EQ(machine.Args("KOVASchedCTaskSetCommand")[1], command);
        EXPECT_EQ(machine.Args("KOVASchedCTaskSetAction")[1], action);
    }
    machine.Forget();
    EXPECT_THAT(Set(Json::nullValue, 1), Succeeded());
    EXPECT_EQ(machine.Args("KOVASchedCTaskSetCommand")[1], std::get<1>(cases[0]));
}

TEST_F(ScheduledTests, NothingButDiskNamesGetsIntoTheCommand)
{
    const Object stored = {{"id", 1},
                           {"app_args", Text(kQuickOnSdb.With({{"selected_disks", "$(reboot)"}}))}};
    machine.Describe({{"scheduler", Object{{"tasks", Ids(stored)}}}});
    const Json::Value cases[] = {"sda;reboot",   "sda\nreboot",    "sda --force",  std::string("sda\0;x", 6),
                                 Ids("sda sdb"), Ids("/dev/../x"), Ids("sda", ""), Ids(Ids("sda")),
                                 Object()};
    for (const Json::Value& disks : cases) {
        EXPECT_THAT(Set(kQuickOnSdb.With({{"selected_disks", disks}})), Refused(117)) << Text(disks);
    }
    EXPECT_THAT(Set(kQuickOnSdb.With(
                    {{"test_type", "adv"}, {"adv_test_range", "sel"}, {"selected_adv_disks", "a|b"}})),
                Refused(117));
    EXPECT_THAT(Set(kQuickOnSdb.With({{"test_type", "full"}})), Refused(117));
    EXPECT_THAT(Set(Object(), 1), Refused(117));
    EXPECT_THAT(machine.Trace("KOVASchedTaskSave"), IsEmpty());
}

TEST_F(ScheduledTests, ABadListChangesNothingAndAFailureStopsTheRest)
{
    Set(kQuickOnSdb);
    Set(kQuickOnSdb);
    const Json::Value before = machine.State();
    const std::tuple<const char*, Json::Value, int> cases[] = {
        {"run", 1, 114},
        {"run", Ids(1, "2"), 114},
        {"delete", Ids(1, Ids(2)), 114},
        {"change_state", Ids(State(1, false), 2), 114},
        {"change_state", Ids(State(1, "no")), 114},
        {"change_state", Ids(State(-1, true)), 117},
    };
    for (const auto& [method, tasks, code] : cases) {
        EXPECT_THAT(machine.Call(kSmartScheduler, method, {{"tasks", tasks}}), Refused(code)) << Text(tasks);
    }
    EXPECT_THAT(machine.Call(kSmartScheduler, "run"), Succeeded());
    EXPECT_EQ(machine.State(), before);

    EXPECT_THAT(machine.Call(kSmartScheduler, "delete", {{"tasks", Ids(1, 99, 2)}}), Refused(117));
    EXPECT_THAT(Column(List()["items"], "id"), ElementsAre("2"));
}

TEST_F(ScheduledTests, ATestOfAllDisksPassesOverADriveThatAnotherJobHolds)
{
    machine.Describe(
        {{"disks", J(R"([{"name": "sda", "serial": "A1", "drive": {"adv_test": 1, "new_firmware": "2.0"}},
                                      {"name": "sdb", "drive": {"adv_test": 1}}])")}});
    machine.Do(kFirmware, "prepare",
               {{"drives", Ids(Object{{"id", "sda"}, {"serial", "A1"}, {"ui_json", Object()}})}});
    // The upgrade's worker holds sda until it is let go.
    machine.Hold("KOVADriveBundleFWUpgradeByConfig");
    ASSERT_THAT(machine.Call(kFirmware, "start_upgrade"), Succeeded());
    machine.Reached("KOVADriveBundleFWUpgradeByConfig");
    Set(J(R"({"test_type": "all", "test_range": "all", "test_style": "quick", "adv_test_range": "all"})"));
    // Nothing is waited for until the upgrade has been let go.
    const Json::Value task = machine.Call(kSmartScheduler, "list").Data()["items"][0]["id"];
    EXPECT_THAT(machine.Call(kSmartScheduler, "run", {{"tasks", Ids(task)}}), Succeeded());
    EXPECT_THAT(machine.Call(kDisk, "do_adv_test", On("sda").With({{"type", "start"}})), Refused(117));
    machine.Release("KOVADriveBundleFWUpgradeByConfig");
    machine.Wait();

    EXPECT_EQ(SelfTest("sda")["quick"], "not_tested");
    EXPECT_EQ(SelfTest("sdb")["quick"], "complete");
    const auto advanced = [&](const char* disk) {
        return machine.Do(kDisk, "get_adv_test_log", On(disk))["test_result"];
    };
    EXPECT_EQ(advanced("sda"), "ihm_not_test");
    EXPECT_EQ(advanced("sdb"), "ihm_000");
    EXPECT_THAT(machine.Log(), HasSubstr("kova_smart_test: passed over /dev/sda: another job holds it"));
    EXPECT_THAT(machine.Log(), HasSubstr("kova_adv_test: passed over /dev/sda: another job holds it"));
    EXPECT_THAT(machine.Log(), Not(HasSubstr("/dev/sdb: ")));
}

} // namespace
