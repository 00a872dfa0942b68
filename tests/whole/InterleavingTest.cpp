// Two jobs at once that share a lock, a note, a disk, a status file or the services. The first is held at
// each of its calls in turn, in its request or in a worker, while the second runs as far as it can; then both
// go on. The same again with the second held and the first running. Afterwards no service was started while a
// deletion had them stopped, the machine is as the two jobs leave it one after the other, and nothing stays
// stopped, taken out or half-made.
//
// A row holds:
//   name             of the test
//   prepare          brings the machine to where both jobs start from
//   first, second    the two jobs, each a request or a program of bin/, with faults of the gate for its own
//                    processes alone (each job runs in processes of its own, which read their own faults). A
//                    hold among them is a name of the job's own: while the other job is held, this one waits
//                    there until the held one has been let go and all has come to rest again. Where this job
//                    is the held one, or the two run one after the other, it passes at once.
//   back             what a client does next, after both: such as the next creation, whose end mends what a
//                    job may have left to it
//   eitherAlone      whether one job may refuse because the other runs, which leaves what the other alone
//                    leaves
// The end states that count are those of the two jobs one after the other, in either order, and then `back`;
// with `eitherAlone`, also those of each job alone and then `back`.
//
// Beside these rows, which hold what the tables cannot make (a killed test, a job waiting at a call of its
// own, a failing start, two runs of one job, drives of their own), the pairs come from the jobs themselves:
// every changing request of the requests tables and every program of bin/, on the preparation where the two
// meet. Each is held there only where the order can matter, and either may refuse because the other runs.
#include "support/Test.h"
#include "whole/Pairs.h"
#include "whole/Requests.h"
#include "whole/TwoJobs.h"

#include <mutex>
#include <thread>

using namespace whole;

namespace {

class InterleavingSweep : public TestWithParam<Interleaving> {};

TEST_P(InterleavingSweep, EachHeldAtEachCallWhileTheOtherRuns)
{
    SweepTwoJobs(GetParam());
}

Side Delete(const char* volume)
{
    return {.api = kVolume, .method = "delete", .params = {{"space_id", volume}, {"delete_space", true}}};
}

Side Create(const Json::Value& disks)
{
    return {.api = kVolume,
            .method = "create",
            .params = {{"disk_id", disks}, {"device_type", "raid_1"}, {"fs_type", "ext4"}}};
}

/// volume_1 on sda and sdb, volume_2 on sdc and sdd.
void TwoVolumes(Machine& machine)
{
    machine.Do(kVolume, "create", Create(Ids("sda", "sdb")).params);
    machine.Do(kVolume, "create", Create(Ids("sdc", "sdd")).params);
}

/// A deletion that waits at the call, with the fault's further keys, until the held job has been let go.
Side DeleteWaiting(const char* volume, const char* call, const Object& fault = {})
{
    Side side = Delete(volume);
    side.faults[call] = fault.With({{"forked", true}, {"hold", call}});
    return side;
}

/// volume_1 on pool_1 (sda to sdc), and volume_2 on disks of its own (sdd and sde).
void PoolAndVolume(Machine& machine)
{
    machine.Do(kPool, "create", {{"disk_id", Ids("sda", "sdb", "sdc")}, {"device_type", "raid_5"}});
    machine.Do(kVolume, "create_on_existing_pool",
               {{"pool_path", "pool_1"}, {"allocate_size", "1073741824"}});
    machine.Do(kVolume, "create", Create(Ids("sdd", "sde")).params);
}

void OneVolume(Machine& machine)
{
    machine.Do(kVolume, "create", Create(Ids("sda", "sdb")).params);
}

constexpr const char* kTestedDisk = "/dev/sdc";

Side PerformanceTest()
{
    return {
        .api = kDisk,
        .method = "do_performance_test",
        .params = {{"device", kTestedDisk}, {"type", "extend"}, {"isSsdAlone", false}, {"utilization", 1}}};
}

Side PerformanceTestStop()
{
    return {.api = kDisk, .method = "stop_performance_test", .params = {{"device", kTestedDisk}}};
}

/// A test of the disk has run once, so that its checks of the system have their files.
void TestedOnce(Machine& machine)
{
    machine.Do(kDisk, "do_performance_test", PerformanceTest().params);
}

/// A test of the disk was killed as it measured: the disk is out of the system RAID, as its notes tell.
void KilledWhileItMeasures(Machine& machine)
{
    TestedOnce(machine);
    machine.Forget(); // so that the process reached is the new test's
    machine.Hold("KOVADiskPerformanceTest");
    machine.Call(kDisk, "do_performance_test", PerformanceTest().params);
    machine.Kill(machine.Reached("KOVADiskPerformanceTest"));
    machine.ClearFaults();
}

const Object kBlockLun =
    J(R"({"iscsi_lun": {"name": "db"}, "device_type": "raid_1", "disk_id": ["sda", "sdb"],
                               "create_target": true, "mapped_targets": [1]})");

/// A target that a new LUN joins.
void OneTarget(Machine& machine)
{
    machine.Do(kTargets, "create", {{"name", "vm"}, {"iqn", "iqn.2026-01.test:vm"}});
}

Side CreateCache(const char* volume, const Json::Value& ssds)
{
    return {.api = kCache,
            .method = "create",
            .params = {{"cacheMode", "writeCache"},
                       {"skipSeqIO", true},
                       {"raidType", "raid_1"},
                       {"size", "0"},
                       {"disk_id", ssds},
                       {"reference_path", volume}}};
}

/// volume_1 on sda with a read-write cache on sdi and sdj, /dev/md3, and volume_2 on sdb.
void CachedVolumeAndAnother(Machine& machine)
{
    machine.Do(kVolume, "create", {{"disk_id", Ids("sda")}, {"device_type", "basic"}});
    machine.Do(kCache, "create", CreateCache("/volume1", Ids("sdi", "sdj")).params);
    machine.Do(kVolume, "create", {{"disk_id", Ids("sdb")}, {"device_type", "basic"}});
}

/// The drives sda and sdb, each with new firmware on offer, and an upgrade of sda prepared.
void PreparedUpgrade(Machine& machine)
{
    const auto drive = [](const char* name, const char* serial) {
        return Object{{"name", name}, {"serial", serial}, {"drive", Object{{"new_firmware", "2.0"}}}};
    };
    machine.Describe({{"disks", Ids(drive("sda", "Sa"), drive("sdb", "Sb"))}});
    machine.Do(kFirmware, "prepare", {{"drives", Ids(Object{{"id", "sda"}, {"serial", "Sa"}})}});
}

const Interleaving kRows[] = {
    {.name = "VolumeDeletionAndVolumeDeletion",
     .prepare = TwoVolumes,
     .first = Delete("volume_1"),
     .second = Delete("volume_2"),
     .back = {Create(Ids("sde", "sdf"))}},
    // The other one is at its removal, with the services stopped, while the held one goes on.
    {.name = "VolumeDeletionAndAVolumeDeletionAtItsRemoval",
     .prepare = TwoVolumes,
     .first = Delete("volume_1"),
     .second = DeleteWaiting("volume_2", "Volume::Delete"),
     .back = {Create(Ids("sde", "sdf"))}},
    // The other one's stop fails, once the held one has gone on.
    {.name = "VolumeDeletionAndAVolumeDeletionWhoseStopFails",
     .prepare = TwoVolumes,
     .first = Delete("volume_1"),
     .second = DeleteWaiting("volume_2", "StorageUtil::StopAllServices", {{"fail", true}}),
     .back = {Create(Ids("sde", "sdf"))}},
    {.name = "PoolDeletionAndVolumeDeletion",
     .prepare = PoolAndVolume,
     .first = {.api = kPool, .method = "delete", .params = {{"space_id", "pool_1"}}},
     .second = Delete("volume_2"),
     .back = {Create(Ids("sdf", "sdg"))}},
    {.name = "PoolDeletionAndAVolumeDeletionAtItsRemoval",
     .prepare = PoolAndVolume,
     .first = {.api = kPool, .method = "delete", .params = {{"space_id", "pool_1"}}},
     .second = DeleteWaiting("volume_2", "Volume::Delete"),
     .back = {Create(Ids("sdf", "sdg"))}},
    {.name = "PoolDeletionAndAVolumeDeletionWhoseStopFails",
     .prepare = PoolAndVolume,
     .first = {.api = kPool, .method = "delete", .params = {{"space_id", "pool_1"}}},
     .second = DeleteWaiting("volume_2", "StorageUtil::StopAllServices", {{"fail", true}}),
     .back = {Create(Ids("sdf", "sdg"))}},
    // Its services stay stopped with its note, for the other one or the next job to start.
    {.name = "AVolumeDeletionWhoseStartFailsAndVolumeDeletion",
     .prepare = TwoVolumes,
     .first = {.api = kVolume,
               .method = "delete",
               .params = {{"space_id", "volume_1"}, {"delete_space", true}},
               .faults = {{"StorageUtil::StartAllServices", Object{{"fail", true}, {"forked", true}}}}},
     .second = Delete("volume_2"),
     .back = {Create(Ids("sde", "sdf"))}},
    {.name = "VolumeDeletionAndCreation",
     .prepare = OneVolume,
     .first = Delete("volume_1"),
     .second = Create(Ids("sdc", "sdd"))},
    {.name = "VolumeDeletionAndTheHostsStart",
     .prepare = OneVolume,
     .first = Delete("volume_1"),
     .second = {.program = "kova-autovolume", .arguments = {"bootup"}}},
    // A start while a test runs is refused, or its worker leaves the disk to the other.
    {.name = "PerformanceTestAndASecondStart",
     .prepare = TestedOnce,
     .first = PerformanceTest(),
     .second = PerformanceTest(),
     .eitherAlone = true},
    {.name = "PerformanceTestAndItsStop",
     .prepare = TestedOnce,
     .first = PerformanceTest(),
     .second = PerformanceTestStop(),
     .back = {PerformanceTestStop()},
     .eitherAlone = true},
    {.name = "AfterAKilledTestANewOneAndAStop",
     .prepare = KilledWhileItMeasures,
     .first = PerformanceTest(),
     .second = PerformanceTestStop(),
     .back = {PerformanceTestStop()},
     .eitherAlone = true},
    {.name = "AfterAKilledTestTwoNewOnes",
     .prepare = KilledWhileItMeasures,
     .first = PerformanceTest(),
     .second = PerformanceTest(),
     .back = {PerformanceTestStop()},
     .eitherAlone = true},
    {.name = "BlockLunCreationAndItsCancel",
     .prepare = OneTarget,
     .first = {.api = kLun, .method = "create_block_lun", .params = kBlockLun},
     .second = {.api = kLun, .method = "cancel_iscsilun_create", .params = {{"space_id", "iscsilun_db"}}},
     .eitherAlone = true},
    {.name = "CacheCreationAndRemoval",
     .prepare = CachedVolumeAndAnother,
     .first = CreateCache("/volume2", Ids("sdk", "sdl")),
     .second = {.api = kCache,
                .method = "remove",
                .params = {{"ssd_id", "ssd_1"}, {"ssd_path", "/dev/md3"}, {"reference_path", "/volume1"}}}},
    // A new plan while an upgrade is going to start is refused, and the upgrade carries out its own.
    {.name = "FirmwarePreparationAndUpgrade",
     .prepare = PreparedUpgrade,
     .first = {.api = kFirmware,
               .method = "prepare",
               .params = {{"drives", Ids(Object{{"id", "sdb"}, {"serial", "Sb"}})}}},
     .second = {.api = kFirmware, .method = "start_upgrade"},
     .eitherAlone = true},
};

std::string RowName(const TestParamInfo<Interleaving>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Every, InterleavingSweep, ValuesIn(kRows), RowName);

} // namespace

namespace {

/// Derived pairs and points that the sweep leaves out, and why: the held job, the other one, and the held
/// call (none: the pair, both ways round).
const std::vector<TableEntry> kLeftOut = {};

/// Derived pairs that are known to fail: the held job, the other one, the held call (none: every call), and
/// the fault. They run, and each must still fail, so that the entry goes once its fault is mended.
const std::vector<TableEntry> kFailing = {};

/// The derived pairs run in this many tests, so that they spread over the processors.
constexpr size_t kShards = 64;

std::string PairName(const whole::Pair& pair)
{
    return JobName(pair.first) + " and " + JobName(pair.second);
}

/// Why the table leaves the pair out; empty when it does not.
std::string LeftOutPair(const whole::Pair& pair)
{
    const std::string first = JobName(pair.first);
    const std::string second = JobName(pair.second);
    for (const auto& left : kLeftOut) {
        if (left.why != nullptr && left.call == nullptr &&
            ((left.held == first && left.beside == second) ||
             (left.held == second && left.beside == first))) {
            return left.why;
        }
    }
    return "";
}

Interleaving Derived(const whole::Pair& pair)
{
    Interleaving row{.name = PairName(pair),
                     .prepare = [preparation = pair.preparation](
                                    Machine& machine) { Prepare(machine, Request{preparation}); },
                     .first = SideOf(pair.first),
                     .second = SideOf(pair.second),
                     // A look at the drives' logs lets the self-tests that have run out by now end.
                     .back = {Side{.api = kSmart, .method = "list", .params = {{"type", "log"}}}},
                     .eitherAlone = true,
                     .shared = pair.shared};
    const std::string first = JobName(pair.first);
    const std::string second = JobName(pair.second);
    for (const auto& left : kLeftOut) {
        if (left.why == nullptr || left.call == nullptr) {
            continue;
        }
        if (left.held == first && left.beside == second) {
            row.leftOut[{false, left.call}] = left.why;
        }
        if (left.held == second && left.beside == first) {
            row.leftOut[{true, left.call}] = left.why;
        }
    }
    for (const auto& failing : kFailing) {
        const std::string call = failing.call != nullptr ? failing.call : "";
        for (const bool isSecond : {false, true}) {
            const std::string& held = isSecond ? second : first;
            const std::string& other = isSecond ? first : second;
            if (failing.held == held && failing.beside == other) {
                row.failing[{isSecond, call}] = failing.why;
            }
        }
    }
    return row;
}

std::string Joined(const std::set<std::string>& things)
{
    std::string text;
    for (const auto& thing : things) {
        text += (text.empty() ? "" : ", ") + thing;
    }
    return text;
}

void PrintLeftOut()
{
    std::cout << "Left out of the sweep of derived pairs:\n";
    for (const auto& left : kLeftOut) {
        if (left.why != nullptr) {
            std::cout << "  " << left.held << " held" << (left.call ? std::string(" at ") + left.call : "")
                      << " while " << left.beside << " runs" << (left.call ? "" : ", and the other way round")
                      << ": " << left.why << '\n';
        }
    }
}

class DerivedSweep : public TestWithParam<size_t> {};

TEST_P(DerivedSweep, EachHeldWhereTheOrderCanMatterWhileTheOtherRuns)
{
    PrintLeftOut();
    const Pairs& derived = DerivedPairs();
    std::vector<const whole::Pair*> pairs;
    for (size_t index = GetParam(); index < derived.pairs.size(); index += kShards) {
        const whole::Pair& pair = derived.pairs[index];
        if (const std::string why = LeftOutPair(pair); !why.empty()) {
            std::cout << "Left out: " << PairName(pair) << ": " << why << '\n';
        } else {
            pairs.push_back(&pair);
        }
    }
    // A pair spends most of its time waiting for its processes to come to rest, so two run at once, each on a
    // machine of its own.
    std::mutex printing;
    std::atomic<size_t> next = 0;
    const auto sweep = [&] {
        for (size_t index = next++; index < pairs.size(); index = next++) {
            const whole::Pair& pair = *pairs[index];
            SCOPED_TRACE(PairName(pair));
            const Interleaving row = Derived(pair);
            Texts leftOut;
            try {
                leftOut = SweepTwoJobs(row);
            } catch (const std::exception& failure) {
                ADD_FAILURE() << failure.what();
            }
            const std::lock_guard lock(printing);
            std::cout << PairName(pair) << ", which share " << Joined(pair.shared) << '\n';
            for (const auto& point : leftOut) {
                std::cout << "  left out: " << point << '\n';
            }
        }
    };
    std::thread other(sweep);
    sweep();
    other.join();
}

INSTANTIATE_TEST_SUITE_P(Derived, DerivedSweep, Range(size_t{0}, kShards));

TEST(DerivedPairs, AreListedWithWhatTheSweepLeavesOut)
{
    PrintLeftOut();
    const Pairs& derived = DerivedPairs();
    std::set<std::pair<std::string, std::string>> names;
    for (const auto& pair : derived.pairs) {
        std::cout << PairName(pair) << ", which share " << Joined(pair.shared) << '\n';
        names.emplace(JobName(pair.first), JobName(pair.second));
        names.emplace(JobName(pair.second), JobName(pair.first));
    }
    // Why a pair is left out, without what tells one such pair from another.
    std::map<std::string, size_t> byWhy;
    for (const auto& [pair, why] : derived.apart) {
        std::cout << "Left out: " << pair << ": " << why << '\n';
        ++byWhy[why.substr(0, why.find(": "))];
    }
    std::cout << derived.pairs.size() << " pairs run, " << derived.apart.size() << " are left out:\n";
    for (const auto& [why, count] : byWhy) {
        std::cout << "  " << count << ": " << why << '\n';
    }
    for (const auto* table : {&kLeftOut, &kFailing}) {
        for (const auto& left : *table) {
            EXPECT_TRUE(names.contains({left.held, left.beside}))
                << left.held << " and " << left.beside << " are no pair: the entry is stale";
        }
    }
}

} // namespace
