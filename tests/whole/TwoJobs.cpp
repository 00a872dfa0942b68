#include "whole/TwoJobs.h"

#include "support/Test.h"
#include "whole/Pairs.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest-spi.h>
#include <memory>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace whole {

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

void PrintTo(const Interleaving& row, std::ostream* out)
{
    *out << row.name;
}

namespace {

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

/// The state without the locks and progress records, which count only while their processes live.
Json::Value Unlocked(Json::Value state)
{
    state.removeMember("lock_users");
    state.removeMember("jobs");
    return state;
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
        if (!row_.firstHeldOnly) {
            Sweep(row_.second, row_.first, secondPoints, "the second");
        }
        for (const auto& [key, fault] : row_.failing) {
            EXPECT_TRUE(failed_.contains(key))
                << (key.first ? "the second" : "the first") << " held"
                << (key.second.empty() ? "" : " at " + key.second) << " no longer fails (" << fault
                << "): take it out of the table of failing ones";
        }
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
        before_ = before;
        filesBefore_ = Files(machine);
        names = row.namesOf ? row.namesOf(before) : NamesOf({before});
        for (const auto& space : before["spaces"]) {
            if (space["fs"]["mounted"] == false) {
                unmounted_.insert(space["path"].asString());
            }
        }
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
            (mirrored ? secondFirst_ : firstFirst_) = ends.size();
            ends.push_back(Back());
            if (row.eitherAlone) {
                Restore();
                Finish(a);
                if (!mirrored) {
                    firstAlone_ = ends.size();
                }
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
        for (const auto& step : Further(side)) {
            Start(step, Faults(step))->Finish();
            machine.Wait();
        }
    }

    /// The requests that follow the side's own, in order, each without those that follow it.
    static std::vector<Side> Further(const Side& side)
    {
        std::vector<Side> steps;
        for (const auto& next : side.then) {
            for (auto& step : Steps(next)) {
                steps.push_back(std::move(step));
            }
        }
        return steps;
    }

    /// The side's own request and those that follow it.
    static std::vector<Side> Steps(const Side& side)
    {
        Side own = side;
        own.then.clear();
        std::vector<Side> steps{own};
        for (auto& step : Further(side)) {
            steps.push_back(std::move(step));
        }
        return steps;
    }

    /// The calls of a job that ran alone, from the trace; for a derived pair, those where the order can
    /// matter.
    std::vector<Point> Points(const Entries& trace, bool second)
    {
        std::vector<Point> points;
        std::set<Point> seen;
        std::map<std::pair<int, std::string>, unsigned> made;
        std::map<int, std::optional<Point>> previous;
        const auto namesShared = [&](const Json::Value& line) {
            return row_.shared && !Shared(Things(line, names), *row_.shared).empty();
        };
        const auto ofRequest = [&](const Json::Value& line) { return line["pid"] == trace.front()["pid"]; };
        // Where the request's parameters name what the two share, each of its calls may act on it. Its first
        // look at it is the first call that names it, or its first call where none does; what it logs and
        // what it reads of its request are none.
        const bool byRequest = !second && row_.namedByRequest;
        const auto looks = [&](const Json::Value& line) {
            const std::string call = line["call"].asString();
            return call != "syslog" && !call.starts_with("WebMan::");
        };
        const bool requestLooks = std::any_of(trace.begin(), trace.end(), [&](const Json::Value& line) {
            return ofRequest(line) && looks(line) && namesShared(line);
        });
        bool looked = false;
        for (const auto& line : trace) {
            const int pid = line["pid"].asInt();
            const std::string call = line["call"].asString();
            const Point point{call, made[{pid, call}]++, line["pid"] != trace.front()["pid"]};
            std::vector<Point> held{point};
            const bool naming = namesShared(line) || (byRequest && ofRequest(line));
            if (row_.shared) {
                held.clear();
                if (TakesOrLetsGo(call) || naming ||
                    (row_.firstHeldOnly && call.starts_with("QLIBCProcFork"))) {
                    if (previous[pid]) {
                        held.push_back(*previous[pid]);
                    }
                    held.push_back(point);
                }
            }
            previous[pid] = point;
            if (looked && !second) {
                afterLook_.insert(point);
            }
            looked = looked ||
                     (looks(line) && (namesShared(line) || (byRequest && ofRequest(line) && !requestLooks)));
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
        // of one: they stand as the disks that the space is made of, wherever they are named, as values or as
        // the keys of what is recorded by them, and so does its identity.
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
                given[space["uuid"].asString()] = "the identity of the new space on" + disks;
                space.removeMember("uuid");
            }
        }
        for (auto& lun : state["iscsi"]["luns"]) {
            if (!uuids.contains(lun["uuid"].asString())) {
                given[lun["uuid"].asString()] = "the identity of the new LUN " + lun["name"].asString();
            }
        }
        given.erase("");
        Rename(state, given);
        // So is the number of a new LUN.
        for (auto& lun : state["iscsi"]["luns"]) {
            if (!uuids.contains(lun["uuid"].asString())) {
                lun.removeMember("uuid");
                lun["lid"] = "the number of a new LUN";
            }
        }
        // A new target's number is given as it is made, as is a space's id, and its LUNs name it by that.
        std::set<Json::Int> newTargets;
        for (auto& target : state["iscsi"]["targets"]) {
            if (!iqns.contains(target["iqn"].asString())) {
                target.removeMember("iqn");
                target.removeMember("name");
                newTargets.insert(target["tid"].asInt());
                target["tid"] = "the number of a new target";
            }
        }
        for (auto& lun : state["iscsi"]["luns"]) {
            for (auto& tid : lun.isMember("targets") ? lun["targets"] : Json::Value()) {
                if (tid.isIntegral() && newTargets.contains(tid.asInt())) {
                    tid = "the number of a new target";
                }
            }
        }
        for (auto& disk : state["disks"]) {
            disk["drive"].removeMember("kept_by");
            if (disk["drive"].empty()) {
                disk.removeMember("drive");
            }
        }
        // Things made at once are listed in the order in which they came to be, which is no end of theirs.
        const auto sort = [](Json::Value& list) {
            std::vector<Json::Value> entries(list.begin(), list.end());
            std::sort(entries.begin(), entries.end(),
                      [](const Json::Value& a, const Json::Value& b) { return Text(a) < Text(b); });
            for (Json::ArrayIndex index = 0; index < entries.size(); ++index) {
                list[index] = entries[index];
            }
        };
        for (const char* list : {"spaces", "caches"}) {
            if (state[list].isArray()) {
                sort(state[list]);
            }
        }
        for (const char* list : {"luns", "targets"}) {
            if (state.isMember("iscsi") && state["iscsi"][list].isArray()) {
                sort(state["iscsi"][list]);
            }
        }
        std::map<std::string, std::string> files;
        for (const auto& [path, text] : Files(machine)) {
            const auto found = given.find(path);
            files[found != given.end() ? found->second : path] = text;
        }
        return {state, files};
    }

    /// Replaces each text of the value, at any depth, that is a key of `names` with what it stands for, and
    /// so each key of an object.
    static void Rename(Json::Value& value, const std::map<std::string, std::string>& names)
    {
        const auto renamed = [&](const std::string& text) {
            const auto found = names.find(text);
            return found != names.end() ? found->second : text;
        };
        if (value.isString()) {
            value = renamed(value.asString());
            return;
        }
        if (value.isObject()) {
            Json::Value object(Json::objectValue);
            for (const auto& key : value.getMemberNames()) {
                Rename(value[key], names);
                object[renamed(key)] = std::move(value[key]);
            }
            value = std::move(object);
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
        // What the held job has changed is what it has done once its processes that are not held have come to
        // rest: a worker that runs on does its work before the other comes. A report or a setting that it has
        // written is a change too, though the state shows none.
        if (row_.keepsWhatItSaw) {
            Settle();
        }
        const std::set<int> heldProcesses = Processes(machine.Trace());
        const bool heldChangedNothing =
            Unlocked(machine.State()) == Unlocked(before_) && Files(machine) == filesBefore_;
        std::vector<std::unique_ptr<Process>> others;
        others.push_back(Start(other, Faults(other)));
        Settle();
        // The other's further requests follow while the held one waits, as long as the other is not kept
        // waiting by it.
        const std::vector<Side> steps = Further(other);
        auto next = steps.begin();
        const auto othersEnded = [&] {
            const std::set<int> pids = Processes(machine.Trace());
            return std::all_of(pids.begin(), pids.end(),
                               [&](int pid) { return heldProcesses.contains(pid) || Gone(pid); });
        };
        for (; next != steps.end() && othersEnded(); ++next) {
            others.push_back(Start(*next, Faults(*next)));
            Settle();
        }
        bool otherDone = next == steps.end() && othersEnded();
        const Entries atRelease = machine.Trace();
        std::ofstream{release};
        Settle();
        const Entries atLetGo = machine.Trace();
        LetGo(other, true);
        first->Finish();
        for (const auto& one : others) {
            otherDone = AnswerIn(one->Finish()).json["success"] == true && otherDone;
        }
        machine.Wait();
        for (; next != steps.end(); ++next) {
            Finish(*next);
        }
        // A held call is traced as it starts, but does its work once it is let go.
        Entries trace = machine.Trace();
        trace = Deferred(trace, atRelease, {point.call});
        trace = Deferred(trace, atLetGo, HeldCalls(other));
        EXPECT_THAT(ServicesStartedWhileAnotherHadThemStopped(trace), IsEmpty());
        // Once the held job has looked at what the other replaces, it must not act on what took its place;
        // and where the other's requests all took effect while it waited, having changed nothing yet, it must
        // find that they did.
        std::set<size_t> excluded;
        if (&held == &row_.first && row_.keepsWhatItSaw) {
            if (afterLook_.contains(point)) {
                excluded.insert(secondFirst_);
            }
            if (otherDone && heldChangedNothing) {
                excluded.insert(firstFirst_);
                excluded.insert(firstAlone_.value_or(firstFirst_));
            }
        }
        ExpectNothingLeft(Back(), excluded);
        return true;
    }

    void ExpectNothingLeft(const End& end, const std::set<size_t>& excluded = {})
    {
        std::vector<End> admissible;
        for (size_t index = 0; index < ends.size(); ++index) {
            if (!excluded.contains(index)) {
                admissible.push_back(ends[index]);
            }
        }
        if (std::find(admissible.begin(), admissible.end(), end) == admissible.end()) {
            std::string differences;
            for (const auto& one : admissible) {
                differences +=
                    "\nfrom one of the ends of the two one after the other:" + Differences(end, one);
            }
            ADD_FAILURE() << "the machine ends as no two jobs one after the other leave it" << differences;
        }
        for (const auto& space : end.state["spaces"]) {
            EXPECT_TRUE(space["fs"]["mounted"] != false || unmounted_.contains(space["path"].asString()))
                << "a volume stays unmounted: " << Text(space).substr(0, 300);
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
        const bool second = &held == &row_.second;
        for (const auto& point : points) {
            SCOPED_TRACE(std::string(which) + " held at " + point.call + " after " +
                         std::to_string(point.before) + (point.worker ? " in a worker" : " in its request"));
            auto failing = row_.failing.find({second, point.call});
            if (failing == row_.failing.end()) {
                failing = row_.failing.find({second, ""});
            }
            if (failing == row_.failing.end()) {
                reached += Interleave(held, other, point) ? 1 : 0;
                if (Test::HasFatalFailure()) {
                    return;
                }
                continue;
            }
            // A known fault: its failures are counted, not reported.
            TestPartResultArray results;
            {
                const ScopedFakeTestPartResultReporter reporter(
                    ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
                try {
                    reached += Interleave(held, other, point) ? 1 : 0;
                } catch (const std::exception& failure) {
                    ADD_FAILURE() << failure.what();
                }
            }
            if (results.size() > 0) {
                failed_.insert(failing->first);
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
    /// Where the end of the second job and then the first is among the ends.
    size_t secondFirst_ = 0;
    /// The state before the jobs.
    Json::Value before_;
    std::map<std::string, std::string> filesBefore_;
    size_t firstFirst_ = 0;
    std::optional<size_t> firstAlone_;
    /// The first job's points that come after it looked at what it shares with the other.
    std::set<Point> afterLook_;
    /// The volumes that were unmounted before the jobs.
    std::set<std::string> unmounted_;
    /// The entries of the known faults that failed.
    std::set<std::pair<bool, std::string>> failed_;
};
} // namespace

Texts SweepTwoJobs(const Interleaving& row)
{
    TwoJobs jobs(row);
    jobs.Run();
    return jobs.leftOutPoints;
}

} // namespace whole
