/*
 * Checks how the web APIs report a drive's health: self-tests, attribute warnings, thresholds,
 * history and the disk overview. The tests describe the drives of a simulated machine, call an API
 * by name and compare the JSON answer or the order of the calls that the machine recorded. Faults
 * set on named calls show which failures end in an error and which are tolerated. The state lives
 * in the machine, so the later steps of a test build on what its earlier steps set, marked or
 * broke.
 */
#include "disk/DriveTest.h"

namespace {

class DriveHealth : public DriveTest {
protected:
    // The empty default id goes with warnings about the drive as a whole, such as unc; a warning
    // about one attribute passes its number as text, such as "5".
    void Mark(const char* action, const char* type, const char* id = "")
    {
        machine.Do(kSmart, "smart_warning_set",
                   On("sda").With({{"action", action}, {"type", type}, {"smartId", id}}));
    }
    Json::Value Marks() { return machine.Do(kSmart, "smart_warning_get", On("sda")); }
};

TEST_F(DriveHealth, AQuickTestRunsEndsAndIsLoggedUnderBothNames)
{
    machine.SetTimeScale(1000);
    // The index picks the disk's name, its place in hddinfo and its place in the machine's state,
    // so the three must stay in step. A fresh disk for the second pass keeps the check for an
    // empty log valid.
    for (const auto& [api, index] : {std::pair{kSmart, 0}, {kDisk, 1}}) {
        const std::string disk = index == 0 ? "sda" : "sdb";
        machine.Do(api, "do_smart_test", On(disk).With({{"type", "quick"}}));
        EXPECT_EQ(SelfTest(disk, api)["testing"], true);
        EXPECT_EQ(SelfTest(disk, api)["remain"], "100%");
        // The two figures run in opposite directions: the remaining share starts at 100% while the
        // progress starts at 0%.
        EXPECT_EQ(Verdicts(disk)["smart_progress"], "0%");
        EXPECT_EQ(machine.Do(kSmart, "get")["hddinfo"][index]["smart_status"], "testing");
        // A running test must not be in the log yet; the entry appears once the test has ended.
        EXPECT_EQ(machine.Do(kDisk, "disk_test_log_get", On(disk))["total"], 0);

        // The index is copied under a new name because C++17 does not let a lambda capture a
        // structured binding directly. The logged time follows from this end: one billion seconds
        // after the epoch falls on 9 September 2001, and comparing only year and month keeps the
        // time zone out of it.
        machine.EditState(
            [i = index](Json::Value& state) { state["disks"][i]["drive"]["self_test_run"]["end"] = 1e12; });
        const Json::Value log = machine.Do(api, "get_smart_test_log", On(disk));
        const std::string time = log["quick_last"].asString();
        EXPECT_THAT(time, StartsWith("2001/09/"));
        EXPECT_EQ(log["extend_last"], "");
        EXPECT_EQ(log["testInfo"][0],
                  Object(J(R"({"quick": "complete", "extend": "not_tested", "extendTime": "",
            "quick_error_before": false, "extend_error_before": false, "testing": false, "remain": "",
            "perf_testing": false, "ihm_testing": false})"))
                      .With(On(disk))
                      .With({{"quickTime", time}}));
        // The log is read through the disk API in both passes, so a test started through the other
        // API must end up in the same log.
        EXPECT_THAT(Column(machine.Do(kDisk, "disk_test_log_get", On(disk))["testLog"], "result"),
                    ElementsAre("smart_complete"));
        const Object exported = On(disk).With({{"testType", "smart"}, {"type", "csv"}});
        EXPECT_THAT(Export("export_test_log", exported), EndsWith(time + ",Quick Test,Normal,\r\n"));
        EXPECT_THAT(Export("export_test_log", exported.With({{"type", "html"}})),
                    HasSubstr("<tr><td>" + time + "</td><td>Quick Test</td><td>Normal</td></tr>\n"));
    }
}

TEST_F(DriveHealth, ASasDrivesProgressComesFromTheToolUntilTheTestIsStopped)
{
    DescribeSda(R"({"kind": "sas"})");
    machine.SetTimeScale(1000);
    machine.Do(kSmart, "do_smart_test", On("sda").With({{"type", "extend"}}));
    EXPECT_EQ(SelfTest()["remain"], "100%");
    // With the tool's output unreadable there is no progress to report, and the call must be
    // refused instead of repeating the last known figure.
    machine.Fail("QLIBCFgets");
    EXPECT_THAT(machine.Call(kSmart, "get_smart_test_log", On("sda")), Refused(117));
    // The fault has not been cleared, so stopping the test and reading its result must both work
    // without the tool's progress output.
    machine.Do(kSmart, "do_smart_test", On("sda").With({{"type", "stop"}}));
    EXPECT_EQ(SelfTest()["extend"], "aborted");
}

TEST_F(DriveHealth, AFailedSelfTestShowsInTheVerdictAndTheDiskLog)
{
    DescribeSda(R"({"drive": {"damaged": true}})");
    machine.Do(kSmart, "do_smart_test", On("sda").With({{"type", "quick"}}));
    EXPECT_THAT(Export("export_disk_log", {{"type", "csv"}}), HasSubstr("Quick S.M.A.R.T. test failed"));
    EXPECT_EQ(Verdicts()["smart_test"], "failing");
    // The id passed here must not be kept: the mark read back below has an empty one, because this
    // warning concerns the whole drive.
    Mark("disable", "smart_test", "ignored");
    EXPECT_EQ(Verdicts()["smart_test_disable"], 1);
    EXPECT_EQ(Marks(), J(R"([{"warning": "smart_test", "id": "", "action": "disable"}])"));
}

TEST_F(DriveHealth, AFailingAttributeWarnsUntilItIsSuppressed)
{
    // Attribute 5 is given a value low enough to fail, and attribute 9 a raw value with hours and
    // minutes, of which the overview keeps just the hours: "77h+5m" becomes "77".
    DescribeSda(R"({"drive": {"attributes": [{"id": 5, "current": 3}, {"id": 9, "raw": "77h+5m"}]}})");
    const Json::Value health = Health();
    EXPECT_EQ(health["smartInfo"], machine.Do(kDisk, "get_smart_info", On("sda"))["smartInfo"]);
    EXPECT_EQ(Entry(health["smartInfo"], "id", "5")["status"], "FAILING_NOW");
    EXPECT_EQ(health["overview"]["smart_fail"],
              J(R"([{"id": 5, "name": "Reallocated_Sectors", "type": "critical"}])"));
    EXPECT_EQ(health["overview"]["overview_status"], "failing");
    EXPECT_EQ(health["overview"]["poweron"], "77");

    // Attribute 5 is the one failing attribute, so suppressing it is enough to turn the verdict
    // back to normal. Removing the mark brings the failure back and leaves the list of marks
    // empty.
    Mark("suppress", "smart", "5");
    EXPECT_EQ(Verdicts()["smart_suppress"], 1);
    EXPECT_EQ(Verdicts()["overview_status"], "normal");
    EXPECT_EQ(Marks(), J(R"([{"warning": "smart", "id": "5", "action": "suppress"}])"));
    Mark("remove", "smart", "5");
    EXPECT_EQ(Verdicts()["overview_status"], "failing");
    EXPECT_EQ(Marks(), J("[]"));
}

TEST_F(DriveHealth, ThresholdsChangeTheVerdict)
{
    // The drive has 15 left of its life and 60 bad sectors now, against 40 in the one history
    // entry. The thresholds and the monthly figures below are all worked out from these numbers.
    DescribeSda(
        R"({"kind": "ssd", "drive": {"counters": {"remain_life": 15, "unc": 60}, "history": [{"unc": 40}]}})");
    EXPECT_EQ(Verdicts()["overview_status"], "normal");
    // The bad sector switch comes without its number, and the answer leaves both of its keys out.
    EXPECT_EQ(machine.Do(kHddMan, "set",
                         {{"RemainLifeThrEn", true}, {"RemainLifeThrVal", 20}, {"BadSctrThrEn", true}}),
              J(R"({"RemainLifeThrEn": 1, "RemainLifeThrVal": 20})"));
    EXPECT_EQ(Verdicts()["below_remain_life_thr"], true);
    EXPECT_EQ(Verdicts()["overview_status"], "warning");
    // The same 15 is below a threshold of 20 but not below 10, so only the setting changes the
    // outcome here.
    machine.Do(kHddMan, "set", {{"RemainLifeThrEn", true}, {"RemainLifeThrVal", 10}});
    EXPECT_EQ(Verdicts()["below_remain_life_thr"], false);

    // Only a model that is set up for it takes a new number of bad sectors.
    EXPECT_EQ(machine.Do(kHddMan, "set", {{"BadSctrThrEn", true}, {"BadSctrThrVal", 100}})["BadSctrThrVal"],
              48);
    Mark("suppress", "unc");
    const Json::Value health = Health();
    // Suppressing the warning does not hide the fact behind it: 60 sectors still exceed 48, and
    // the flag for remaining life stays untouched.
    EXPECT_EQ(health["overview"]["exceed_bad_sector_thr"], true);
    EXPECT_EQ(health["overview"]["unc_suppress"], 1);
    EXPECT_EQ(health["overview"]["remain_life_suppress"], 0);
    // The last of the twelve points holds the present count of 60 in the single series and the
    // growth since the previous entry, 60 - 40 = 20, in the incremental one.
    EXPECT_EQ(health["history"]["single"]["unc"][11], Ids(12, 60));
    EXPECT_EQ(health["history"]["incremental"]["unc"][11], Ids(12, 20));
}

TEST_F(DriveHealth, SettingsAreWrittenAndActedOnOnlyWhenTheyChange)
{
    DescribeSda(R"({"kind": "ssd", "drive": {"days_left": 40}})");
    // Forgetting the earlier calls first means that the returned list holds only what this one set
    // caused, in order. An empty list therefore means that nothing was written and nothing was
    // refreshed.
    const auto set = [&](const Object& params) {
        machine.Forget();
        machine.Do(kHddMan, "set", params);
        return machine.Order({"QLIBCINFOSetKeyValue", "DiskInfoEnum", "KOVASSDBundleCheckLifeWarnThres"});
    };
    const Object life = {{"RemainLifeThrEn", true}, {"RemainLifeThrVal", 8}};
    EXPECT_THAT(set(life), ElementsAre("QLIBCINFOSetKeyValue", "DiskInfoEnum"));
    EXPECT_THAT(set(life), IsEmpty());
    // The 3 is sent along with the switch turned off and is not stored: the settings read at the
    // end still show 8.
    EXPECT_THAT(set({{"RemainLifeThrEn", false}, {"RemainLifeThrVal", 3}}),
                ElementsAre("QLIBCINFOSetKeyValue", "DiskInfoEnum"));
    // The health report cannot be switched on yet, because mail is not enabled. The same call
    // takes effect further down, after the mail setting has been added.
    EXPECT_THAT(set({{"healthReportEn", true}}), IsEmpty());

    set({{"SBRemainTimeThrEn", true}, {"SBRemainTimeThrVal", 1}});
    // The arguments are the old and the new threshold, with -1 for the old one while none was in
    // force. The next change passes 1 and 2.
    EXPECT_EQ(machine.Args("KOVASSDBundleCheckLifeWarnThres"), Ids(-1, 1));
    EXPECT_THAT(set({{"SBRemainTimeThrEn", true}, {"SBRemainTimeThrVal", 2}}),
                ElementsAre("QLIBCINFOSetKeyValue", "KOVASSDBundleCheckLifeWarnThres"));
    EXPECT_EQ(machine.Args("KOVASSDBundleCheckLifeWarnThres"), Ids(1, 2));
    EXPECT_EQ(Verdicts()["sb_days_left_warning"], true);

    // The line is added to the present contents, since replacing the file would lose what it
    // already holds.
    machine.WriteFile("/etc/kovainfo.conf",
                      machine.ReadFile("/etc/kovainfo.conf") + "smtp_mail_enabled=\"yes\"\n");
    set({{"healthReportEn", true}});
    EXPECT_EQ(machine.Do(kHddMan, "get"), J(R"({"healthReportEn": 1, "chkMailSetting": 1, "BadSctrThrEn": 0,
        "BadSctrThrVal": 48, "RemainLifeThrEn": 0, "RemainLifeThrVal": 8, "SBRemainTimeThrEn": 1,
        "SBRemainTimeThrVal": 2, "db_last_update_time": 0})"));
    machine.Do(kHddMan, "send_health_report");
    EXPECT_EQ(machine.Notifications().at(0)["title"], "DriveHealthReport");
    // The stored switch is off and life turns it on, so this set has a change to act on and does
    // reach the failing call.
    machine.Fail("SmartTotalStatusCacheUpdate");
    EXPECT_THAT(machine.Call(kHddMan, "set", life), Refused(117, {}));
}

TEST_F(DriveHealth, EachProtocolShowsWhatItSupports)
{
    machine.Describe({{"disks", J(R"([{"name": "sda", "kind": "sas"},
                                      {"name": "nvme0n1", "kind": "nvme", "drive": {"days_left": -1}}])")}});
    // Asking a SAS drive for its attributes is an error, while the health page answers with a
    // count of zero and leaves the power-on time out altogether.
    EXPECT_THAT(machine.Call(kSmart, "get_smart_info", On("sda")), Refused(101));
    EXPECT_EQ(Health()["count"], 0);
    EXPECT_EQ(Verdicts()["smartInfo_support"], 0);
    EXPECT_FALSE(Verdicts().isMember("poweron"));
    const Json::Value nvme = Verdicts("nvme0n1");
    EXPECT_EQ(nvme["smartInfo_support"], 1);
    EXPECT_EQ(nvme["smartTest_support"], false);
    // A negative number of days is not shown as a number but as a word saying that there is no
    // estimate yet.
    EXPECT_EQ(nvme["sb_days_left"], "not_enough_time");
}

TEST_F(DriveHealth, HealthInfoIsWholeOrAnError)
{
    for (const char* call :
         {"SmartTotalStatusCacheUpdate", "KOVADiskCurHealthAttrGet", "KOVADiskAdvStatusCacheGet",
          "KOVADiskAdvStatusGet", "SmartOverviewStatusGet", "KOVAGetYearMonth", "KOVADiskHealthHistoryGet"}) {
        // Clearing first leaves one fault at a time, so each refusal can be put down to the call
        // named in the failure message.
        machine.ClearFaults();
        machine.Fail(call);
        EXPECT_THAT(machine.Call(kSmart, "get_health_info", On("sda")), Refused(117, {})) << call;
    }
    // The loop's last fault is still set, so this also shows that a failed parse takes precedence
    // over a failed history reading and gives its own reason.
    machine.Fail("KOVADiskAtaSmartInfoParse");
    EXPECT_EQ(machine.Call(kSmart, "get_health_info", On("sda")).Extra()["errinfo"]["key"],
              "smart_not_support");
}

TEST_F(DriveHealth, OverviewListsEsataDisksAfterTheInternalOnes)
{
    machine.Describe(J(R"({"disks": [{"name": "sda", "size": 8589934592}],
                           "esata_disks": [{"name": "sdx", "size": 1073741824}, {"name": "sdy"}]})"));
    NewVolume("basic", Ids("sda"));
    const Json::Value disks = machine.Do(kSmart, "get")["hddinfo"];
    const Object common =
        J(R"({"model": "KH4000", "temp": 35, "smart_status": "normal", "smart_progress": ""})");
    // The capacity is text for an internal disk but a real number for an eSATA one, which also has
    // a word in place of its disk number.
    EXPECT_EQ(
        disks[0],
        common.With(
            J(R"({"device": "/dev/sda", "diskno": "1", "capacity": "8589934592", "volume": "/volume1"})")));
    EXPECT_EQ(disks[1],
              common.With(
                  J(R"({"device": "/dev/sdx", "diskno": "eSATA", "capacity": 1073741824.0, "volume": ""})")));

    machine.WriteFile("/etc/kovainfo.conf", "showdisktemperature=\"no\"\n");
    EXPECT_THAT(Text(machine.Do(kSmart, "get")), Not(HasSubstr("temp")));
    // Losing the list of internal disks is tolerated: the answer still succeeds and holds the
    // eSATA disks alone.
    machine.Fail("DiskInfoEnum");
    EXPECT_THAT(Column(machine.Do(kSmart, "get")["hddinfo"], "device"), ElementsAre("/dev/sdx", "/dev/sdy"));
}

TEST_F(DriveHealth, DatabaseUpdateSaysWhetherItChangedAnything)
{
    const Json::Value first = machine.Do(kSmart, "update_smartctl_db");
    EXPECT_EQ(first["update"], true);
    EXPECT_GT(first["db_last_update_time"].asInt64(), 0);
    // A failure to send notifications must not fail the update. The second run finds nothing new,
    // so it differs from the first only in the update flag and repeats the same update time.
    machine.Fail("KOVADriveBundleFWUpgradeNotificationCheckAndSendAll");
    EXPECT_EQ(machine.Do(kSmart, "update_smartctl_db"), Object(first).With({{"update", false}}));
    machine.Fail("DiskDbUpdate");
    EXPECT_THAT(machine.Call(kSmart, "update_smartctl_db"), Refused(117));
}

} // namespace
