/*
 * Exercises the performance tests and the vendor health tests of a disk on a simulated machine,
 * above all how a disk that a test took out of the system RAID gets back into it. The start claims
 * the disk and forks a worker, which notes its process id and its changes in a status file, takes
 * the disk out, measures, puts it back and logs the result. A stop, or the next test, puts back
 * what the notes tell of. The tests hold, kill or fail processes at chosen calls, then compare the
 * disk's part in the RAID, the two check files and the status file.
 */
#include "disk/DriveTest.h"

#include <csignal>
#include <filesystem>
#include <future>
#include <map>

namespace {

const std::string kStateFolder = "/run/kovastorage/disks/sda/";
// Holds lines such as pid="77" and diskRemove="yes". It outlives its worker when something could
// not be put back, so its presence means work left for a stop and not that a test runs.
const std::string kStatusFile = kStateFolder + "perf_test";
constexpr const char* kMeasure = "KOVADiskPerformanceTest";
// Reads "1" while the check of the swap array is paused and "0" once it is resumed. The matching
// file for the root array ends in md0.
constexpr const char* kCheckFile = "/tmp/.qolvd_stop_check_md1";

// The helpers fall into two kinds: those that send one API call and return its answer or data, and
// those that bring a test to a known point or check the state after a stop. The held worker is the
// usual meeting point, as the disk is then out and the notes are written.
class DiskTests : public DriveTest {
protected:
    // An extended test, or a quick one with ssdAlone, takes the disk out of the system RAID at
    // least in part. A plain quick test leaves it in.
    static Object TestOf(const char* type, bool ssdAlone = false)
    {
        return On("sda").With({{"type", type}, {"isSsdAlone", ssdAlone}, {"utilization", 1}});
    }

    /// Starts a test, and returns its process once that is about to measure.
    int StartHeld(const Object& params)
    {
        // Set before the start, because a worker that is already past the call would not be held
        // and Reached would have no measuring process to return.
        machine.Hold(kMeasure);
        EXPECT_THAT(machine.Call(kDisk, "do_performance_test", params), Succeeded());
        return machine.Reached(kMeasure);
    }

    Answer Stop() { return machine.Call(kDisk, "stop_performance_test", On("sda")); }
    Answer Adv(const char* type)
    {
        return machine.Call(kDisk, "do_adv_test", On("sda").With({{"type", type}}));
    }
    Json::Value AdvLog() { return machine.Call(kDisk, "get_adv_test_log", On("sda")).Data(); }
    Json::Value Status() { return machine.Call(kDisk, "get_performance_test_status", On("sda")).Data(); }
    // Asks which type of test the disk may have, "quick" or "extend", along with the number of
    // tests in progress. The flag spare takes part in the answer: the same disk can get "extend"
    // with it and "quick" without.
    Json::Value Info(const char* disk, bool spare)
    {
        return machine.Call(kDisk, "get_performance_test_info", On(disk).With({{"spare", spare}})).Data();
    }
    // The log is looked up by model and serial, so a result stays with the drive and not with its
    // device name. The default A1 is the serial of sda.
    Json::Value Results(const char* serial = "A1")
    {
        return machine.Do(kDisk, "get_performance_test_log",
                          {{"model", "KH4000"}, {"serial", serial}})["diskPerfLog"];
    }
    /// The disk's part in the system RAID.
    Json::Value Part() { return machine.State()["disks"][0]["system"]; }

    /// Starts an extended test of sda as a member of the system RAID, held before it measures, on a machine
    /// without faults; with `killed` its worker is killed there. Returns the worker.
    int StartExtendedTest(bool killed)
    {
        machine.ClearFaults();
        // Drops the calls recorded so far. Otherwise Reached could find the measurement of an
        // earlier round and return a worker that is long gone.
        machine.Forget();
        machine.EditState([](Json::Value& state) { state["disks"][0]["system"] = "member"; });
        const int worker = StartHeld(TestOf("extend"));
        if (killed) {
            machine.Kill(worker);
        }
        // Lifts the hold for processes still to come, such as a stop or a second test. The worker
        // that is already held stays where it is until it is released or killed.
        machine.ClearFaults();
        return worker;
    }

    void SetPart(const char* part)
    {
        machine.EditState([&](Json::Value& state) { state["disks"][0]["system"] = part; });
    }

    using Calls = std::vector<std::pair<std::string, unsigned>>;

    /// The calls of the worker of a test that runs to its end, each with the number of such calls before it.
    Calls WorkerCalls(const Object& params)
    {
        // Leaves the new worker's _exit as the only one in the trace, so that the process id taken
        // from it below is the right one.
        machine.Forget();
        machine.Do(kDisk, "do_performance_test", params);
        return CountedCallsOf(machine.Reached("_exit"));
    }

    /// The calls that this process made, each with the number of such calls before it.
    Calls CountedCallsOf(int pid)
    {
        Calls calls;
        std::map<std::string, unsigned> made;
        for (const std::string& call : CallsOf(pid)) {
            // The count is taken before it is raised. A worker that measures twice yields the
            // pairs (measure, 0) and (measure, 1), and such a number can be handed to Hold as the
            // calls to let pass.
            calls.emplace_back(call, made[call]++);
        }
        return calls;
    }

    /// The calls that this process made.
    Texts CallsOf(int pid)
    {
        Texts calls;
        for (const Json::Value& line : machine.Trace()) {
            if (line["pid"] == pid) {
                calls.push_back(line["call"].asString());
            }
        }
        return calls;
    }

    /// The stop of a running test kills its worker and puts the disk back.
    void ExpectAStopToEnd(int worker)
    {
        EXPECT_THAT(Stop(), Succeeded());
        // The process id has to be that of the worker, and the signal SIGKILL, so the worker gets
        // no chance to put the disk back itself; all that is checked below is the stop's own
        // doing.
        EXPECT_EQ(machine.Args("kill"), Ids(worker, SIGKILL));
        machine.Wait(); // a worker that lived would still be held
        EXPECT_EQ(Part(), "member");
        EXPECT_EQ(machine.ReadFile(kCheckFile), "0\n");
        EXPECT_FALSE(machine.Exists(kStatusFile));
    }

    /// Once nothing fails, a stop puts back all that the test's notes still tell of, and lets them go.
    void ExpectAStopToPutItAllBack()
    {
        // Faults are lifted first, since the callers come here with a call still failing and want
        // to see that a later stop succeeds from the notes alone.
        machine.ClearFaults();
        EXPECT_THAT(Stop(), Succeeded());
        EXPECT_EQ(Part(), "member");
        EXPECT_EQ(machine.ReadFile("/tmp/.qolvd_stop_check_md0"), "0\n");
        EXPECT_EQ(machine.ReadFile(kCheckFile), "0\n");
        // The file goes last in meaning: once it is gone nothing can tell of a change any more, so
        // it may vanish only when the disk and both checks are back.
        EXPECT_FALSE(machine.Exists(kStatusFile));
    }
};

TEST_F(DiskTests, AQuickTestOnlyReadsAndItsFiguresReachTheLog)
{
    // The figures lie on both sides of the unit limits. Reading at 2048 becomes 2048 / 1024 = 2.0
    // MB/s and a latency of 1500 becomes 1.5 ms, while 1000 stays 1000 KB/s and 1000.0 us.
    DescribeSda(
        R"({"serial": "A1", "drive": {"read_speed": {"iops": 70000, "bandwidth": 2048, "latency": 1500},
                                              "write_speed": {"iops": 3, "bandwidth": 1000, "latency": 1000}}})");
    StartHeld(TestOf("quick"));
    EXPECT_EQ(Status(), J(R"({"status": "processing", "is_erasing": false, "smart_testing": false,
                              "ihm_testing": false, "fw_upgrading": false})"));
    // Asked about sdb while sda is measured: num counts the test that runs on the other disk.
    EXPECT_EQ(Info("sdb", true), J(R"({"type": "extend", "num": 1})"));
    EXPECT_THAT(machine.Call(kDisk, "do_performance_test", TestOf("extend")), Refused(406));
    EXPECT_EQ(Part(), "member");
    machine.Release(kMeasure);
    machine.Wait();
    EXPECT_EQ(Status()["status"], "done");
    EXPECT_FALSE(machine.Exists(kStatusFile));
    EXPECT_EQ(machine.Args("KOVAQolvdCopy2MsgIn"), J("[23, null, null, 152, 0]"));

    machine.Do(kDisk, "do_performance_test", TestOf("extend"));
    const Json::Value results = Results();
    EXPECT_THAT(Column(results, "type"), ElementsAre("quick", "extend"));
    EXPECT_EQ(results[0]["read"],
              J(R"({"iops": 70000, "bw": 2.0, "bw_unit": "MB/s", "latency": 1.5, "latency_unit": "ms"})"));
    // The quick test does not write, so its write figures are zeros with empty units, although the
    // machine has write speeds to give. The extended test below reports them.
    EXPECT_EQ(results[0]["write"],
              J(R"({"iops": 0, "bw": 0, "bw_unit": "", "latency": 0.0, "latency_unit": ""})"));
    EXPECT_EQ(results[1]["write"],
              J(R"({"iops": 3, "bw": 1000, "bw_unit": "KB/s", "latency": 1000.0, "latency_unit": "us"})"));
    EXPECT_EQ(Results("A2"), Ids());
}

TEST_F(DiskTests, AnExtendedTestHasTheDiskToItselfAndGivesItBack)
{
    StartHeld(TestOf("extend"));
    EXPECT_EQ(Status()["status"], "processing");
    EXPECT_EQ(Part(), "none");
    EXPECT_EQ(machine.ReadFile(kCheckFile), "1\n");
    // The vendor's test is refused while the performance test has the disk. The two exclude each
    // other in the other direction's status fields too, where Status reports ihm_testing.
    EXPECT_THAT(Adv("start"), Refused(117));
    machine.Release(kMeasure);
    machine.Wait();
    // The measure appears twice because an extended test reads and then writes. The disk rejoins
    // the system before the result is sent, so a failure of the log cannot keep it out.
    ExpectOrder({"KOVAStgRaidRemoveDiskFromSystem", "PartitionClean", kMeasure, kMeasure,
                 "KOVASpaceDiskSysPartitionCreateAndJoin", "KOVAQolvdConnectorClient"});
    EXPECT_EQ(Part(), "member");
    EXPECT_TRUE(machine.Exists("/dev/sda1"));
    EXPECT_EQ(machine.ReadFile(kCheckFile), "0\n");
}

TEST_F(DiskTests, AStopKillsTheTestAndUndoesWhatItChanged)
{
    // The second case is the lone SSD, whose disk leaves just the swap array. Its part in the RAID
    // is therefore not "none", and the check below asks only that it is no longer "member".
    for (const Object& params : {TestOf("extend"), TestOf("quick", true)}) {
        machine.Forget();
        const int worker = StartHeld(params);
        EXPECT_NE(Part(), "member");
        ExpectAStopToEnd(worker);
    }
    EXPECT_EQ(Results(), Ids());
    // With no test running and no notes left, a stop has nothing to do and still succeeds, so it
    // can be repeated without harm.
    EXPECT_THAT(Stop(), Succeeded());
}

TEST_F(DiskTests, ATestThatFailsGivesTheDiskBackAndSaysWhy)
{
    // The faults go through the worker's life in order: cleaning, the read, the write, an
    // exception and the log. With skip 1 the first measurement passes and the second fails, which
    // makes it the write that is reported.
    const std::tuple<Object, const char*, Object, const char*> cases[] = {
        {TestOf("extend"), "PartitionClean", {{"fail", true}}, "Failed to clean partition for /dev/sda"},
        {TestOf("extend"), kMeasure, {{"fail", true}}, "Failed to do read performance test"},
        {TestOf("extend"), kMeasure, {{"fail", true}, {"skip", 1}}, "Failed to do write performance test"},
        {TestOf("extend"), kMeasure, {{"throw", "broken"}}, "std::exception caught: broken"},
        {TestOf("extend"), "KOVAQolvdConnectorClient", {{"fail", true}}, "Failed to log result"},
        {TestOf("quick", true), kMeasure, {{"fail", true}}, "Failed to do read performance test"},
    };
    for (const auto& [params, call, fault, failure] : cases) {
        machine.Forget();
        machine.ClearFaults();
        machine.Fault(call, fault);
        machine.Do(kDisk, "do_performance_test", params);
        // The start itself has already answered with success by then; a failure inside the worker
        // shows as exit code 1, a line in the log and no stored result.
        EXPECT_EQ(machine.Args("_exit"), Ids(1)) << call << Text(fault);
        EXPECT_THAT(machine.Log(), HasSubstr(failure));
        EXPECT_EQ(Part(), "member") << call << Text(fault);
        EXPECT_TRUE(machine.Exists("/dev/sda1"));
        for (const char* file : {"/tmp/.qolvd_stop_check_md0", kCheckFile}) {
            EXPECT_EQ(machine.ReadFile(file), "0\n") << file;
        }
        EXPECT_FALSE(machine.Exists(kStatusFile));
        EXPECT_EQ(Status()["status"], "done");
    }
    // Checked after all cases, as none of them may leave a result, not even the one whose
    // measurements succeeded and whose logging failed.
    EXPECT_EQ(Results(), Ids());
}

TEST_F(DiskTests, TheSystemIsCheckedAgainEvenWhenTheDiskCannotRejoinIt)
{
    machine.Fail("KOVASpaceDiskSysPartitionCreateAndJoin");
    machine.Do(kDisk, "do_performance_test", TestOf("extend"));
    EXPECT_EQ(machine.Args("_exit"), Ids(1));
    EXPECT_THAT(machine.Log(), HasSubstr("Failed to create partition /dev/sda"));
    EXPECT_EQ(Part(), "none");
    // The checks are resumed although the disk stays out: a failed rejoin must not leave the
    // system's arrays unchecked.
    for (const char* file : {"/tmp/.qolvd_stop_check_md0", kCheckFile}) {
        EXPECT_EQ(machine.ReadFile(file), "0\n") << file;
    }
    EXPECT_EQ(Results(), Ids());
    // The test has ended, and its notes tell a stop what is still out.
    EXPECT_EQ(Status()["status"], "done");
    ExpectAStopToPutItAllBack();
}

TEST_F(DiskTests, EachStepOfPuttingTheDiskBackIsTakenWhateverBefellTheOneBefore)
{
    // A fault, and what the disk and the two check files are left with.
    const Object pausedChecks{{"skip", 2}, {"times", 1}};
    // An extended test updates the check files four times: it pauses md0 and md1, then resumes md0
    // and md1. Letting two calls pass makes the third fail, the resuming of md0, so that file
    // keeps "1" while md1, the fourth call, still gets its "0". A thrown exception must have the
    // same outcome as a returned failure.
    const std::tuple<const char*, Object, const char*, std::string, const char*, const char*> cases[] = {
        {"KOVASpaceDiskSysPartitionCreateAndJoin",
         {{"throw", "broken"}},
         "std::exception caught: broken",
         "none",
         "0\n",
         "0\n"},
        {"KOVADiskUpdateCheckFile", pausedChecks.With({{"fail", true}}), "KOVADiskUpdateCheckFile failed.",
         "member", "1\n", "0\n"},
        {"KOVADiskUpdateCheckFile", pausedChecks.With({{"throw", "broken"}}), "std::exception caught: broken",
         "member", "1\n", "0\n"},
    };
    for (const auto& [call, fault, failure, part, rootCheck, swapCheck] : cases) {
        machine.ClearFaults();
        machine.Forget();
        machine.EditState([](Json::Value& state) { state["disks"][0]["system"] = "member"; });
        machine.Fault(call, fault);
        machine.Do(kDisk, "do_performance_test", TestOf("extend"));
        EXPECT_EQ(machine.Args("_exit"), Ids(1)) << call << Text(fault);
        EXPECT_THAT(machine.Log(), HasSubstr(failure)) << call;
        EXPECT_EQ(Part(), part) << call << Text(fault);
        EXPECT_EQ(machine.ReadFile("/tmp/.qolvd_stop_check_md0"), rootCheck) << call << Text(fault);
        EXPECT_EQ(machine.ReadFile(kCheckFile), swapCheck) << call << Text(fault);
        // What did not go back stays noted, and a stop puts it back.
        SCOPED_TRACE(call);
        ExpectAStopToPutItAllBack();
    }
    EXPECT_EQ(Results(), Ids());
}

TEST_F(DiskTests, AStopPutsBackWhatATestNotedAlsoWhenItsProcessWasKilled)
{
    // A fault of the stop, and what the disk and the two check files are left with.
    const std::tuple<const char*, Object, std::string, const char*, const char*> cases[] = {
        {"", {}, "member", "0\n", "0\n"},
        {"KOVASpaceDiskSysPartitionCreateAndJoin", {{"throw", "broken"}}, "none", "0\n", "0\n"},
        {"KOVADiskUpdateCheckFile", {{"fail", true}, {"times", 1}}, "member", "1\n", "0\n"},
    };
    for (const bool killed : {true, false}) {
        for (const auto& [call, fault, part, rootCheck, swapCheck] : cases) {
            SCOPED_TRACE(std::string(call) + (killed ? ", killed" : ""));
            const int worker = StartExtendedTest(killed);
            // The status depends on a living worker and not on the file, which is there in both
            // rounds.
            EXPECT_EQ(Status()["status"], killed ? "done" : "processing");
            // An empty name matches no call, so the first case runs without a fault. In the third,
            // the worker has already paused both checks, and the stop's first update is the
            // resuming of md0. That one fails once, hence "1" for md0 and "0" for md1.
            machine.Fault(call, fault);
            EXPECT_THAT(Stop(), *call == '\0' ? Succeeded() : Refused(117)) << killed << call;
            // Null means that no kill was called at all: a worker that is already dead must not be
            // signalled again.
            EXPECT_EQ(machine.Args("kill"), killed ? Json::Value() : Ids(worker, SIGKILL)) << killed << call;
            machine.Wait(); // a worker that lived would still be held
            EXPECT_EQ(Part(), part) << killed << call;
            EXPECT_EQ(machine.ReadFile("/tmp/.qolvd_stop_check_md0"), rootCheck) << killed << call;
            EXPECT_EQ(machine.ReadFile(kCheckFile), swapCheck) << killed << call;
            if (*call == '\0') {
                EXPECT_FALSE(machine.Exists(kStatusFile)) << killed << call;
                continue;
            }
            // What may still be out stays noted, and the next stop puts it back.
            ExpectAStopToPutItAllBack();
        }
    }
    EXPECT_EQ(Results(), Ids());
}

TEST_F(DiskTests, AStopThatCannotReadOneNoteStillPutsBackWhatTheOtherSays)
{
    machine.Kill(StartHeld(TestOf("extend")));
    machine.ClearFaults();
    // The stop reads the test's process first, then the notes.
    machine.Fault("QLIBCFileGetKeyValue", {{"fail", true}, {"skip", 1}, {"times", 1}});
    EXPECT_THAT(Stop(), Refused(117));
    EXPECT_THAT(machine.Log(), HasSubstr("Failed to get key value"));
    EXPECT_EQ(Part(), "member");
    EXPECT_EQ(machine.ReadFile(kCheckFile), "0\n");
    // The note that could not be read may tell of more to put back.
    EXPECT_TRUE(machine.Exists(kStatusFile));
    ExpectAStopToPutItAllBack();
}

TEST_F(DiskTests, AStopThatCannotTellWhetherATestRunsSaysSoAndLeavesItAlone)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "running");
        StartExtendedTest(killed);
        machine.Fail("KOVADiskIsPerformanceTesting");
        // Not knowing is treated as a running test might be: putting the disk back while a worker
        // still writes to it would let both use it, so nothing is killed, moved or forgotten.
        EXPECT_THAT(Stop(), Refused(117));
        EXPECT_EQ(machine.Args("kill"), Json::Value());
        EXPECT_EQ(Part(), "none");
        EXPECT_TRUE(machine.Exists(kStatusFile));
        // Once the system can tell again, the stop does its work.
        ExpectAStopToPutItAllBack();
        machine.Wait();
    }
}

TEST_F(DiskTests, ATestKilledOrStoppedAtAnyOfItsCallsLeavesTheDiskAsItWas)
{
    // A test, and the disk's part in the system RAID before it, which the disk has again afterwards.
    const std::pair<Object, const char*> tests[] = {
        {TestOf("extend"), "member"},
        {TestOf("extend"), "none"},
        {TestOf("quick", true), "member"},
        {TestOf("quick", true), "swap_failed"},
    };
    for (const auto& [params, part] : tests) {
        SetPart(part);
        // One undisturbed run supplies the list of places to interrupt. A call added to the worker
        // is thus covered without a change here, at the price of two more rounds for every such
        // call.
        const auto calls = WorkerCalls(params);
        EXPECT_EQ(Part(), part) << Text(params) << " run to its end";
        for (const bool killed : {true, false}) {
            for (const auto& [call, before] : calls) {
                SCOPED_TRACE(Text(params) + " " + part + (killed ? ", killed at " : ", stopped at ") + call +
                             " " + std::to_string(before));
                machine.ClearFaults();
                machine.Forget();
                SetPart(part);
                // The count picks one occurrence of a repeated call. For the second measurement,
                // before is 1: one passes, the next is held, and Reached waits for occurrence 1 +
                // 1 = 2.
                machine.Hold(call, before);
                ASSERT_THAT(machine.Call(kDisk, "do_performance_test", params), Succeeded());
                const int worker = machine.Reached(call, before + 1);
                if (killed) {
                    machine.Kill(worker);
                }
                // The stop makes some of the same calls as the worker and would itself be held
                // without this. The worker remains held until the release below.
                machine.ClearFaults();
                EXPECT_THAT(Stop(), Succeeded());
                // A worker that the stop did not find, before its claim or after its end, runs to its end.
                machine.Release(call);
                machine.Wait();
                EXPECT_EQ(Part(), part);
                for (const char* file : {"/tmp/.qolvd_stop_check_md0", kCheckFile}) {
                    // Asks for not paused instead of "0", as a test interrupted before its first
                    // pause, or one of a disk outside the RAID, may never have written the file.
                    EXPECT_NE(machine.ReadFile(file), "1\n") << file;
                }
                EXPECT_FALSE(machine.Exists(kStatusFile));
                EXPECT_EQ(Status()["status"], "done");
            }
        }
    }
}

TEST_F(DiskTests, OfTwoStartsAtOnceTheSecondIsRefusedAndTheFirstStaysStoppable)
{
    for (const bool afterAKill : {false, true}) {
        SCOPED_TRACE(afterAKill ? "after a killed test" : "on a free disk");
        StartExtendedTest(afterAKill);
        // Lets the living worker of the first round finish. In the second round the worker is
        // dead, and the disk and its notes stay as the kill left them for the new test to deal
        // with.
        machine.Release(kMeasure);
        machine.Wait();
        machine.Forget();
        // The first has claimed the disk, and has neither forked nor written its status file yet.
        machine.Hold("QLIBCProcFork");
        // Restricted to forked processes, so the hold concerns the worker that measures and not
        // the process that answers the start.
        machine.Hold(kMeasure, 0, Machine::kForkedOnly);
        // Runs in a thread of its own because the start is held at its fork and cannot answer
        // before the release further down.
        auto first = std::async(std::launch::async,
                                [&] { return machine.Call(kDisk, "do_performance_test", TestOf("extend")); });
        machine.Reached("QLIBCProcFork");
        machine.ClearFaults();
        // The refusal has to come from the claim alone, as the first start has no status file yet.
        // The single fork checked next shows that the second got no further.
        EXPECT_THAT(machine.Call(kDisk, "do_performance_test", TestOf("extend")), Refused(406));
        EXPECT_THAT(machine.Trace("QLIBCProcFork"), SizeIs(1));
        machine.Release("QLIBCProcFork");
        EXPECT_THAT(first.get(), Succeeded());
        const int worker = machine.Reached(kMeasure);
        EXPECT_EQ(Status()["status"], "processing");
        // Had the second start written to the file or removed it, the stop would no longer find
        // the right process to kill.
        EXPECT_THAT(machine.ReadFile(kStatusFile), HasSubstr("pid=\"" + std::to_string(worker) + "\""));
        ExpectAStopToEnd(worker);
        EXPECT_EQ(Status()["status"], "done");
    }
}

TEST_F(DiskTests, ANewTestAndAStopAfterAKilledOneEachHeldAtEachCallWhileTheOtherRunsLeaveNoDiskOut)
{
    // What each does alone: the new test up to its measure, the stop to its end.
    StartExtendedTest(true);
    machine.Forget();
    const int lone = StartHeld(TestOf("extend"));
    const Calls testCalls = CountedCallsOf(lone);
    machine.Kill(lone);
    machine.ClearFaults();
    machine.Forget();
    EXPECT_THAT(Stop(), Succeeded());
    // After the Forget above, the first to ask whether a test runs is the stop, which gives its
    // process id. The answer to the API call does not carry one.
    const Calls stopCalls = CountedCallsOf(machine.Trace("KOVADiskIsPerformanceTesting")[0]["pid"].asInt());

    // The new test, while it lives and measures.
    const auto measuring = [&]() -> std::optional<int> {
        const Entries measures = machine.Trace(kMeasure);
        // A trace keeps the calls of dead processes, so a recorded measurement counts only while
        // its process lives.
        if (measures.empty() || Machine::HasEnded(measures[0]["pid"].asInt())) {
            return std::nullopt;
        }
        return measures[0]["pid"].asInt();
    };
    // Only a test that measures keeps the disk out, and its file is its own.
    const auto expectTheDiskToBeTheMeasuringTests = [&] {
        if (const auto test = measuring()) {
            EXPECT_EQ(Part(), "none");
            EXPECT_THAT(machine.ReadFile(kStatusFile), HasSubstr("pid=\"" + std::to_string(*test) + "\""));
        }
    };
    // Killed as it measures, it leaves what a stop puts back.
    const auto expectAStopToPutAllBack = [&] {
        if (const auto test = measuring()) {
            machine.Kill(*test);
        }
        machine.ClearFaults();
        machine.Release(kMeasure);
        EXPECT_THAT(Stop(), Succeeded());
        machine.Wait();
        EXPECT_EQ(Part(), "member");
        for (const char* file : {"/tmp/.qolvd_stop_check_md0", kCheckFile}) {
            EXPECT_EQ(machine.ReadFile(file), "0\n") << file;
        }
        EXPECT_FALSE(machine.Exists(kStatusFile));
    };
    // A new test comes to rest in one of two ways, by leaving or by reaching the held measurement.
    // Waiting for just one of them could last forever.
    const auto settled = [&] { return !machine.Trace("_exit").empty() || !machine.Trace(kMeasure).empty(); };

    for (const auto& [call, before] : testCalls) {
        SCOPED_TRACE("the new test held at " + call + " " + std::to_string(before));
        StartExtendedTest(true);
        machine.Forget();
        machine.Hold(kMeasure);
        // The count belongs to the worker's own calls. The process that answers the start can make
        // the same call, and without the restriction it could be held in the worker's place.
        machine.Hold(call, before, Machine::kForkedOnly);
        ASSERT_THAT(machine.Call(kDisk, "do_performance_test", TestOf("extend")), Succeeded());
        const int test = machine.Reached(call, before + 1);
        machine.ClearFaults();
        EXPECT_THAT(Stop(), Succeeded());
        machine.Release(call);
        // A stop may have killed the test while it was held, and a killed process records no
        // _exit. That is why its end is asked for separately.
        Await("the new test's end or measure", [&] { return Machine::HasEnded(test) || settled(); });
        expectTheDiskToBeTheMeasuringTests();
        expectAStopToPutAllBack();
    }
    for (const auto& [call, before] : stopCalls) {
        SCOPED_TRACE("the stop held at " + call + " " + std::to_string(before));
        StartExtendedTest(true);
        machine.Forget();
        machine.Hold(call, before);
        auto stop = std::async(std::launch::async, [&] { return Stop(); });
        machine.Reached(call, before + 1);
        machine.ClearFaults();
        // Follows ClearFaults, which would have lifted this hold too. The stop is already held at
        // its own call and is not affected by the clearing.
        machine.Hold(kMeasure);
        // A stop that holds the file shows as a running test.
        const Answer start = machine.Call(kDisk, "do_performance_test", TestOf("extend"));
        EXPECT_THAT(start, AnyOf(Succeeded(), Refused(406)));
        // A refused start has no worker, so there would be neither an end nor a measurement to
        // wait for.
        if (start.outcome.status == 0) {
            Await("the new test's end or measure", settled);
        }
        expectTheDiskToBeTheMeasuringTests();
        machine.Release(call);
        EXPECT_THAT(stop.get(), Succeeded());
        // The same check as before the release: the stop now goes on with what it learned earlier,
        // and must neither put back the disk nor remove the file of a test that began meanwhile.
        expectTheDiskToBeTheMeasuringTests();
        expectAStopToPutAllBack();
    }
}

TEST_F(DiskTests, ANewTestFirstPutsBackWhatAKilledOneTook)
{
    machine.Kill(StartHeld(TestOf("extend")));
    machine.ClearFaults();
    machine.Fail("KOVASpaceDiskSysPartitionCreateAndJoin");
    machine.Do(kDisk, "do_performance_test", TestOf("quick"));
    EXPECT_EQ(machine.Args("_exit"), Ids(1));
    EXPECT_THAT(machine.Log(), HasSubstr("Failed to put back what an earlier test of /dev/sda took"));
    // The trace still holds the killed test's measurement, as nothing was forgotten since, so a
    // count of one means that the new test gave up before measuring.
    EXPECT_THAT(machine.Trace(kMeasure), SizeIs(1)) << "only the killed test measured";
    EXPECT_EQ(Part(), "none");
    EXPECT_TRUE(machine.Exists(kStatusFile)) << "what is still to be put back";

    machine.ClearFaults();
    machine.Forget();
    machine.Do(kDisk, "do_performance_test", TestOf("quick"));
    // Even a quick test, which would take nothing out itself, has to put the disk back before it
    // measures.
    EXPECT_EQ(machine.Order({"KOVASpaceDiskSysPartitionCreateAndJoin", kMeasure, "_exit"}),
              Texts({"KOVASpaceDiskSysPartitionCreateAndJoin", kMeasure, "_exit"}));
    EXPECT_EQ(machine.Args("_exit"), Ids(0));
    EXPECT_EQ(Part(), "member");
    for (const char* file : {"/tmp/.qolvd_stop_check_md0", kCheckFile}) {
        EXPECT_EQ(machine.ReadFile(file), "0\n") << file;
    }
    EXPECT_FALSE(machine.Exists(kStatusFile));
    EXPECT_THAT(Column(Results(), "type"), ElementsAre("quick"));
}

TEST_F(DiskTests, AStopOfATestThatResistsLeavesItsFileForTheNextStop)
{
    const int worker = StartExtendedTest(false);
    machine.Fail("kill", EPERM);
    EXPECT_THAT(Stop(), Refused(117));
    EXPECT_THAT(machine.Trace("kill"), SizeIs(1));
    // The worker is still alive and may be writing, so the disk must stay out until it is gone.
    EXPECT_EQ(Part(), "none");
    EXPECT_TRUE(machine.Exists(kStatusFile)) << "for the test's own end, or the next stop";

    machine.ClearFaults();
    ExpectAStopToEnd(worker);
}

TEST_F(DiskTests, ADiskOutsideTheSystemRaidIsNotPutIntoIt)
{
    DescribeSda(R"({"system": "none"})");
    StartHeld(TestOf("extend"));
    EXPECT_THAT(Stop(), Succeeded());
    EXPECT_EQ(Part(), "none");
    // The file does not even exist, which shows that the checks were not paused: without a part in
    // the RAID there is nothing to take out and nothing to note.
    EXPECT_FALSE(machine.Exists(kCheckFile));
}

TEST_F(DiskTests, ADiskThatAVolumeUsesIsNotWrittenTo)
{
    const std::string volume = NewVolume("basic", Ids("sda"));
    // The lone SSD's test is refused by the start with 403. The extended one below is accepted,
    // and it is the worker that gives up with exit code 1 before it cleans or measures.
    EXPECT_THAT(machine.Call(kDisk, "do_performance_test", TestOf("quick", true)), Refused(403));
    machine.Do(kDisk, "do_performance_test", TestOf("extend"));
    EXPECT_THAT(machine.Order({"PartitionClean", kMeasure}), IsEmpty());
    EXPECT_EQ(machine.Args("_exit"), Ids(1));
    EXPECT_EQ(machine.Volume(volume)["status"], "normal");
    EXPECT_EQ(Part(), "member");
    EXPECT_FALSE(machine.Exists(kStatusFile));
}

TEST_F(DiskTests, TheLastCopyOfTheSystemAllowsOnlyTheQuickTest)
{
    // With sda outside, sdb carries the only copy of the system and may only be read. For sda
    // itself the answer depends on spare.
    DescribeSda(R"({"system": "none"})");
    EXPECT_EQ(Info("sdb", true)["type"], "quick");
    EXPECT_EQ(Info("sda", true)["type"], "extend");
    EXPECT_EQ(Info("sda", false)["type"], "quick");
}

TEST_F(DiskTests, Refusals)
{
    const Object outside{{"device", "/dev/../sda"}};
    // The third field names a call that fails in that case; an empty one lets every call work, so
    // the refusal comes from the parameters alone.
    const std::tuple<const char*, Object, const char*, int> cases[] = {
        {"do_performance_test", TestOf("quick").With(On("sdabcdefghi")), "", 114},
        {"do_performance_test", TestOf("quick").With(outside), "", 114},
        {"do_performance_test", TestOf("slow"), "", 117},
        {"do_performance_test", TestOf("quick", true), "KOVADiskMd1AbleToRemove", 401},
        {"do_performance_test", TestOf("quick"), "QLIBCProcFork", 404},
        {"stop_performance_test", outside, "", 114},
        {"get_performance_test_log", {{"model", "KH4000"}}, "", 101},
        {"do_adv_test", outside.With({{"type", "stop"}}), "", 114},
        {"do_adv_test", On("sda").With({{"type", "pause"}}), "", 101},
        {"do_adv_test", On("sdz").With({{"type", "start"}}), "", 117},
        {"get_adv_test_log", On("sda"), "KOVADiskAdvStatusCacheGet", 117},
    };
    for (const auto& [method, params, failing, code] : cases) {
        machine.ClearFaults();
        machine.Fail(failing);
        EXPECT_THAT(machine.Call(kDisk, method, params), Refused(code)) << method << Text(params);
    }
    // Whatever the reason for a refusal, it must come before a measurement, a signal or the
    // removal of a file.
    EXPECT_THAT(machine.Order({kMeasure, "kill", "unlink"}), IsEmpty());
}

TEST_F(DiskTests, WhatIsNoProcessIdSignalsNothing)
{
    // Should the module let one through, it must still reach no process.
    machine.Fail("kill");
    // To kill, -1 means every process it may signal, 0 the caller's own group, and 1 is the first
    // process of the system. A parser that stops early would read 77x as 77, and 4294967373 is
    // 4294967296 + 77, which also becomes 77 when cut to 32 bits.
    for (const std::string pid : {"-1", "0", "1", "", "x", "77x", "4294967373"}) {
        for (const char* file : {"perf_test", "adv_test", "adv_progress"}) {
            machine.WriteFile(kStateFolder + file, "pid=\"" + pid + "\"\n");
        }
        EXPECT_THAT(Stop(), Refused(117)) << pid;
        EXPECT_THAT(Adv("stop"), Refused(117)) << pid;
        // The stops are refused and yet clear the folder, so a file without a usable id does not
        // block later calls.
        EXPECT_TRUE(std::filesystem::is_empty(machine.Root() + kStateFolder)) << pid;
    }
    EXPECT_THAT(machine.Trace("kill"), IsEmpty());
}

TEST_F(DiskTests, AStopOfATestWithoutAProcessIdStillPutsBackWhatItNoted)
{
    machine.EditState([](Json::Value& state) { state["disks"][0]["system"] = "none"; });
    machine.WriteFile(kStatusFile, "pid=\"x\"\ndiskRemove=\"yes\"\n");
    // Refused because of the unusable id, but the note diskRemove is read on its own and still
    // acted upon.
    EXPECT_THAT(Stop(), Refused(117));
    EXPECT_EQ(Part(), "member");
    EXPECT_EQ(machine.ReadFile(kCheckFile), "0\n");
    EXPECT_FALSE(machine.Exists(kStatusFile));
}

TEST_F(DiskTests, AStrangerWithTheIdOfALongGoneTestIsLeftAlone)
{
    const Process stranger({"sleep", "200"});
    for (const std::string& file : {kStatusFile, kStateFolder + "adv_test"}) {
        machine.WriteFile(file, "pid=\"" + std::to_string(stranger.Id()) + "\"\n");
        const std::string path = machine.Root() + file;
        // Puts the file an hour back, so that it is older than the process. A process that began
        // after the file was written cannot be the test that the file tells of.
        std::filesystem::last_write_time(path,
                                         std::filesystem::last_write_time(path) - std::chrono::hours(1));
    }
    EXPECT_EQ(Status()["status"], "done");
    EXPECT_THAT(Stop(), Succeeded());
    EXPECT_THAT(Adv("stop"), Refused(117));
    EXPECT_THAT(machine.Trace("kill"), IsEmpty());
}

// A process's id is given out again once it has gone: a stop that found the test holding the disk kills no
// process that was given the test's id after the test ended, before the stop got to its kill.
TEST_F(DiskTests, AStopKillsNoProcessThatWasGivenTheIdOfTheTestThatItFound)
{
    const int worker = StartExtendedTest(false);
    // The stop calls this after it has found the holder of the disk and before its kill, which is
    // the gap in which the id changes hands.
    machine.Hold("QLIBCPopen");
    auto stop = std::async(std::launch::async, [this] { return Stop(); });
    machine.Reached("QLIBCPopen");
    machine.Kill(worker);
    const auto stranger = StrangerWithId(worker);
    if (!stranger) {
        // Needed before the skip: the future's destructor waits for the stop, which would stay
        // held and hang the test.
        machine.Release("QLIBCPopen");
        stop.get();
        GTEST_SKIP() << "the test's id could not be given to another process here";
    }
    machine.Release("QLIBCPopen");
    EXPECT_THAT(stop.get(), Succeeded());
    EXPECT_FALSE(Machine::HasEnded(worker)) << "the stranger was killed";
    EXPECT_EQ(Part(), "member");
    EXPECT_FALSE(machine.Exists(kStatusFile));
}

TEST_F(DiskTests, TheVendorTestIsStartedSeenStoppedAndItsResultRead)
{
    DescribeSda(R"({"drive": {"adv_test": 2, "damaged": true}})");
    // Keeps the vendor's tool running for the checks that follow; a scale of 0 further down lets
    // it end at once.
    machine.SetTimeScale(10);
    ASSERT_THAT(Adv("start"), Succeeded());
    EXPECT_EQ(machine.Args("QLIBCExecl"), Ids("/usr/kova/bin/kova_adv_test", 187, "--disk=sel", "/dev/sda"));
    EXPECT_EQ(AdvLog()["testing"], true);
    EXPECT_EQ(Status()["ihm_testing"], true);
    EXPECT_THAT(Adv("start"), Refused(117));
    EXPECT_THAT(Adv("stop"), Succeeded());
    machine.Wait();
    EXPECT_THAT(Adv("stop"), Refused(117));
    EXPECT_EQ(AdvLog(), J(R"({"disk_code": "ironwolf_pro", "progress": "", "testing": false, "test_time": "",
        "test_result": "ihm_not_test", "test_code": "", "damage_weight": 0, "smart_testing": false,
        "perf_testing": false})"));

    machine.SetTimeScale(0);
    ASSERT_THAT(Adv("start"), Succeeded());
    machine.Wait();
    const Json::Value log = AdvLog();
    EXPECT_EQ(log["test_result"], "ihm_200");
    EXPECT_EQ(log["test_code"], "200");
    EXPECT_NE(log["test_time"], "");
    // The weight comes from damaged in the description above. After the stopped run it was 0, as
    // that run left no result.
    EXPECT_GT(log["damage_weight"].asInt(), 0);
}

// A stop of the vendor's test that found it running kills no process that was given the test's id after it
// ended, before the stop got to its kill.
TEST_F(DiskTests, AStopOfTheVendorTestKillsNoProcessThatWasGivenItsId)
{
    DescribeSda(R"({"drive": {"adv_test": 2}})");
    machine.SetTimeScale(10);
    ASSERT_THAT(Adv("start"), Succeeded());
    const std::string noted = machine.ReadFile(kStateFolder + "adv_test");
    // The file has the form pid="77". Reading starts at the first digit, and stoi ends at the
    // closing quote.
    const int test = std::stoi(noted.substr(noted.find_first_of("0123456789")));
    machine.Hold("kill");
    auto stop = std::async(std::launch::async, [this] { return Adv("stop"); });
    machine.Reached("kill");
    machine.Kill(test);
    const auto stranger = StrangerWithId(test);
    // Released before the check for the stranger, so the stop can end on both paths. With its test
    // gone the stop is refused, unlike that of a performance test, which succeeds when nothing
    // runs.
    machine.Release("kill");
    if (!stranger) {
        stop.get();
        GTEST_SKIP() << "the test's id could not be given to another process here";
    }
    EXPECT_THAT(stop.get(), Refused(117));
    EXPECT_FALSE(Machine::HasEnded(test)) << "the stranger was killed";
}

TEST_F(DiskTests, AScheduledVendorTestOfAllDisksTakesThoseThatHaveOne)
{
    // Only sda gets a vendor test. The schedule covers all disks, so sdb shows that a disk without
    // one is passed over and keeps ihm_not_test.
    DescribeSda(R"({"drive": {"adv_test": 1}})");
    machine.Do(kSmartScheduler, "set", J(R"({"basic": {"id": -1, "name": "weekly"},
        "schedule": {"hour": 3, "minute": 0},
        "app": {"test_type": "adv", "test_range": "all", "adv_test_range": "all"}})"));
    // The id is read from the list because the task was stored with -1 and got its real id from
    // the scheduler.
    machine.Do(kSmartScheduler, "run",
               {{"tasks", Ids(machine.Do(kSmartScheduler, "list")["items"][0]["id"])}});
    EXPECT_EQ(AdvLog()["test_result"], "ihm_000");
    EXPECT_EQ(machine.Do(kDisk, "get_adv_test_log", On("sdb"))["test_result"], "ihm_not_test");
}

} // namespace
