#include "disk/DriveTest.h"

#include <chrono>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SecureErase : public DriveTest {
protected:
    /// Erases the disk and returns the code of the log entry.
    int Erase(const std::string& disk)
    {
        machine.Forget();
        machine.Do(kSmart, "secure_erase", On(disk));
        return machine.Args("QLIBLogSetByVA")[1].asInt();
    }

    /// The nodes of sda and its partitions, under either name.
    std::set<std::string> Nodes()
    {
        std::set<std::string> nodes;
        for (const auto& entry : std::filesystem::directory_iterator(machine.Root() + "/dev")) {
            const std::string name = entry.path().filename();
            if (name.starts_with("sda") || name == "erasesda") {
                nodes.insert(name);
            }
        }
        return nodes;
    }
};

TEST_F(SecureErase, AFreeDiskIsErasedUnderAnotherName)
{
    EXPECT_EQ(Erase("sdb"), 48);
    const Entries runs = machine.Trace("QLIBCExecl");
    ASSERT_THAT(runs, SizeIs(2));
    const auto hdparm = [](const char* command) {
        return Ids("/usr/bin/hdparm", 187, "--user-master", "u", command, "quembrot", "/dev/erasesdb");
    };
    EXPECT_EQ(runs[0]["args"], hdparm("--security-set-pass"));
    EXPECT_EQ(runs[1]["args"], hdparm("--security-erase"));
    EXPECT_EQ(runs[0]["euid"], 0);
    EXPECT_EQ(runs[1]["euid"], 0);
    ExpectOrder({"KOVAStgRaidRemoveDiskFromSystem", "QLIBCFileSetKeyValue", "rename", "glob", "QLIBCExecl",
                 "QLIBCExecl", "rename", "QLIBCFileRemoveKey", "QLIBLogSetByVA",
                 "KOVASysNotifySendNotifiction"});
    EXPECT_EQ(machine.Notifications().at(0)["title"], "SecureEraseDone");
    EXPECT_EQ(machine.Notifications().at(0)["values"],
              J(R"({"%DISK_ID%": "Drive 2", "%EUNIT_ID%": "KV1200"})"));
    EXPECT_THAT(machine.Log(), Not(HasSubstr("quembrot")));
    EXPECT_TRUE(machine.Exists("/dev/sdb"));
    EXPECT_FALSE(machine.Exists("/dev/erasesdb"));
    EXPECT_EQ(machine.Disk("sdb")["status"], "not_use");

    EXPECT_FALSE(machine.Exists("/dev/sdb1"));
    machine.Do(kDisk, "disk_partition_rescan");
    EXPECT_TRUE(machine.Exists("/dev/sdb1"));
}

TEST_F(SecureErase, AnEraseKeepsOnlyTheRecordsOfErasesThatHoldTheirDisks)
{
    machine.Describe(
        {{"disks", Ids(Object{{"name", "sda"}}, Object{{"name", "sdb"}}, Object{{"name", "sdc"}})}});
    // An erase of sdc that was killed long ago, whose id has been given since to a program that still runs.
    const pid_t stranger = fork();
    if (stranger == 0) {
        pause();
        _exit(0);
    }
    const std::string stale = "/dev/sdc=\"" + std::to_string(stranger) + "\"\n";
    machine.WriteFile("/tmp/diskerasingpid", stale);
    std::filesystem::last_write_time(machine.Root() + "/tmp/diskerasingpid",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    const auto erasing = [&](const char* disk) {
        return machine.Call(kDisk, "get_performance_test_status", On(disk)).Data()["is_erasing"];
    };
    ASSERT_EQ(erasing("sdc"), false);

    // An erase of sda that runs while sdb's is being made keeps sdb's record.
    machine.Hold("QLIBCExecl", 0, Machine::kForkedOnly);
    machine.Call(kSmart, "secure_erase", On("sdb"));
    machine.Reached("QLIBCExecl");
    machine.ClearFaults();
    EXPECT_THAT(machine.Call(kSmart, "secure_erase", On("sda")), Succeeded());
    machine.Reached("QLIBLogSetByVA");
    EXPECT_EQ(machine.Args("QLIBLogSetByVA")[1], 48);
    EXPECT_EQ(erasing("sdc"), false);
    EXPECT_EQ(erasing("sdb"), true);
    EXPECT_THAT(machine.ReadFile("/tmp/diskerasingpid"), Not(HasSubstr(std::to_string(stranger))));
    machine.Release("QLIBCExecl");
    machine.Wait();
    EXPECT_EQ(machine.Notifications().back()["title"], "SecureEraseDone");
    EXPECT_EQ(erasing("sdb"), false);
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
}

TEST_F(SecureErase, DisksThatAreNeededAreNotTouched)
{
    machine.Describe({{"spares", J(R"({"disks": ["sdb"]})")}});
    const auto volume = NewVolume("basic", Ids("sda"));
    machine.Hold("KOVASpaceLock");
    machine.Call(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdc")}});
    machine.Reached("KOVASpaceLock");
    // The disks of an array that is being made are its job's, and refused at once.
    EXPECT_THAT(machine.Call(kSmart, "secure_erase", On("sdc")), Refused(117));
    size_t erases = 0;
    for (const std::string disk : {"sda", "sdb"}) {
        EXPECT_THAT(machine.Call(kSmart, "secure_erase", On(disk)), Succeeded());
        machine.Reached("_exit", ++erases);
        EXPECT_EQ(machine.Trace("_exit").back()["args"][0], -1);
        EXPECT_EQ(machine.Trace("QLIBLogSetByVA").back()["args"][1], 49);
        EXPECT_EQ(machine.Notifications().back()["title"], "SecureEraseFail");
        EXPECT_TRUE(machine.Exists("/dev/" + disk + "1"));
    }
    EXPECT_THAT(machine.Trace("QLIBCExecl"), IsEmpty());
    EXPECT_THAT(machine.Log(), Not(HasSubstr("failed to rename")));
    EXPECT_EQ(machine.Volume(volume)["status"], "normal");
    machine.Release("KOVASpaceLock");
    machine.Wait();
}

TEST_F(SecureErase, TheLastCopyOfTheSystemStays)
{
    DescribeSda("{}");
    EXPECT_EQ(Erase("sda"), 48);
    EXPECT_EQ(Erase("sdb"), 49);
    EXPECT_THAT(machine.Call(kDisk, "deactivate_disk", On("sdb")), Refused(117));
}

TEST_F(SecureErase, DisksWithLongerNamesKeepTheirNodes)
{
    machine.Describe({{"disks", J(R"([{"name": "sda"}, {"name": "sdaa"}, {"name": "nvme0n1", "kind": "nvme"},
                                      {"name": "nvme0n10", "kind": "nvme"}])")}});
    EXPECT_EQ(Erase("sda"), 48);
    EXPECT_EQ(Erase("nvme0n1"), 48);
    for (const char* node : {"/dev/sdaa", "/dev/sdaa1", "/dev/nvme0n10", "/dev/nvme0n10p1"}) {
        EXPECT_TRUE(machine.Exists(node)) << node;
    }
    EXPECT_FALSE(machine.Exists("/dev/sda3"));
    EXPECT_FALSE(machine.Exists("/dev/nvme0n1p1"));
}

TEST_F(SecureErase, PasswordsAreSettingsAndAMaskedDriveStaysMasked)
{
    DescribeSda(R"({"drive": {"masked_serial": true}})");
    Erase("sda");
    EXPECT_EQ(machine.Args("QLIBCExecl")[5], "vardelpiqu");
    machine.WriteFile("/etc/kovainfo.conf", "secure_erase_password_masked=\"other\"\n");
    Erase("sda");
    EXPECT_EQ(machine.Args("QLIBCExecl")[5], "other");
}

TEST_F(SecureErase, TheNodeComesBackWhateverFails)
{
    const std::tuple<const char*, Object, int> cases[] = {
        {"glob", {{"fail", true}}, 49},
        {"fopen", {{"fail", true}}, 49},
        {"QLIBCExecl", {{"fail", true}, {"times", 1}}, 48},
        {"QLIBCExecl", {{"fail", true}, {"skip", 1}}, 49},
        {"QLIBCExecl", {{"throw", "broken"}}, 49},
    };
    for (const auto& [call, fault, code] : cases) {
        machine.ClearFaults();
        machine.Fault(call, fault);
        EXPECT_EQ(Erase("sda"), code) << call << Text(fault);
        EXPECT_TRUE(machine.Exists("/dev/sda"));
        EXPECT_THAT(machine.ReadFile("/tmp/diskerasingpid"), Not(HasSubstr("sda")));
    }
}

TEST_F(SecureErase, ASecondEraseTouchesNothingWhereverTheFirstHasGot)
{
    // Each call of the first erase from the moment it has the disk to the erase itself, and whether the disk
    // already shows as being erased there.
    const std::tuple<const char*, unsigned, bool> moments[] = {
        {"QLIBCFileSetKeyValue", 0, false},
        {"fopen", 0, true},
        {"fputs", 0, true},
        {"fflush", 0, true},
        {"rename", 0, true},
        {"glob", 0, true},
        {"unlink", 0, true},
        {"unlink", 2, true},
        {"QLIBCExecl", 0, true},
        {"QLIBCExecl", 1, true},
    };
    for (const auto& [call, skip, recorded] : moments) {
        SCOPED_TRACE(std::string(call) + " " + std::to_string(skip));
        machine.Do(kDisk, "disk_partition_rescan");
        machine.Forget();
        machine.Hold(call, skip);
        machine.Call(kSmart, "secure_erase", On("sda"));
        const int first = machine.Reached(call, skip + 1);
        machine.ClearFaults();
        EXPECT_EQ(machine.Call(kDisk, "get_performance_test_status", On("sda")).Data()["is_erasing"],
                  recorded);
        const auto nodes = Nodes();
        const std::string claim = machine.ReadFile("/tmp/diskerasingpid");

        // The second is refused before it forks, as the first holds the disk.
        EXPECT_THAT(machine.Call(kSmart, "secure_erase", On("sda")), Refused(117));
        EXPECT_THAT(machine.Trace("QLIBCProcForkChildNoWait"), SizeIs(1));
        EXPECT_EQ(Nodes(), nodes);
        EXPECT_EQ(machine.ReadFile("/tmp/diskerasingpid"), claim);

        machine.Release(call);
        machine.Wait();
        const Json::Value report = machine.Trace("QLIBLogSetByVA").back();
        EXPECT_EQ(report["pid"], first);
        EXPECT_EQ(report["args"][1], 48);
        EXPECT_EQ(machine.Notifications().back()["title"], "SecureEraseDone");
        EXPECT_EQ(Nodes(), std::set<std::string>{"sda"});
        EXPECT_THAT(machine.ReadFile("/tmp/diskerasingpid"), Not(HasSubstr("sda")));
    }
}

TEST_F(SecureErase, NothingElseGetsAtADiskWhileItIsErased)
{
    machine.Hold("QLIBCExecl");
    machine.Call(kSmart, "secure_erase", On("sda"));
    machine.Reached("QLIBCExecl");

    EXPECT_THAT(machine.Call(kSmart, "secure_erase", On("sda")), Refused(117));
    EXPECT_TRUE(machine.Exists("/dev/erasesda"));
    EXPECT_EQ(machine.Call(kDisk, "disk_config_set", On("sda").With({{"wcache_en", false}}))
                  .Extra()["errinfo"]["key"],
              "wcache_failed_due_to_secure_erase");
    if (machine.Call(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sda")}})
            .json["success"] == true) {
        machine.Reached("_exit");
    }
    machine.Release("QLIBCExecl");
    machine.Wait();
    EXPECT_THAT(machine.Overview()["volumes"], IsEmpty());
    EXPECT_EQ(machine.Notifications().back()["title"], "SecureEraseDone");
}

} // namespace
