#include "disk/DriveTest.h"
#include "whole/WarmHost.h"

#include <future>

namespace {

constexpr const char* kGenerate = "KOVADriveBundleFWUpgradeConfigGenToFile";
constexpr const char* kUpgrade = "KOVADriveBundleFWUpgradeByConfig";
constexpr const char* kGoingToStart = "KOVADriveBundleFWUpgradeStateGoingToStartChange";

class Firmware : public DriveTest {
protected:
    Firmware()
    {
        DescribeSda(R"({"serial": "A1", "drive": {"new_firmware": "2.0", "new_firmware_required": true}})");
    }

    static Object Choice(const char* id = "sda", const char* serial = "A1")
    {
        return {{"drives", Ids(Object{{"id", id}, {"serial", serial}, {"ui_json", Object{{"bay", 1}}}})}};
    }

    Json::Value Prepare(const Object& params = Choice())
    {
        return machine.Call(kFirmware, "prepare", params).Data();
    }
    Json::Value Offers() { return machine.Call(kFirmware, "list_drive").Data()["drives"]; }
    Json::Value Poll() { return machine.Call(kFirmware, "poll").Data()["status"]; }
    Json::Value Summary(const char* source)
    {
        return machine.Do(kFirmware, "get_summary", {{"source", source}});
    }

    const Json::Value noSummary = J(R"({"drives": [], "success": false})");
};

TEST_F(Firmware, AnUpgradeFromTheOfferToTheNotification)
{
    EXPECT_EQ(machine.Do(kFirmware, "list_drive"), J(R"({"access_network": true, "drives": [
        {"id": "sda", "serial": "A1", "current_fw": "1.0", "available_fw": "2.0", "status": "required"}]})"));
    EXPECT_EQ(Summary("current"), noSummary);
    EXPECT_EQ(Prepare(), J(R"({"status": "normal", "available_firmware": true, "need_reboot": false,
        "need_reload": false, "drive_busy": false, "lock_failed": false, "cant_get_from_server": false})"));

    machine.WriteFile("/tmp/firmware_upgrade_deley_starting", "");
    machine.Hold(kUpgrade);
    EXPECT_THAT(machine.Call(kFirmware, "start_upgrade"), Succeeded());
    EXPECT_EQ(Poll(), "upgrading");
    machine.Release(kUpgrade);
    machine.Wait();
    EXPECT_EQ(Poll(), "finished");
    EXPECT_EQ(Offers(), Ids());

    const Json::Value summary = J(R"({"success": true, "drives": [{"drive_path": "/dev/sda", "serial": "A1",
        "old_fw": "1.0", "new_fw": "2.0", "ui_json": "{\"bay\":1}", "state": "upgraded", "success": true}]})");
    EXPECT_EQ(Summary("current"), summary);
    const Entries notifications = machine.Notifications();
    ASSERT_THAT(notifications, SizeIs(1));
    EXPECT_EQ(notifications[0]["text"], "disk_info:fwupgrade_notification_summary");
    EXPECT_EQ(J(notifications[0]["arguments"][1].asString()),
              Json::Value(Object{{"ui_state", "single_summary"}, {"summaryList", Ids(summary)}}));
    EXPECT_EQ(Summary("notification"), noSummary);
    EXPECT_EQ(Summary("launch_summary"), summary);
    machine.Do(kFirmware, "cancel_auto_launch");
    EXPECT_EQ(Summary("launch_summary"), noSummary);
}

TEST_F(Firmware, ADeferredNotificationIsTheClientsToSendAndCancel)
{
    Prepare();
    machine.Do(kFirmware, "start_upgrade", {{"defer_send_notification", true}});
    EXPECT_THAT(machine.Notifications(), IsEmpty());
    const Object text{{"ui_state", "single_summary"}, {"summaryList", Ids(Summary("notification"))}};
    EXPECT_EQ(text["summaryList"][0]["success"], true);
    machine.Do(kFirmware, "send_notification", {{"ui_json", text}});
    EXPECT_EQ(J(machine.Notifications().at(0)["arguments"][1].asString()), Json::Value(text));
    machine.Do(kFirmware, "cancel_send_notification");
    EXPECT_EQ(Summary("notification"), noSummary);
}

TEST_F(Firmware, ADriveInUseWaitsForAShutdown)
{
    NewVolume("basic", Ids("sda"));
    EXPECT_EQ(Prepare()["status"], "need_reboot");
    machine.Do(kFirmware, "defer_upgrade");
    EXPECT_EQ(machine.State()["firmware"]["on_shutdown"], true);
    machine.Do(kFirmware, "start_upgrade");
    EXPECT_EQ(Summary("current")["drives"][0]["success"], false);
    EXPECT_EQ(Offers()[0]["current_fw"], "1.0");
}

TEST_F(Firmware, PrepareAnswersWhatIsInTheWayAsAState)
{
    EXPECT_EQ(Prepare(Choice("sda", "other"))["need_reload"], true);
    EXPECT_EQ(Prepare(Choice("sdz"))["status"], "need_reload");
    for (const char* activity :
         {"KOVADiskIsPerformanceTesting", "QLIBDiskIsSecureErasing", "KOVADiskIsSmartTesting",
          "KOVADiskIsIhmTesting", "KOVADriveBundleFWUpgradeIsUpgrading"}) {
        machine.Fault(activity, {{"return", 1}});
        EXPECT_EQ(Prepare()["drive_busy"], true) << activity;
        machine.Fail(activity);
        EXPECT_THAT(machine.Call(kFirmware, "prepare", Choice()), Refused(117, Object())) << activity;
        machine.ClearFaults();
    }
    EXPECT_THAT(machine.Trace(kGenerate), IsEmpty());

    EXPECT_EQ(Prepare({{"drives", Ids()}})["status"], "no_available_firmware");
    EXPECT_EQ(Prepare(Choice("sdb", "SN2"))["status"], "no_available_firmware");
    machine.EditState([](Json::Value& state) { state["drive_database"]["online"] = false; });
    EXPECT_EQ(Prepare()["cant_get_from_server"], true);
    const std::pair<int, const char*> errors[] = {{0x400, "lock_failed"},
                                                  {0x2900, "not_enough_space_download_firmware"},
                                                  {0x6100, "need_reload"},
                                                  {0x6400, "drive_busy"}};
    for (const auto& [error, status] : errors) {
        machine.Fail(kGenerate, error);
        const Json::Value answer = Prepare();
        EXPECT_EQ(answer["status"], status);
        EXPECT_EQ(answer["available_firmware"], false);
    }
    EXPECT_EQ(Summary("current"), noSummary);
}

TEST_F(Firmware, OnceAnUpgradeIsGoingToStartItsPlanStaysAsItWas)
{
    Prepare();
    machine.Hold(kUpgrade);
    EXPECT_THAT(machine.Call(kFirmware, "start_upgrade"), Succeeded());
    machine.Reached(kUpgrade);
    Object other = Choice();
    other["drives"][0]["ui_json"] = Object{{"bay", 2}};
    EXPECT_EQ(Prepare(other)["status"], "lock_failed");
    machine.Release(kUpgrade);
    machine.Wait();
    const Json::Value upgraded = Summary("current")["drives"][0];
    EXPECT_EQ(upgraded["ui_json"], "{\"bay\":1}");
    EXPECT_EQ(upgraded["state"], "upgraded");
}

TEST_F(Firmware, AnUpgradeCarriesOutOnlyThePlanThatItClaimed)
{
    const auto drive = [](const char* name) {
        return Object{{"name", name}, {"serial", name}, {"drive", Object{{"new_firmware", "2.0"}}}};
    };
    machine.Describe({{"disks", Ids(drive("sdc"), drive("sdd"))}});

    // A new plan made while the start waits to freeze the old one is the one that it claims and carries out.
    ASSERT_EQ(Prepare(Choice("sdc", "sdc"))["status"], "normal");
    machine.Hold(kGoingToStart);
    machine.Hold(kUpgrade);
    auto start = std::async(std::launch::async, [&] { return machine.Call(kFirmware, "start_upgrade"); });
    machine.Reached(kGoingToStart);
    ASSERT_EQ(Prepare(Choice("sdd", "sdd"))["status"], "normal");
    machine.Release(kGoingToStart);
    ASSERT_THAT(start.get(), Succeeded());
    machine.Reached(kUpgrade);
    EXPECT_THAT(machine.Call(kSmart, "secure_erase", {{"device", "/dev/sdd"}}), Refused(117));
    EXPECT_THAT(
        machine.Call(kDisk, "do_performance_test",
                     {{"device", "/dev/sdc"}, {"type", "quick"}, {"isSsdAlone", false}, {"utilization", 1}}),
        Succeeded());
    machine.Release(kUpgrade);
    machine.Wait();
    EXPECT_THAT(machine.Trace("ClaimedDiskChanged"), IsEmpty());
    EXPECT_EQ(Summary("current")["drives"], J(R"([{"drive_path": "/dev/sdd", "serial": "sdd", "old_fw": "1.0",
        "new_fw": "2.0", "ui_json": "{\"bay\":1}", "state": "upgraded", "success": true}])"));

    // A plan that the request could not read was claimed by nobody: the worker upgrades none of it.
    machine.ClearFaults();
    machine.Forget();
    ASSERT_EQ(Prepare(Choice("sdc", "sdc"))["status"], "normal");
    machine.Fault("KOVADriveBundleFWUpgradeDrivesGet", {{"fail", true}, {"times", 1}});
    EXPECT_THAT(machine.Call(kFirmware, "start_upgrade"), Succeeded());
    machine.Wait();
    EXPECT_THAT(machine.Trace(kUpgrade), IsEmpty());
    EXPECT_EQ(machine.Args("_exit"), Ids(1));
    EXPECT_EQ(Poll(), "finished");
    EXPECT_EQ(Offers()[0]["id"], "sdc");
}

TEST_F(Firmware, AHostThatKeepsTheModuleLoadedUpgradesOneDriveAfterAnother)
{
    const auto drive = [](const char* name, const char* serial) {
        return Object{{"name", name}, {"serial", serial}, {"drive", Object{{"new_firmware", "2.0"}}}};
    };
    machine.Describe({{"disks", Ids(drive("sda", "Sa"), drive("sdb", "Sb"))}});
    whole::WarmHost host;
    const auto call = [&](const char* method, const Object& params = {}) {
        return AnswerIn(host.Run({"call", kFirmware, method, Text(params)}, machine.Variables()));
    };
    EXPECT_EQ(call("prepare", Choice("sda", "Sa")).Data()["status"], "normal");
    EXPECT_THAT(call("start_upgrade"), Succeeded());
    EXPECT_EQ(host.Run({"wait"}, machine.Variables()).status, 0);
    EXPECT_EQ(call("poll").Data()["status"], "finished");
    EXPECT_EQ(call("prepare", Choice("sdb", "Sb")).Data()["status"], "normal");
    host.EndProcess();
}

TEST_F(Firmware, AStartThatFailsResetsItsState)
{
    Prepare();
    const std::pair<const char*, Object> faults[] = {{"QLIBCProcFork", {{"fail", true}}},
                                                     {kUpgrade, {{"throw", "broken"}}}};
    for (const auto& [call, fault] : faults) {
        machine.Forget();
        machine.ClearFaults();
        machine.Fault(call, fault);
        EXPECT_THAT(machine.Call(kFirmware, "start_upgrade"), call == kUpgrade ? Succeeded() : Refused(117));
        machine.Wait();
        EXPECT_EQ(machine.Trace(kGoingToStart).back()["args"], Ids(0)) << call;
        EXPECT_EQ(Poll(), "finished");
    }
    EXPECT_EQ(machine.Args("_exit"), Ids(1));
    EXPECT_THAT(machine.Notifications(), IsEmpty());
}

TEST_F(Firmware, Refusals)
{
    const std::tuple<const char*, Object, const char*, Matcher<Answer>> cases[] = {
        {"list_drive", {}, "KOVADriveBundleDiskEnum", Refused(117, Object())},
        {"prepare", {{"drives", "sda"}}, "", Refused(117, Object())},
        {"prepare", {{"drives", Ids("sda")}}, "", Refused(117, Object())},
        {"prepare", Choice(), "QLIBCDListAlloc", Refused(100)},
        {"prepare", Choice(), kGenerate, Refused(100, Object())},
        {"start_upgrade", {{"defer_send_notification", "yes"}}, "", Refused(114)},
        {"start_upgrade", {}, kGoingToStart, Refused(100)},
        {"poll", {}, "KOVADriveBundleFWUpgradeFinishCheck", Refused(117)},
        {"get_summary", {}, "", Refused(114, noSummary)},
        {"get_summary", {{"source", "other"}}, "", Refused(117, noSummary)},
        {"send_notification", J(R"({"ui_json": {"summaryList": []}})"), "", Refused(114)},
        {"send_notification", J(R"({"ui_json": {"summaryList": [], "ui_state": ""}})"), "QLIBCExecl",
         Refused(117)},
    };
    for (const auto& [method, params, failing, refusal] : cases) {
        machine.ClearFaults();
        machine.Fail(failing);
        EXPECT_THAT(machine.Call(kFirmware, method, params), refusal) << method << Text(params);
    }
    machine.Fail("KOVADiskCacheGet");
    EXPECT_EQ(Offers(), Ids());
}

} // namespace
