#include "disk/DriveTest.h"
#include "whole/WarmHost.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kMeasure = "KOVADiskPerformanceTest";
constexpr const char* kJoin = "KOVASpaceDiskSysPartitionCreateAndJoin";
constexpr const char* kHdparm = "QLIBCExecl";
constexpr const char* kChanged = "ClaimedDiskChanged";
constexpr const char* kTakeOut = "KOVAStgRaidRemoveDiskFromSystem";

// One job at a time on a disk: a test, the stop that puts back what a killed test took, an erase, a firmware
// upgrade, a spare or an array. What another job left behind is never taken for one's own.
class DiskOwners : public DriveTest {
protected:
    static Object TestOf(const std::string& disk, const char* type, bool ssdAlone = false)
    {
        return On(disk).With({{"type", type}, {"isSsdAlone", ssdAlone}, {"utilization", 1}});
    }

    /// The disk's part in the system RAID.
    std::string Part(const std::string& disk)
    {
        const Json::Value state = machine.State();
        for (const auto& entry : state["disks"]) {
            if (entry["name"] == disk) {
                return entry["system"].asString();
            }
        }
        return "no such disk";
    }

    /// A test of a member of the system RAID whose worker is killed once it has taken what it takes.
    void KillATest(const std::string& disk, const char* type, bool ssdAlone = false)
    {
        machine.Hold(kMeasure, 0, Machine::kForkedOnly);
        ASSERT_THAT(machine.Call(kDisk, "do_performance_test", TestOf(disk, type, ssdAlone)), Succeeded());
        machine.Kill(machine.Reached(kMeasure));
        machine.ClearFaults();
        ASSERT_NE(Part(disk), "member");
        machine.Forget();
    }

    /// An erase of the disk, held at a call of its worker after it has taken the disk.
    int HoldAnErase(const std::string& disk, const char* call = kHdparm, unsigned skip = 0)
    {
        machine.Hold(call, skip, Machine::kForkedOnly);
        EXPECT_THAT(machine.Call(kSmart, "secure_erase", On(disk)), Succeeded());
        return machine.Reached(call, skip + 1);
    }

    Answer Stop(const std::string& disk) { return machine.Call(kDisk, "stop_performance_test", On(disk)); }

    /// Lets the held erase go on and expects that it erased the disk while nothing else changed it.
    void ExpectTheEraseToEndAlone(const char* call = kHdparm)
    {
        machine.Release(call);
        machine.Wait();
        EXPECT_EQ(machine.Notifications().back()["title"], "SecureEraseDone");
        EXPECT_THAT(machine.Trace(kChanged), IsEmpty());
    }
};

TEST_F(DiskOwners, AStopLeavesAnotherStopAlone)
{
    KillATest("sda", "extend");
    machine.Hold(kJoin);
    auto first = std::async(std::launch::async, [&] { return Stop("sda"); });
    machine.Reached(kJoin);

    // The second stop finds the disk held by the first, which is no test.
    auto second = std::async(std::launch::async, [&] { return Stop("sda"); });
    Await("the second stop's end, or its put-back", [&] {
        return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               machine.Trace(kJoin).size() > 1;
    });
    machine.Release(kJoin);
    EXPECT_THAT(second.get(), Refused(117));
    EXPECT_THAT(first.get(), Succeeded());
    EXPECT_THAT(machine.Trace("kill"), IsEmpty());
    EXPECT_EQ(Part("sda"), "member");
    EXPECT_FALSE(machine.Exists("/run/kovastorage/disks/sda/perf_test"));
    EXPECT_THAT(machine.Trace(kChanged), IsEmpty());
}

TEST_F(DiskOwners, AStopInAHostThatLivesOnNeitherKillsItNorLeavesTheTestRunning)
{
    KillATest("sda", "extend");
    HoldAnErase("sda");
    whole::WarmHost host;
    const auto stop = [&] {
        return AnswerIn(
            host.Run({"call", kDisk, "stop_performance_test", Text(On("sda"))}, machine.Variables()));
    };
    EXPECT_THAT(stop(), Refused(117));
    machine.Release(kHdparm);
    machine.Wait();
    EXPECT_EQ(machine.Call(kDisk, "get_performance_test_status", On("sda")).Data()["status"], "done");

    // Once the erase is over, the host's stop puts back what the killed test took, and the host lives on.
    EXPECT_THAT(stop(), Succeeded());
    EXPECT_EQ(Part("sda"), "member");
    EXPECT_THAT(machine.Trace("kill"), IsEmpty());
    EXPECT_THAT(stop(), Succeeded());
    host.EndProcess();
}

TEST_F(DiskOwners, AStopKillsOnlyAProcessThatStillHoldsTheDisk)
{
    // A claim of sdc held by this process, whose note names a test worker that has gone: its id now belongs
    // to a stranger, which has never had the disk.
    const pid_t stranger = fork();
    if (stranger == 0) {
        pause();
        _exit(0);
    }
    const std::string claims = machine.Root() + "/run/kova/claims/";
    std::filesystem::create_directories(claims);
    const int claim = open((claims + "disk-sdc").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(flock(claim, LOCK_EX), 0);
    machine.WriteFile("/run/kova/claims/disk-sdc.note", std::to_string(stranger) + " forked 1");

    EXPECT_THAT(Stop("sdc"), Refused(117));
    EXPECT_THAT(machine.Trace("kill"), IsEmpty());
    EXPECT_EQ(kill(stranger, 0), 0);
    close(claim);
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
}

TEST_F(DiskOwners, AClaimThatCannotBeTakenIsAnsweredAtOnce)
{
    std::filesystem::create_directories(machine.Root() + "/run/kova/claims/disk-sdc");
    const std::tuple<const char*, const char*, Object, int> requests[] = {
        {kDisk, "stop_performance_test", On("sdc"), 117},
        {kDisk, "do_performance_test", TestOf("sdc", "quick"), 117},
        {kSmart, "secure_erase", On("sdc"), 117},
        {kSpare, "set", {{"spares", Ids(Object{{"path", "/dev/sdc"}})}}, 117},
    };
    for (const auto& [api, method, params, refusal] : requests) {
        EXPECT_THAT(machine.Call(api, method, params), Refused(refusal)) << method;
    }
    EXPECT_THAT(machine.Trace("QLIBCProcForkChildNoWait"), IsEmpty());
    EXPECT_THAT(machine.Trace("QLIBCProcFork"), IsEmpty());
    EXPECT_EQ(Part("sdc"), "member");
}

TEST_F(DiskOwners, TheMarkOfADiskTakenOutGoesWithItsJob)
{
    const auto keeper = [&](int disk) { return machine.State()["disks"][disk]["drive"]["kept_by"].asInt(); };
    const auto spare = [&](const char* disk) {
        return machine.Call(kSpare, "set", {{"spares", Ids(Object{{"path", std::string("/dev/") + disk}})}});
    };
    machine.Do(kSmart, "secure_erase", On("sde"));
    EXPECT_THAT(spare("sdf"), Succeeded());
    EXPECT_EQ(keeper(4), 0);

    // A mark of sdd that an erase left, whose id a volume creation's worker is given before it signs in.
    machine.Hold("StorageUtil::ProgressBegin", 0, Machine::kForkedOnly);
    machine.Hold("Space::Create", 0, Machine::kForkedOnly);
    ASSERT_THAT(machine.Call(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdc")}}),
                Succeeded());
    const int worker = machine.Reached("StorageUtil::ProgressBegin");
    machine.EditState([&](Json::Value& state) { state["disks"][3]["drive"]["kept_by"] = worker; });
    machine.Release("StorageUtil::ProgressBegin");
    machine.Reached("Space::Create");
    EXPECT_THAT(spare("sdd"), Succeeded());
    EXPECT_EQ(keeper(3), 0);
    machine.Release("Space::Create");
    machine.Wait();
}

TEST_F(DiskOwners, WhatAKilledTestTookIsNotPutBackUnderAnErase)
{
    // The killed test, the call at which the erase is held (from just after it took the disk to its wipe),
    // and the disk's part in the system RAID once the stop has put back what the test took.
    const std::tuple<const char*, const char*, bool, const char*, unsigned, const char*> cases[] = {
        {"sda", "extend", false, "QLIBCFileSetKeyValue", 0, "member"},
        {"sda", "extend", false, "rename", 0, "member"},
        {"sda", "extend", false, kHdparm, 1, "member"},
        {"sdi", "quick", true, kHdparm, 1, "none"},
    };
    for (const auto& [name, type, ssdAlone, call, skip, partAfter] : cases) {
        const std::string disk = name;
        SCOPED_TRACE(disk + " " + call);
        KillATest(disk, type, ssdAlone);
        HoldAnErase(disk, call, skip);
        const std::string part = Part(disk);

        EXPECT_THAT(Stop(disk), Refused(117));
        EXPECT_THAT(machine.Call(kDisk, "do_performance_test", TestOf(disk, "quick")), Refused(403));
        EXPECT_THAT(machine.Call(kSpare, "set", {{"spares", Ids(Object{{"path", "/dev/" + disk}})}}),
                    Refused(117));
        EXPECT_THAT(Text(machine.State()["spares"]), Not(HasSubstr('"' + disk + '"')));
        machine.Call(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids(disk)}});
        EXPECT_EQ(Part(disk), part);
        ExpectTheEraseToEndAlone(call);
        EXPECT_THAT(machine.Overview()["volumes"], IsEmpty());

        // Once the erase is over, the stop puts back what the test took.
        EXPECT_THAT(Stop(disk), Succeeded());
        EXPECT_EQ(Part(disk), partAfter);
    }
}

TEST_F(DiskOwners, AnUpgradeAndAnEraseOrAWipingTestWaitForEachOther)
{
    const auto drive = [](const char* name) {
        return Object{{"name", name}, {"serial", name}, {"drive", Object{{"new_firmware", "2.0"}}}};
    };
    machine.Describe({{"disks", Ids(drive("sda"), drive("sdb"), drive("sdc"))}});
    const auto choice = [](const char* disk) {
        return Object{{"drives", Ids(Object{{"id", disk}, {"serial", disk}, {"ui_json", Object{}}})}};
    };
    ASSERT_EQ(machine.Call(kFirmware, "prepare", choice("sdc")).Data()["status"], "normal");
    machine.Hold("KOVADriveBundleFWUpgradeByConfig");
    ASSERT_THAT(machine.Call(kFirmware, "start_upgrade"), Succeeded());
    machine.Reached("KOVADriveBundleFWUpgradeByConfig");
    EXPECT_THAT(machine.Call(kSmart, "secure_erase", On("sdc")), Refused(117));
    EXPECT_THAT(machine.Call(kDisk, "do_performance_test", TestOf("sdc", "extend")), Refused(403));
    machine.Release("KOVADriveBundleFWUpgradeByConfig");
    machine.Wait();
    EXPECT_THAT(machine.Trace("KOVAStgRaidRemoveDiskFromSystem"), IsEmpty());
    EXPECT_THAT(machine.Trace(kChanged), IsEmpty());

    // The other way round: an upgrade planned before an erase began does not start on the erased disk.
    ASSERT_EQ(machine.Call(kFirmware, "prepare", choice("sdb")).Data()["status"], "normal");
    machine.Forget();
    HoldAnErase("sdb");
    EXPECT_THAT(machine.Call(kFirmware, "start_upgrade"), Refused(117));
    EXPECT_EQ(machine.Call(kFirmware, "poll").Data()["status"], "finished");
    ExpectTheEraseToEndAlone();
    EXPECT_THAT(machine.Trace("KOVADriveBundleFWUpgradeByConfig"), IsEmpty());
}

TEST_F(DiskOwners, TheMachineRecordsAChangeOfADiskThatAnotherJobHolds)
{
    KillATest("sdi", "quick", true);
    const int erase = HoldAnErase("sdi");
    // A stop that takes the disk for its own, as no stop may, puts the swap member back under the erase.
    machine.Fault("KOVADiskClaimHolderGet", {{"return", 0}});
    machine.Fault("KOVADiskClaim", {{"return", 1}});
    Stop("sdi");
    machine.ClearFaults();
    const Entries changed = machine.Trace(kChanged);
    ASSERT_THAT(changed, Not(IsEmpty()));
    EXPECT_EQ(changed[0]["args"], Ids("sdi", erase, "KOVADiskMd1Recover"));
    // The erase still has the disk: the machine still counts it as taken, and nothing makes it a spare.
    EXPECT_EQ(machine.State()["disks"][8]["drive"]["kept_by"], erase);
    EXPECT_THAT(machine.Call(kSpare, "set", {{"spares", Ids(Object{{"path", "/dev/sdi"}})}}), Refused(117));
    machine.Release(kHdparm);
    machine.Wait();
}

// Two jobs that change one disk, one held at a call after it has claimed the disk while the other is asked
// for: the other is refused with its answer for a disk in use, changes nothing, and the machine sees no
// change of a disk that a job holds.
struct DiskJob {
    const char* name;
    const char* disk;
    const char* api;
    const char* method;
    const char* params;
    const char* heldAt; ///< a call after the claim and before the job's first change of the disk
    bool forked;        ///< whether that call is made by the job's worker, or by the request itself
    int refusal;        ///< the answer that it gets while another job holds the disk
};

const DiskJob kDiskJobs[] = {
    {"Test", "sdc", kDisk, "do_performance_test",
     R"({"device": "/dev/sdc", "type": "extend", "isSsdAlone": false, "utilization": 1})", kTakeOut, true,
     403},
    {"Erase", "sdc", kSmart, "secure_erase", R"({"device": "/dev/sdc"})", kTakeOut, true, 117},
    {"Spare", "sdc", kSpare, "set", R"({"spares": [{"path": "/dev/sdc"}]})", "Spare::SetSpares", false, 117},
    {"Expansion", "sdc", kVolume, "expand_by_add_disk",
     R"({"space_id": "volume_1", "pool_path": "pool_1", "force": false, "disk_id": ["sdc"]})",
     "Space::Expand", true, 101},
    {"Repair", "sdc", kVolume, "repair", R"({"space_id": "volume_2", "force": false, "disk_id": ["sdc"]})",
     "Space::Repair", true, 101},
    {"BlockLun", "sdc", kLun, "create_block_lun",
     R"({"iscsi_lun": {"name": "db"}, "device_type": "basic", "disk_id": ["sdc"], "allocate_size": "0",
         "is_pool_child": false, "is_disk_check": false, "spare_disk_count": 0})",
     "Space::Create", true, 101},
    {"Deactivation", "sdc", kDisk, "deactivate_disk", R"({"device": "/dev/sdc", "force": true})",
     "RAIDDiskDeactivate", false, 117},
    {"SystemRaidSettings", "sdc", kStorage, "set_system_raid",
     R"({"disk_id": ["sda", "sdb", "sdd", "sde", "sdf", "sdg", "sdh", "sdi", "sdj", "sdk", "sdl"]})",
     "SysRaid::ApplySystemRaid", false, 117},
    {"TestOfAFailedMember", "sdf", kDisk, "do_performance_test",
     R"({"device": "/dev/sdf", "type": "extend", "isSsdAlone": false, "utilization": 1})", kTakeOut, true,
     403},
    {"SystemRepair", "sdf", kStorage, "repair_system_partition", "{}", "KOVAStgCoreSpaceSystemRaidRepair",
     false, 117},
    {"SsdAloneTest", "sdi", kDisk, "do_performance_test",
     R"({"device": "/dev/sdi", "type": "quick", "isSsdAlone": true, "utilization": 1})",
     "KOVADiskMd1AbleToRemove", false, 403},
    {"Cache", "sdi", kCache, "create",
     R"({"force": false, "cacheMode": "readCache", "skipSeqIO": true, "raidType": "raid_0", "size": "0",
         "isMax": true, "disk_id": ["sdi", "sdj"], "reference_path": "/volume1"})",
     "KOVASpaceSSDCacheCreate", true, 101},
};

using JobPair = std::pair<const DiskJob*, const DiskJob*>;

std::vector<JobPair> PairsOnOneDisk()
{
    std::vector<JobPair> pairs;
    for (const DiskJob& held : kDiskJobs) {
        for (const DiskJob& other : kDiskJobs) {
            if (&held != &other && std::string_view(held.disk) == other.disk) {
                pairs.emplace_back(&held, &other);
            }
        }
    }
    return pairs;
}

class TwoJobsOnADisk : public DiskOwners, public testing::WithParamInterface<JobPair> {
protected:
    /// What a refused job must leave as it was: the disks, the spares and the spaces.
    std::string Disks()
    {
        const Json::Value state = machine.State();
        return Text(state["disks"]) + Text(state["spares"]) + Text(state["spaces"]);
    }
};

TEST_P(TwoJobsOnADisk, TheSecondIsRefusedAndChangesNothing)
{
    const auto& [held, other] = GetParam();
    NewVolume("vkz_with_1_disk_protect", Ids("sda", "sdb"), {{"allocate_size", "1073741824"}});
    NewVolume("raid_1", Ids("sdd", "sde"));
    LoseDisk("sde");
    machine.EditState([](Json::Value& state) { state["disks"][5]["system"] = "failed"; });
    machine.Forget();

    machine.Hold(held->heldAt, 0, held->forked);
    auto first = std::async(std::launch::async,
                            [&] { return machine.Call(held->api, held->method, Object(J(held->params))); });
    if (held->forked) {
        ASSERT_THAT(first.get(), Succeeded());
    }
    machine.Reached(held->heldAt);
    const std::string before = Disks();
    EXPECT_THAT(machine.Call(other->api, other->method, Object(J(other->params))), Refused(other->refusal));
    EXPECT_EQ(Disks(), before);
    machine.Release(held->heldAt);
    if (!held->forked) {
        EXPECT_THAT(first.get(), Succeeded());
    }
    machine.Wait();
    EXPECT_THAT(machine.Trace(kChanged), IsEmpty());
}

std::string PairName(const testing::TestParamInfo<JobPair>& info)
{
    return std::string(info.param.first->name) + "Then" + info.param.second->name;
}

INSTANTIATE_TEST_SUITE_P(Disks, TwoJobsOnADisk, testing::ValuesIn(PairsOnOneDisk()), PairName);

} // namespace
