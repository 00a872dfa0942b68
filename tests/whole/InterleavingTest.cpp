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

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

using namespace whole;
namespace fs = std::filesystem;

namespace {

/// A job of a row: a request, or a program of bin/ with its arguments, and for a job of the tables its row,
/// which tells a program's environment and input.
struct Side {
    std::string api;
    std::string method;
    Object params;
    std::string program;
    Texts arguments;
    Object faults;
    Json::Value row;
};

struct Interleaving {
    std::string name;
    std::function<void(Machine&)> prepare;
    Side first;
    Side second;
    std::vector<Side> back;
    bool eitherAlone = false;
    /// For a derived pair: what the two share, and the calls at which the order cannot matter, by the held
    /// job's side and call, with why. Each job is then held only where the order can matter: at the calls
    /// that name what they share or take or let go of a lock or a claim, and at the call before each.
    std::optional<std::set<std::string>> shared;
    std::map<std::pair<bool, std::string>, std::string> leftOut;
};

void PrintTo(const Interleaving& row, std::ostream* out)
{
    *out << row.name;
}

/// Where the note of the services that a process stopped is.
constexpr const char* kNotes = "/run/kovastorage/services/";
/// How long the second job may take to come as far as it can while the first is held.
constexpr auto kSettling = std::chrono::seconds(20);
/// How long nothing must happen before the processes count as settled.
constexpr auto kQuiet = std::chrono::milliseconds(40);

/// A call of a job: its name, how many such calls its process made before, and whether a worker made it.
struct Point {
    std::string call;
    unsigned before;
    bool worker;

    auto operator<=>(const Point&) const = default;
};

std::string ProcessStatus(int pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    return {std::istreambuf_iterator<char>(file), {}};
}

bool Gone(int pid)
{
    const std::string status = ProcessStatus(pid);
    return status.empty() || status.find("State:\tZ") != std::string::npos;
}

/// Whether the process has ended, or waits in the kernel as one that is held at the gate, or waits for a
/// lock, does.
bool Waits(int pid)
{
    const std::string status = ProcessStatus(pid);
    return Gone(pid) || status.find("State:\tS") != std::string::npos ||
           status.find("State:\tD") != std::string::npos;
}

std::set<int> Processes(const Entries& trace)
{
    std::set<int> pids;
    for (const auto& line : trace) {
        pids.insert(line["pid"].asInt());
    }
    return pids;
}

bool IsNoteOf(const Json::Value& line)
{
    return line["call"] == "unlink" &&
           line["args"][0].asString() == kNotes + ("stopped." + line["pid"].asString());
}

/// The calls at which the job waits for its own releases.
std::set<std::string> HeldCalls(const Side& side)
{
    std::set<std::string> calls;
    for (const auto& call : side.faults.getMemberNames()) {
        if (side.faults[call].isMember("hold")) {
            calls.insert(call);
        }
    }
    return calls;
}

/// The trace with the calls that waited when it was `before`, and were let go then, moved to that moment: the
/// last line of each process whose last line then was one of those calls.
Entries Deferred(const Entries& trace, const Entries& before, const std::set<std::string>& held)
{
    std::map<int, size_t> last;
    for (size_t index = 0; index < before.size(); ++index) {
        last[before[index]["pid"].asInt()] = index;
    }
    std::set<size_t> waited;
    for (const auto& [pid, index] : last) {
        if (held.contains(before[index]["call"].asString())) {
            waited.insert(index);
        }
    }
    Entries moved;
    for (size_t index = 0; index <= trace.size(); ++index) {
        if (index == before.size()) {
            for (const size_t at : waited) {
                moved.push_back(trace[at]);
            }
        }
        if (index < trace.size() && !waited.contains(index)) {
            moved.push_back(trace[index]);
        }
    }
    return moved;
}

/// In the trace's order, the starts of the services by one process while another one had stopped them and was
/// still at its work: it had neither started them again, nor let go of the space lock, nor cleared its note
/// after a stop that failed, nor ended. Each as a sentence.
Texts ServicesStartedWhileAnotherHadThemStopped(const Entries& trace)
{
    std::set<int> stopping;
    Texts starts;
    for (const auto& line : trace) {
        const int pid = line["pid"].asInt();
        const std::string call = line["call"].asString();
        if (call == "StorageUtil::StopAllServices") {
            stopping.insert(pid);
        } else if (call == "StorageUtil::StartAllServices") {
            for (const int other : stopping) {
                if (other != pid) {
                    starts.push_back("process " + std::to_string(pid) + " started the services that " +
                                     std::to_string(other) + " had stopped: " + Text(line["args"]));
                }
            }
            stopping.erase(pid);
        } else if (call == "KOVASpaceUnLock" || call == "_exit" || call == "exit" || IsNoteOf(line)) {
            stopping.erase(pid);
        }
    }
    return starts;
}

/// The state less what differs from run to run, and the files less the logs, with times folded.
struct End {
    Json::Value state;
    std::map<std::string, std::string> files;

    bool operator==(const End&) const = default;
};

/// What differs between two ends: keys of the state, and files.
std::string Differences(const End& now, const End& end)
{
    std::ostringstream text;
    std::set<std::string> keys;
    for (const auto* state : {&now.state, &end.state}) {
        for (const auto& key : state->getMemberNames()) {
            keys.insert(key);
        }
    }
    for (const auto& key : keys) {
        if (now.state[key] != end.state[key]) {
            text << "\n  " << key << ": " << Text(now.state[key]).substr(0, 600) << "\n  in place of "
                 << Text(end.state[key]).substr(0, 600);
        }
    }
    std::set<std::string> paths;
    for (const auto* files : {&now.files, &end.files}) {
        for (const auto& entry : *files) {
            paths.insert(entry.first);
        }
    }
    for (const auto& path : paths) {
        const auto in = [&](const End& which) {
            const auto found = which.files.find(path);
            return found != which.files.end() ? found->second.substr(0, 200) : "(none)";
        };
        if (in(now) != in(end)) {
            text << "\n  " << path << ": " << in(now) << "\n  in place of " << in(end);
        }
    }
    return text.str();
}

/// The sweep of one row on a machine of its own.
class TwoJobs {
public:
    explicit TwoJobs(const Interleaving& row) : row_(row) {}

    void Run()
    {
        Start();
        if (Test::HasFatalFailure()) {
            return;
        }
        Sweep(row_.first, row_.second, firstPoints, "the first");
        Sweep(row_.second, row_.first, secondPoints, "the second");
    }

private:
    const Interleaving& GetParam() const { return row_; }

    void Start()
    {
        const Interleaving& row = GetParam();
        if (row.prepare) {
            row.prepare(machine);
        }
        machine.Forget();
        snapshot.emplace(machine);
        const Json::Value before = machine.State();
        names = NamesOf({before});
        for (const auto& space : before["spaces"]) {
            uuids.insert(space["uuid"].asString());
        }
        for (const auto& lun : before["iscsi"]["luns"]) {
            uuids.insert(lun["uuid"].asString());
        }
        for (const auto& target : before["iscsi"]["targets"]) {
            iqns.insert(target["iqn"].asString());
        }
        LetGo(row.first, true);
        LetGo(row.second, true);
        for (const bool mirrored : {false, true}) {
            const Side& a = mirrored ? row.second : row.first;
            const Side& b = mirrored ? row.first : row.second;
            Restore();
            Finish(a);
            (mirrored ? secondPoints : firstPoints) = Points(machine.Trace(), mirrored);
            Finish(b);
            ends.push_back(Back());
            if (row.eitherAlone) {
                Restore();
                Finish(a);
                ends.push_back(Back());
            }
        }
        // A derived pair's job may name nothing that the other does on the machine where they meet.
        if (!row.shared) {
            ASSERT_FALSE(firstPoints.empty());
            ASSERT_FALSE(secondPoints.empty());
        }
    }

    void Restore()
    {
        snapshot->Restore();
        machine.Forget();
    }

    /// The job's processes read these: the machine's, with the job's own faults.
    EnvVars Variables(const Object& faults)
    {
        EnvVars variables = machine.Variables();
        variables["KOVA_FAULTS"] = Text(faults);
        return variables;
    }

    /// Where a job's own hold of that name waits.
    std::string Release(const Side& side, const std::string& name) const
    {
        return machine.Scratch() + (&side == &GetParam().first ? "/first-" : "/second-") + name;
    }

    /// The job's own faults, with its holds on its own releases.
    Object Faults(const Side& side) const
    {
        Object faults = side.faults;
        for (const auto& call : HeldCalls(side)) {
            faults[call]["hold"] = Release(side, faults[call]["hold"].asString());
        }
        return faults;
    }

    /// Lets the job's own holds go, or makes it wait there.
    void LetGo(const Side& side, bool go)
    {
        for (const auto& call : HeldCalls(side)) {
            const std::string release = Release(side, side.faults[call]["hold"].asString());
            if (go) {
                std::ofstream{release};
            } else {
                fs::remove(release);
            }
        }
    }

    std::unique_ptr<Process> Start(const Side& side, const Object& faults)
    {
        if (!side.program.empty()) {
            EnvVars variables = ProgramVariables(machine, side.row);
            variables.merge(Variables(faults));
            return std::make_unique<Process>(OurProgram(side.program, side.arguments), variables,
                                             ProgramInput(side.row));
        }
        return std::make_unique<Process>(OurProgram("kova-webapi", {"call", side.api, side.method, "-"}),
                                         Variables(faults), Text(side.params));
    }

    /// Runs the job and waits for what it left behind.
    void Finish(const Side& side)
    {
        Start(side, Faults(side))->Finish();
        machine.Wait();
    }

    /// The calls of a job that ran alone, from the trace; for a derived pair, those where the order can
    /// matter.
    std::vector<Point> Points(const Entries& trace, bool second)
    {
        std::vector<Point> points;
        std::set<Point> seen;
        std::map<std::pair<int, std::string>, unsigned> made;
        std::map<int, std::optional<Point>> previous;
        for (const auto& line : trace) {
            const int pid = line["pid"].asInt();
            const std::string call = line["call"].asString();
            const Point point{call, made[{pid, call}]++, line["pid"] != trace.front()["pid"]};
            std::vector<Point> held{point};
            if (row_.shared) {
                held.clear();
                if (TakesOrLetsGo(call) || !Shared(Things(line, names), *row_.shared).empty()) {
                    if (previous[pid]) {
                        held.push_back(*previous[pid]);
                    }
                    held.push_back(point);
                }
            }
            previous[pid] = point;
            for (const auto& one : held) {
                const auto left = row_.leftOut.find({second, one.call});
                if (left != row_.leftOut.end()) {
                    if (seen.insert(one).second) {
                        leftOutPoints.push_back(one.call + " after " + std::to_string(one.before) + ": " +
                                                left->second);
                    }
                } else if (seen.insert(one).second) {
                    points.push_back(one);
                }
            }
        }
        return points;
    }

    /// Takes the road back and tells where the machine ends.
    End Back()
    {
        for (const auto& side : GetParam().back) {
            Finish(side);
        }
        EXPECT_THAT(ChangesOfClaimedDisks(machine.Trace()), IsEmpty());
        Json::Value state = machine.State();
        // Locks and progress records count only while their processes live.
        state.removeMember("lock_users");
        state.removeMember("jobs");
        FoldTimes(state);
        // A space or a LUN that is made anew has a new identity each time, and a target a new name. The id
        // and device of a space are given out as it is made, which may be before or after another job lets go
        // of one: they stand as the disks that the space is made of, wherever they are named.
        std::map<std::string, std::string> given;
        for (auto& space : state["spaces"]) {
            if (!uuids.contains(space["uuid"].asString())) {
                std::string disks;
                for (const auto& member : space["members"]) {
                    disks += " " + member["disk"].asString();
                }
                given[space["path"].asString()] = "the device of the new space on" + disks;
                given[space["id"].asString()] = "the id of the new space on" + disks;
                // So is the path of a new volume, which a deletion may let go of meanwhile.
                if (space.isMember("reference")) {
                    given[space["reference"].asString()] = "the volume of the new space on" + disks;
                }
                space.removeMember("uuid");
            }
        }
        Rename(state, given);
        for (auto& lun : state["iscsi"]["luns"]) {
            if (!uuids.contains(lun["uuid"].asString())) {
                lun.removeMember("uuid");
            }
        }
        for (auto& target : state["iscsi"]["targets"]) {
            if (!iqns.contains(target["iqn"].asString())) {
                target.removeMember("iqn");
                target.removeMember("name");
            }
        }
        for (auto& disk : state["disks"]) {
            disk["drive"].removeMember("kept_by");
            if (disk["drive"].empty()) {
                disk.removeMember("drive");
            }
        }
        std::map<std::string, std::string> files;
        for (const auto& [path, text] : Files(machine)) {
            const auto found = given.find(path);
            files[found != given.end() ? found->second : path] = text;
        }
        return {state, files};
    }

    /// Replaces each text of the value, at any depth, that is a key of `names` with what it stands for.
    static void Rename(Json::Value& value, const std::map<std::string, std::string>& names)
    {
        if (value.isString()) {
            const auto found = names.find(value.asString());
            if (found != names.end()) {
                value = found->second;
            }
            return;
        }
        for (auto& part : value) {
            Rename(part, names);
        }
    }

    /// Whether every process of the machine has ended or waits, and the trace has stood still for a while.
    bool Settled()
    {
        const auto since = std::chrono::steady_clock::now();
        const size_t lines = machine.Trace().size();
        while (std::chrono::steady_clock::now() - since < kQuiet) {
            const Entries trace = machine.Trace();
            const std::set<int> pids = Processes(trace);
            if (trace.size() != lines || !std::all_of(pids.begin(), pids.end(), Waits)) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    /// Waits, for a while at most, until all has come to rest.
    void Settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + kSettling;
        while (!Settled()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the jobs never came to rest";
                return;
            }
        }
    }

    /// Holds `held` at the point, runs `other` as far as it can, lets the held one go on, then takes the road
    /// back and checks. Returns false when the held job took another road and never came to the point.
    bool Interleave(const Side& held, const Side& other, const Point& point)
    {
        Restore();
        const std::string release = machine.Scratch() + "/release";
        fs::remove(release);
        Object faults = Faults(held);
        faults[point.call]["hold"] = release;
        faults[point.call]["skip"] = point.before;
        if (point.worker) {
            faults[point.call]["forked"] = true;
        }
        LetGo(held, true); // the held job waits at the point alone
        LetGo(other, false);
        const auto first = Start(held, faults);
        const int request = first->Id();
        bool there = false;
        Await("the held job at " + point.call, [&] {
            std::map<int, unsigned> made;
            for (const auto& line : machine.Trace()) {
                const int pid = line["pid"].asInt();
                if (line["call"] == point.call && (pid != request) == point.worker &&
                    made[pid]++ == point.before) {
                    there = true;
                }
            }
            const std::set<int> pids = Processes(machine.Trace());
            return there || (Gone(request) && std::all_of(pids.begin(), pids.end(), Gone));
        });
        if (!there) {
            std::ofstream{release};
            first->Finish();
            machine.Wait();
            return false;
        }
        const auto second = Start(other, Faults(other));
        Settle();
        const Entries atRelease = machine.Trace();
        std::ofstream{release};
        Settle();
        const Entries atLetGo = machine.Trace();
        LetGo(other, true);
        first->Finish();
        second->Finish();
        machine.Wait();
        // A held call is traced as it starts, but does its work once it is let go.
        Entries trace = machine.Trace();
        trace = Deferred(trace, atRelease, {point.call});
        trace = Deferred(trace, atLetGo, HeldCalls(other));
        EXPECT_THAT(ServicesStartedWhileAnotherHadThemStopped(trace), IsEmpty());
        ExpectNothingLeft(Back());
        return true;
    }

    void ExpectNothingLeft(const End& end)
    {
        if (std::find(ends.begin(), ends.end(), end) == ends.end()) {
            std::string differences;
            for (const auto& admissible : ends) {
                differences +=
                    "\nfrom one of the ends of the two one after the other:" + Differences(end, admissible);
            }
            ADD_FAILURE() << "the machine ends as no two jobs one after the other leave it" << differences;
        }
        EXPECT_FALSE(end.state["services"]["stopped"].asBool());
        std::error_code none;
        EXPECT_EQ(fs::directory_iterator(machine.Root() + kNotes, none), fs::directory_iterator())
            << "a note of stopped services stays";
        const Json::Value overview = machine.Overview();
        for (const char* list : {"volumes", "storagePools", "iscsiLuns", "ssdCaches"}) {
            for (const auto& entry : overview[list]) {
                EXPECT_FALSE(entry["is_actioning"].asBool()) << Text(entry).substr(0, 300);
            }
        }
    }

    void Sweep(const Side& held, const Side& other, const std::vector<Point>& points, const char* which)
    {
        unsigned reached = 0;
        for (const auto& point : points) {
            SCOPED_TRACE(std::string(which) + " held at " + point.call + " after " +
                         std::to_string(point.before) + (point.worker ? " in a worker" : " in its request"));
            reached += Interleave(held, other, point) ? 1 : 0;
            if (Test::HasFatalFailure()) {
                return;
            }
        }
        EXPECT_TRUE(reached > 0 || row_.shared) << which << " never came to a call where it could be held";
    }

public:
    /// The points that the sweep leaves out, with why.
    Texts leftOutPoints;

private:
    const Interleaving& row_;
    Machine machine;
    std::map<std::string, std::string> names;
    std::optional<Snapshot> snapshot;
    /// The identities of the spaces and LUNs, and the names of the targets, that were there before the jobs.
    std::set<std::string> uuids;
    std::set<std::string> iqns;
    std::vector<End> ends;
    std::vector<Point> firstPoints;
    std::vector<Point> secondPoints;
};

class InterleavingSweep : public TestWithParam<Interleaving> {};

TEST_P(InterleavingSweep, EachHeldAtEachCallWhileTheOtherRuns)
{
    TwoJobs(GetParam()).Run();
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
struct LeftOut {
    const char* held;
    const char* other;
    const char* call;
    const char* reason;
};

const std::vector<LeftOut> kLeftOut = {};

/// The derived pairs run in this many tests, so that they spread over the processors.
constexpr size_t kShards = 64;

Side SideOf(const Request& job)
{
    Side side{.row = job.row};
    if (job.row.isMember("program")) {
        side.program = job.row["program"].asString();
        for (const auto& argument : job.row["args"]) {
            side.arguments.push_back(argument.asString());
        }
    } else {
        side.api = job.Api();
        side.method = job.Method();
        side.params = job.row.get("params", Json::objectValue);
    }
    return side;
}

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
        if (left.reason != nullptr && left.call == nullptr &&
            ((left.held == first && left.other == second) || (left.held == second && left.other == first))) {
            return left.reason;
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
        if (left.reason == nullptr || left.call == nullptr) {
            continue;
        }
        if (left.held == first && left.other == second) {
            row.leftOut[{false, left.call}] = left.reason;
        }
        if (left.held == second && left.other == first) {
            row.leftOut[{true, left.call}] = left.reason;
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
        if (left.reason != nullptr) {
            std::cout << "  " << left.held << " held" << (left.call ? std::string(" at ") + left.call : "")
                      << " while " << left.other << " runs" << (left.call ? "" : ", and the other way round")
                      << ": " << left.reason << '\n';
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
            TwoJobs jobs(row);
            try {
                jobs.Run();
            } catch (const std::exception& failure) {
                ADD_FAILURE() << failure.what();
            }
            const std::lock_guard lock(printing);
            std::cout << PairName(pair) << ", which share " << Joined(pair.shared) << '\n';
            for (const auto& point : jobs.leftOutPoints) {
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
    for (const auto& [pair, why] : derived.apart) {
        std::cout << "Left out: " << pair << ": " << why << '\n';
    }
    for (const auto& left : kLeftOut) {
        if (left.reason != nullptr) {
            EXPECT_TRUE(names.contains({left.held, left.other}))
                << left.held << " and " << left.other << " are no pair: the entry is stale";
        }
    }
}

} // namespace
