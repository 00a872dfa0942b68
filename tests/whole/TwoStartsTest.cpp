// Two starts of a job that allows one run at a time on a disk or a volume, both past the check for a run, and
// what they leave: one run, which its status shows and its stop ends, and another that ended without touching
// the disk, the volume or what the run has noted. The secure erase has a test of its own for a second erase
// at each of its steps. A S.M.A.R.T. self-test is started with force, so a second start restarts it, and a
// second log import waits for the first: neither refuses a second start.
#include "support/Jobs.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace {

constexpr const char* kStatusFile = "/run/kovastorage/disks/sda/perf_test";
constexpr const char* kAdvFile = "/run/kovastorage/disks/sda/adv_test";
constexpr const char* kRootCheckFile = "/tmp/.qolvd_stop_check_md0";
constexpr const char* kSwapCheckFile = "/tmp/.qolvd_stop_check_md1";
/// Makes work that runs by the clock last while nobody waits for it.
constexpr double kLasting = 1000;

bool Gone(int pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    const std::string status{std::istreambuf_iterator<char>(file), {}};
    return status.empty() || status.find("State:\tZ") != std::string::npos;
}

/// Whether the process ends within a few seconds, as one that was killed does.
bool EndsSoon(int pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!Gone(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Gone(pid);
}

/// Of the processes that made the call, the one that still lives; 0 when none does.
int Living(Machine& machine, const std::string& call)
{
    for (const auto& line : machine.Trace(call)) {
        if (!Gone(line["pid"].asInt())) {
            return line["pid"].asInt();
        }
    }
    return 0;
}

Object DiskTest(const char* disk = "sda")
{
    return {{"device", std::string("/dev/") + disk}};
}

struct Start {
    const char* method;
    Object params;
    /// The call that follows the request's check for a run.
    const char* held;
};

struct TwoStarts {
    std::string name;
    std::function<void(Machine&)> prepare;
    const char* api;
    Start first;
    /// The second start. Both wait where the check and the claim are made, one call of the system, and go on
    /// at once.
    Start second;
    /// The answer of the start that finds the run in its request; 0 when it learns of it in its worker.
    int refusal = 0;
    /// The call at which the run has noted all that it notes, while it lasts; null when it needs no waiting
    /// for.
    const char* settled = nullptr;
    /// For work that runs by the clock, with a stop of its own or a process that the test ends.
    double timeScale = 0;
    /// What the run has noted, which the other start leaves as it is.
    std::function<Json::Value(Machine&)> notes;
    /// Whether the job's status says that it runs.
    std::function<bool(Machine&)> runs;
    /// Stops the run, and expects what the stop puts back. A job without a stop has its run ended by the
    /// test.
    std::function<void(Machine&)> stop;
};

void PrintTo(const TwoStarts& row, std::ostream* out)
{
    *out << row.api << ' ' << row.first.method;
}

std::string PerformanceStatus(Machine& machine)
{
    return machine.Call(kDisk, "get_performance_test_status", DiskTest()).Data()["status"].asString();
}

Json::Value AdvTestLog(Machine& machine)
{
    return machine.Call(kDisk, "get_adv_test_log", DiskTest()).Data();
}

Json::Value StatisticsInfo(Machine& machine)
{
    return machine.Call(kCache, "statistics_check").Data()["statisticsInfo"];
}

/// A job without a stop: the test ends its run, here the one process still at `call`.
void EndRunAt(Machine& machine, const char* call)
{
    const int run = Living(machine, call);
    ASSERT_GT(run, 1) << "no run left at " << call;
    machine.Kill(run);
}

const Object kExtendedTest = DiskTest().With({{"type", "extend"}, {"isSsdAlone", false}, {"utilization", 1}});
const Object kVolumePath{{"vol_path", "/volume1"}};

const TwoStarts kTable[] = {
    {
        .name = "PerformanceTest",
        .api = kDisk,
        .first = {"do_performance_test", kExtendedTest, "KOVADiskClaim"},
        .second = {"do_performance_test", kExtendedTest, "KOVADiskClaim"},
        .refusal = 406,
        .settled = "KOVADiskPerformanceTest",
        .timeScale = kLasting,
        .notes =
            [](Machine& machine) {
                Json::Value notes;
                notes["status file"] = machine.ReadFile(kStatusFile);
                notes["system"] = machine.State()["disks"][0]["system"];
                notes["root check"] = machine.ReadFile(kRootCheckFile);
                notes["swap check"] = machine.ReadFile(kSwapCheckFile);
                notes["partition"] = machine.Exists("/dev/sda1");
                return notes;
            },
        .runs = [](Machine& machine) { return PerformanceStatus(machine) == "processing"; },
        .stop =
            [](Machine& machine) {
                const int run = Living(machine, "KOVADiskPerformanceTest");
                EXPECT_THAT(machine.Call(kDisk, "stop_performance_test", DiskTest()), Succeeded());
                EXPECT_TRUE(EndsSoon(run)) << "the test still runs";
                EXPECT_EQ(machine.State()["disks"][0]["system"], "member");
                EXPECT_EQ(machine.ReadFile(kRootCheckFile), "0\n");
                EXPECT_EQ(machine.ReadFile(kSwapCheckFile), "0\n");
                EXPECT_FALSE(machine.Exists(kStatusFile));
            },
    },
    {
        .name = "VendorHealthTest",
        .api = kDisk,
        .first = {"do_adv_test", DiskTest().With({{"type", "start"}}), "QLIBCExecl"},
        .second = {"do_adv_test", DiskTest().With({{"type", "start"}}), "QLIBCExecl"},
        .refusal = 117,
        .timeScale = kLasting,
        .notes = [](Machine& machine) { return Json::Value(machine.ReadFile(kAdvFile)); },
        .runs = [](Machine& machine) { return AdvTestLog(machine)["testing"] == true; },
        .stop =
            [](Machine& machine) {
                const auto pid = std::stoi(machine.ReadFile(kAdvFile).substr(sizeof "pid=\"" - 1));
                EXPECT_THAT(machine.Call(kDisk, "do_adv_test", DiskTest().With({{"type", "stop"}})),
                            Succeeded());
                EXPECT_TRUE(EndsSoon(pid)) << "the test still runs";
                EXPECT_FALSE(machine.Exists(kAdvFile));
            },
    },
    {
        .name = "FileSystemScrubbingAndDefragmentation",
        .prepare = [](Machine& machine) { NewVolume(machine, "basic", Ids("sda")); },
        .api = kVolume,
        .first = {"fs_scrubbing", kVolumePath, "KOVAFSDoDataScrubbing"},
        .second = {"defrag", kVolumePath, "KOVAFSDoDefrag"},
        .refusal = 117,
        .timeScale = kLasting,
        .notes = [](Machine& machine) { return machine.Volume("volume_1")["progress"]["step"]; },
        .runs =
            [](Machine& machine) {
                const Json::Value step = machine.Volume("volume_1")["progress"]["step"];
                return step == "fs_scrubbing" || step == "defrag";
            },
        .stop =
            [](Machine& machine) {
                EXPECT_THAT(machine.Call(kVolume, "cancel_fs_scrubbing", kVolumePath), Succeeded());
                EXPECT_THAT(machine.Call(kVolume, "cancel_defrag", kVolumePath), Succeeded());
            },
    },
    {
        .name = "CacheStatistics",
        .prepare = [](Machine& machine) { NewVolume(machine, "basic", Ids("sda")); },
        .api = kCache,
        .first = {"statistics", {{"volumeId", "volume_1"}}, "KOVAFlashcacheDoStatistics"},
        .second = {"statistics", {{"volumeId", "volume_1"}}, "KOVAFlashcacheDoStatistics"},
        .timeScale = kLasting,
        .notes =
            [](Machine& machine) { return Json::Value(machine.Exists("/etc/flashcache_file_statistics")); },
        .runs = [](Machine& machine) { return StatisticsInfo(machine)["is_processing"] == true; },
        .stop = [](Machine& machine) { EndRunAt(machine, "KOVAFlashcacheDoStatistics"); },
    },
    {
        .name = "FirmwareUpgrade",
        .prepare =
            [](Machine& machine) {
                machine.Describe({{"disks", Ids(Object{{"name", "sda"},
                                                       {"serial", "A1"},
                                                       {"drive", Object{{"new_firmware", "2.0"}}}})}});
                const Object drive{{"id", "sda"}, {"serial", "A1"}, {"ui_json", Object()}};
                EXPECT_EQ(machine.Do(kFirmware, "prepare", {{"drives", Ids(drive)}})["status"], "normal");
            },
        .api = kFirmware,
        .first = {"start_upgrade", {}, "KOVADiskClaim"},
        .second = {"start_upgrade", {}, "KOVADiskClaim"},
        .refusal = 117,
        .timeScale = kLasting,
        .notes =
            [](Machine& machine) {
                return machine.Call(kFirmware, "get_summary", {{"source", "current"}}).Data()["drives"];
            },
        .runs =
            [](Machine& machine) { return machine.Call(kFirmware, "poll").Data()["status"] == "upgrading"; },
        .stop = [](Machine& machine) { EndRunAt(machine, "KOVADriveBundleFWUpgradeByConfig"); },
    },
};

class TwoStartsAtOnce : public MachineTest, public WithParamInterface<TwoStarts> {
protected:
    std::unique_ptr<Process> Launch(const Start& request)
    {
        return std::make_unique<Process>(
            OurProgram("kova-webapi", {"call", GetParam().api, request.method, "-"}), machine.Variables(),
            Text(request.params));
    }
};

TEST_P(TwoStartsAtOnce, LeaveOneRunThatItsStopEnds)
{
    const TwoStarts& row = GetParam();
    if (row.prepare) {
        row.prepare(machine);
    }
    machine.Forget();
    machine.SetTimeScale(row.timeScale);
    if (row.timeScale > 0) {
        machine.Fault("sleep", {{"return", 0}}); // the requests' head starts
    }
    // Both wait where the claim is made, and go on at once.
    machine.Hold(row.first.held);
    if (row.second.held != std::string(row.first.held)) {
        machine.Hold(row.second.held);
    }
    const auto first = Launch(row.first);
    const auto second = Launch(row.second);
    machine.Reached(row.first.held, row.second.held == std::string(row.first.held) ? 2 : 1);
    machine.Reached(row.second.held);
    machine.Release(row.first.held);
    machine.Release(row.second.held);
    std::vector<Answer> answers;
    answers.push_back(AnswerIn(first->Finish()));
    answers.push_back(AnswerIn(second->Finish()));
    if (row.refusal != 0) {
        EXPECT_THAT(answers, UnorderedElementsAre(Succeeded(), Refused(row.refusal)));
    } else {
        EXPECT_THAT(answers, Each(Succeeded()));
        Await("the end of the start that lost", [&] { return !machine.Trace("_exit").empty(); });
    }
    if (row.settled != nullptr) {
        Await("the run to note all that it notes", [&] { return !machine.Trace(row.settled).empty(); });
    }
    const Json::Value notes = row.notes(machine);
    EXPECT_TRUE(row.runs(machine));
    EXPECT_EQ(row.notes(machine), notes);

    row.stop(machine);
    EXPECT_FALSE(row.runs(machine));
    machine.Wait();
    EXPECT_THAT(ChangesOfClaimedDisks(machine.Trace()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Jobs, TwoStartsAtOnce, ValuesIn(kTable),
                         [](const TestParamInfo<TwoStarts>& row) { return row.param.name; });

} // namespace
