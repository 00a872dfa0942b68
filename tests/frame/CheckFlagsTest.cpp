#include "support/Test.h"

namespace {

using CheckFlags = MachineTest;

TEST_F(CheckFlags, EachMethodChangesItsOwnFilesAsTheRightUser)
{
    const std::tuple<const char*, Texts, bool, bool> methods[] = {
        // method, its files, whether it creates them, whether as root
        {"do_disk_scan", {"/.vscan_confirmed"}, true, true},
        {"reboot_after_rebuild", {"/tmp/.reboot_after_rebuild"}, true, false},
        {"remove_ask_for_remap_scan", {"/.trigger_vscan_dialog"}, false, true},
        {"remove_ask_for_raid_force_scan", {"/.trigger_force_dialog"}, false, true},
        {"remove_ask_for_wcache_lost_data_scrubbing", {"/.trigger_wcache_dialog"}, false, true},
        {"remove_ask_for_fsck_scan", {"/.trigger_fsck_dialog"}, false, true},
        {"remove_ask_for_fsck", {"/.trigger_remind_fsck_dialog", "/.do_fsck"}, false, true},
        {"ignore_data_scrubbing", {"/tmp/.data_scrubbing_a", "/tmp/.data_scrubbing_b"}, false, true},
        {"ignore_ebox_reassemble_notification",
         {"/tmp/space/.notify_crashed_space_disk_enough"},
         false,
         true},
    };
    for (const auto& [method, files, creates, asRoot] : methods) {
        SCOPED_TRACE(method);
        machine.Forget();
        for (const auto& file : creates ? Texts() : files) {
            machine.WriteFile(file, "");
        }
        machine.Do(kCheck, method);
        Texts changed;
        for (const auto& call : machine.Trace()) {
            if (call["call"] == "unlink" || call["call"] == "QLIBCFileTouch") {
                changed.push_back(call["args"][0].asString());
                EXPECT_EQ(call["euid"] == 0, asRoot);
                EXPECT_EQ(machine.Exists(changed.back()), creates);
            }
        }
        EXPECT_EQ(changed, files);
    }
    EXPECT_THAT(machine.Call(kCheck, "remove_ask_for_remap_scan"), Succeeded());
    EXPECT_THAT(machine.Call(kCheck, "ignore_data_scrubbing"), Refused(117));
}

TEST_F(CheckFlags, QueriesKeepTheSensesThatClientsRelyOn)
{
    EXPECT_EQ(machine.Do(kCheck, "is_data_scrubbing"),
              J(R"({"isBuilding": false, "wasDataScrubbing": true})"));
    EXPECT_EQ(machine.Do(kCheck, "should_ask_for_fsck_scan")["shouldAskForFsckScan"], false);
    machine.WriteFile("/.do_fsck", "");
    machine.WriteFile("/.trigger_fsck_dialog", "");
    EXPECT_EQ(machine.Do(kCheck, "should_ask_for_fsck_scan")["shouldAskForFsckScan"], true);

    machine.Hold("Space::Create");
    machine.Call(kVolume, "create", {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}});
    machine.Reached("Space::Create");
    EXPECT_EQ(machine.Call(kCheck, "is_data_scrubbing").Data(),
              J(R"({"isBuilding": true, "wasDataScrubbing": false})"));
    machine.Fail("RAIDBuildStatusAllNormal");
    EXPECT_THAT(machine.Call(kCheck, "is_building"), Refused(117));
}

TEST_F(CheckFlags, AFlagThatCannotBeDeletedStopsTheMethod)
{
    for (const char* flag : {"/.trigger_remind_fsck_dialog", "/.do_fsck", "/tmp/.data_scrubbing_dev-md9"}) {
        machine.WriteFile(flag, "");
    }
    machine.Fault("unlink", {{"fail", true}, {"error", EROFS}, {"times", 1}});
    EXPECT_THAT(machine.Call(kCheck, "remove_ask_for_fsck"), Refused(117));
    EXPECT_TRUE(machine.Exists("/.do_fsck"));
    EXPECT_THAT(machine.Call(kCheck, "do_data_scrubbing"), Refused(117));
    EXPECT_FALSE(machine.Exists("/.doing_data_scrubbing"));
    EXPECT_THAT(machine.Log(), HasSubstr("errno=[30/Read-only file system]"));
}

TEST_F(CheckFlags, ScrubbingRestartsOnFlaggedSpacesAndPassesOverVanishedOnes)
{
    NewVolume("raid_1", Ids("sda", "sdb"));
    machine.SetTimeScale(1000);
    for (int round = 0; round < 2; ++round) {
        machine.WriteFile("/tmp/.data_scrubbing_dev-gone", "");
        machine.WriteFile("/tmp/.data_scrubbing_dev-md2", "");
        machine.Do(kCheck, "do_data_scrubbing");
    }
    ExpectOrder({"KOVADoDataScrubbingEntry", "KOVACancelDataScrubbingEntry", "KOVADoDataScrubbingEntry"});
    EXPECT_EQ(machine.Pool("pool_1")["scrubbing"]["status"], "running");
    EXPECT_TRUE(machine.Exists("/.doing_data_scrubbing"));
    EXPECT_THAT(machine.Call(kCheck, "do_data_scrubbing"), Refused(117));
}

TEST_F(CheckFlags, OneRequestAtATimeActsOnTheScrubbingFlags)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        // the request held at its removal of the flag, the one that comes meanwhile, whether a scrubbing
        // starts
        {"do_data_scrubbing", "ignore_data_scrubbing", true},
        {"ignore_data_scrubbing", "do_data_scrubbing", false},
    };
    for (const auto& [held, other, restarted] : cases) {
        SCOPED_TRACE(held);
        Machine own;
        own.Do(kVolume, "create", {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}});
        own.SetTimeScale(1000);
        own.WriteFile("/tmp/.data_scrubbing_dev-md2", "");
        own.Forget();
        own.Hold("unlink");
        Process first(OurProgram("kova-webapi", {"call", kCheck, held}), own.Variables());
        own.Reached("unlink");
        EnvVars unheld = own.Variables();
        unheld["KOVA_FAULTS"] = "{}";
        Process second(OurProgram("kova-webapi", {"call", kCheck, other}), unheld);
        // It waits for the first, and then finds no flag left.
        Await("the second", [&] { return own.Trace("flock").size() == 2 || Machine::HasEnded(second.Id()); });
        own.Release("unlink");
        EXPECT_THAT(AnswerIn(first.Finish()), Succeeded());
        EXPECT_THAT(AnswerIn(second.Finish()), Refused(117));
        EXPECT_EQ(own.Trace("KOVADoDataScrubbingEntry").size(), restarted ? 1U : 0U);
        EXPECT_EQ(own.Exists("/.doing_data_scrubbing"), restarted);
        EXPECT_EQ(own.Pool("pool_1")["scrubbing"]["status"], restarted ? "running" : "none");
    }
}

} // namespace
