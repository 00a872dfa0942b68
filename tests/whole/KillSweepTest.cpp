// Every job that goes on in a worker, killed at each of the worker's calls, or stopped there, and then taken
// back by the road that its API offers: the machine ends as it was before the job or as a finished run leaves
// it, whole, and each request of the road back answers what the docs say for the state that it meets. The
// programs of bin/ that change the machine by themselves are killed so too, at each call of their own
// processes and of those that they fork.
#include "support/Test.h"
#include "whole/Requests.h"
#include "whole/WarmHost.h"

#include "kova/space.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sys/file.h>
#include <unistd.h>

using namespace whole;
namespace fs = std::filesystem;

namespace {

/// The value as text, with what is given by chance folded: a new space or LUN has a uuid of chance, which may
/// also stand as a key, and so have the name of a target that a LUN's creation makes and the id of its task.
std::string OfChance(const Json::Value& value, const std::string& knownUuids)
{
    static const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    static const std::regex kChance("(target[-_][0-9]+[._])[0-9a-f]{8}");
    const std::string text = std::regex_replace(Text(value), kChance, "$1CHANCE");
    std::string normal;
    auto from = text.cbegin();
    for (std::sregex_iterator match(text.begin(), text.end(), kUuid), end; match != end; ++match) {
        normal.append(from, (*match)[0].first);
        normal += knownUuids.find(match->str()) != std::string::npos ? match->str() : "NEW-UUID";
        from = (*match)[0].second;
    }
    normal.append(from, text.cend());
    return normal;
}

/// The state and the files, as a run of the job can be held against another run.
Json::Value Whole(Machine& machine, const std::string& knownUuids)
{
    Json::Value state = machine.State();
    // The holders of locks and progress records and the keeper of a drive or of the statistics are processes,
    // which count only while they live, and the road back ends with none.
    state.removeMember("lock_users");
    state.removeMember("jobs");
    state["cache_system"].removeMember("statistics_pid");
    if (state["cache_system"].empty()) {
        state.removeMember("cache_system");
    }
    // A snapshot is stamped with the second in which it was taken.
    for (auto& lun : state["iscsi"]["luns"]) {
        for (auto& snapshot : lun["snapshots"]) {
            snapshot["time"] = "TIME";
        }
    }
    // A space that a volume's deletion leaves unused gets a new uuid, so that what is deployed on it next is
    // told from the volume that went: an unused space's uuid says nothing of the road back.
    for (auto& space : state["spaces"]) {
        if (space.get("kind", SPACE_REF_UNUSED) == SPACE_REF_UNUSED) {
            space["uuid"] = "UNUSED";
        }
    }
    for (auto& disk : state["disks"]) {
        disk["drive"].removeMember("kept_by");
        if (disk["drive"].empty()) {
            disk.removeMember("drive");
        }
    }
    FoldTimes(state);
    Json::Value files(Json::objectValue);
    for (const auto& [path, contents] : Files(machine)) {
        files[path] = contents;
    }
    return Object{{"state", J(OfChance(state, knownUuids))}, {"files", files}};
}

/// Where two values differ, by their paths; a few at most.
void Differences(const Json::Value& a, const Json::Value& b, const std::string& path, Texts& found)
{
    constexpr size_t kEnough = 8;
    if (found.size() >= kEnough || a == b) {
        return;
    }
    if (a.isObject() && b.isObject()) {
        std::set<std::string> keys;
        for (const auto* value : {&a, &b}) {
            for (const auto& key : value->getMemberNames()) {
                keys.insert(key);
            }
        }
        for (const auto& key : keys) {
            Differences(a.get(key, Json::Value()), b.get(key, Json::Value()), path + "/" + key, found);
        }
    } else if (a.isArray() && b.isArray() && a.size() == b.size()) {
        for (Json::ArrayIndex i = 0; i < a.size(); ++i) {
            Differences(a[i], b[i], path + "/" + std::to_string(i), found);
        }
    } else {
        found.push_back(path + ": " + Text(a).substr(0, 200) + " against " + Text(b).substr(0, 200));
    }
}

std::string Differences(const Json::Value& a, const Json::Value& b)
{
    Texts found;
    Differences(a, b, "", found);
    std::string text;
    for (const auto& line : found) {
        text += "\n  " + line;
    }
    return text;
}

/// What a request answers: 0 for success, else its error code.
int CodeOf(const Answer& answer)
{
    return answer.json["success"] == true ? 0 : answer.json["error"]["code"].asInt();
}

/// The disks that a request names, by id.
std::set<std::string> DisksOf(const Json::Value& params)
{
    std::set<std::string> disks;
    for (const auto& disk : params["disk_id"]) {
        disks.insert(disk.asString());
    }
    if (params["device"].isString()) {
        disks.insert(fs::path(params["device"].asString()).filename().string());
    }
    return disks;
}

bool IsMember(const Json::Value& state, const std::string& disk)
{
    for (const auto& spare : state["spares"]["disks"]) {
        if (spare == disk || spare == "/dev/" + disk) {
            return true;
        }
    }
    for (const auto& space : state["spaces"]) {
        for (const auto& member : space["members"]) {
            if (member["disk"] == disk) {
                return true;
            }
        }
    }
    return false;
}

/// A call of a worker: its name, and how many such calls that process had made before.
using Point = std::pair<std::string, unsigned>;

/// The process whose calls are the job's: the request's own process is not, but a program's is.
/// Whether a process that the machine forked in the background still lives: each holds its lock shared.
bool BackgroundLives(Machine& machine)
{
    const int file = open((machine.Root() + "/run/kova/background.lock").c_str(), O_RDONLY);
    if (file < 0) {
        return false;
    }
    const bool held = flock(file, LOCK_EX | LOCK_NB) != 0;
    close(file);
    return held;
}

bool IsWorker(const Request& request, const Json::Value& line, const Json::Value& first)
{
    return request.row.isMember("program") || line["pid"] != first["pid"];
}

class KillSweep : public MachineTest, public WithParamInterface<Request> {
protected:
    /// Runs the job once to the end, to learn its workers' calls and what it leaves.
    void SetUp() override
    {
        Prepare(machine, GetParam());
        token = machine.ReadFile("/etc/kova/token").substr(0, 64);
        snapshot.emplace(machine);
        before = machine.State();
        knownUuids = Text(before);
        wholeBefore = Whole(machine, knownUuids);
        RunRow(machine.Variables());
        Wait();
        const Entries trace = machine.Trace();
        ASSERT_FALSE(trace.empty());
        std::map<std::pair<int, std::string>, unsigned> counts;
        std::set<Point> seen;
        for (const auto& line : trace) {
            if (IsWorker(GetParam(), line, trace.front())) {
                const std::string call = line["call"].asString();
                if (seen.insert({call, counts[{line["pid"].asInt(), call}]++}).second) {
                    points.emplace_back(call, counts[{line["pid"].asInt(), call}] - 1);
                }
            }
        }
        ASSERT_FALSE(points.empty()) << "the request leaves no worker";
        EXPECT_THAT(ChangesOfClaimedDisks(trace), IsEmpty());
        finished = machine.State();
        wholeFinished = Whole(machine, knownUuids);
    }

    void TearDown() override { host.EndProcess(); }

    Answer Send(const std::string& api, const std::string& method, const Json::Value& params)
    {
        return AnswerIn(host.Run({"call", api, method, Text(params)}, machine.Variables()));
    }

    /// The code of the request's answer (0: success), or the program's exit status.
    int RunRow(const EnvVars& variables) { return CodeOfRow(Launch(variables)); }

    int CodeOfRow(const Outcome& outcome) const
    {
        return GetParam().row.isMember("program") ? outcome.status : CodeOf(AnswerIn(outcome));
    }

    /// Makes the row's request, or runs its program, with these variables. It reads no JSON: the library's
    /// readers are not for two threads at once.
    Outcome Launch(const EnvVars& variables)
    {
        const Json::Value& row = GetParam().row;
        if (!row.isMember("program")) {
            return host.Run({"call", GetParam().Api(), GetParam().Method(), Text(valid)}, variables);
        }
        Texts arguments;
        for (const auto& argument : row["args"]) {
            arguments.push_back(argument.asString());
        }
        EnvVars all = variables;
        std::string body;
        if (row.isMember("action")) {
            body = Text(valid);
            all.merge(EnvVars{{"REQUEST_METHOD", "POST"},
                              {"QUERY_STRING", "action=" + row["action"].asString()},
                              {"CONTENT_LENGTH", std::to_string(body.size())},
                              {"HTTP_AUTHORIZATION", "Bearer " + token}});
        }
        return Process(OurProgram(row["program"].asString(), arguments), all, body).Finish();
    }

    /// The host's process goes on to the next request, as one that keeps the module loaded does.
    void Wait()
    {
        const Outcome waited = host.Run({"wait"}, machine.Variables());
        EXPECT_EQ(waited.status, 0) << waited.err;
    }

    void Restore()
    {
        host.EndProcess();
        machine.ClearFaults();
        snapshot->Restore();
        machine.Forget();
    }

    /// Starts the job with a worker held at the point, and returns the held worker; 0 when none got there.
    int StartHeld(const Point& point, std::future<Outcome>& request)
    {
        const auto& [call, skip] = point;
        const bool program = GetParam().row.isMember("program");
        machine.Hold(call, skip, !program && Machine::kForkedOnly);
        const EnvVars variables = machine.Variables();
        request = std::async(std::launch::async, [this, variables] { return Launch(variables); });
        int held = 0;
        Await("a worker at " + call, [&] {
            std::map<int, unsigned> made;
            std::set<int> workers;
            const Entries trace = machine.Trace();
            for (const auto& line : trace) {
                const int pid = line["pid"].asInt();
                if (IsWorker(GetParam(), line, trace.front())) {
                    workers.insert(pid);
                    if (line["call"] == call && ++made[pid] == skip + 1) {
                        held = pid;
                        return true;
                    }
                }
            }
            // The job may take another road this time.
            const auto alive = [](int pid) {
                std::ifstream status("/proc/" + std::to_string(pid) + "/status");
                std::string text((std::istreambuf_iterator<char>(status)), {});
                return !text.empty() && text.find("State:\tZ") == std::string::npos;
            };
            // A worker that was forked but has written nothing yet holds the background lock already.
            return request.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                   !workers.empty() && std::none_of(workers.begin(), workers.end(), alive) &&
                   !BackgroundLives(machine);
        });
        return held;
    }

    void ExpectNothingActioning(const std::string& when)
    {
        const Json::Value overview = machine.Overview();
        for (const char* list : {"volumes", "storagePools", "iscsiLuns", "ssdCaches"}) {
            for (const auto& entry : overview[list]) {
                EXPECT_FALSE(entry["is_actioning"].asBool()) << when << ": " << Text(entry).substr(0, 300);
            }
        }
    }

    /// What the kill left of the things that the job makes, changes or takes away: all as they were, all as a
    /// finished run leaves them, or something in between. Making a volume's file system is the point of no
    /// return of its creation.
    const char* Left()
    {
        const auto had = Belongings(before);
        const auto made = Belongings(finished);
        const auto now = Belongings(machine.State());
        std::set<std::string> names;
        for (const auto* all : {&had, &made}) {
            for (const auto& entry : *all) {
                names.insert(entry.first);
            }
        }
        const auto in = [](const auto& all, const std::string& name) {
            const auto found = all.find(name);
            return found != all.end() ? found->second : Json::Value();
        };
        bool untouched = true;
        bool kept = true;
        for (const auto& name : names) {
            const Json::Value was = in(had, name);
            const Json::Value becomes = in(made, name);
            const Json::Value is = in(now, name);
            if (was == becomes) {
                continue;
            }
            untouched = untouched && is == was;
            // A new thing is the user's once it is in service, and a volume once it has its file system.
            const bool getsItsFs = becomes.isMember("fs") && !was.isMember("fs");
            const bool isNew = was.isNull() && !becomes.isNull();
            kept = kept && (getsItsFs || isNew ? !is.isNull() && is["ready"] != false &&
                                                     is.isMember("fs") == becomes.isMember("fs")
                                               : is == becomes);
        }
        return untouched ? "untouched" : kept ? "kept" : "half";
    }

    /// Where one of the things that the job makes, changes or takes away stands now: as it was before the
    /// job, as a finished run leaves it, or neither.
    const char* Standing(const std::string& thing)
    {
        const auto of = [&](const Json::Value& state) {
            const auto all = Belongings(state);
            const auto found = all.find(thing);
            if (found == all.end()) {
                return std::string();
            }
            Json::Value value = found->second;
            FoldTimes(value);
            return OfChance(value, knownUuids);
        };
        const std::string now = of(machine.State());
        return now == of(before) ? "untouched" : now == of(finished) ? "kept" : "half";
    }

    /// Whether each thing that the step's "if" names stands as it says.
    bool Meets(const Json::Value& step)
    {
        const Json::Value& conditions = step.isObject() ? step["if"] : Json::Value();
        for (const auto& thing : conditions.getMemberNames()) {
            if (conditions[thing] != Standing(thing)) {
                return false;
            }
        }
        return true;
    }

    /// A step's answer as the row gives it: a code (0: success), or one for each of the states that a kill
    /// can leave; success where it gives none.
    static int Expected(const Json::Value& step, const char* left)
    {
        const Json::Value& answer = step.isObject() ? step["answer"] : Json::Value();
        return answer.isObject() ? answer[left].asInt() : answer.asInt();
    }

    /// After the road back: the machine is as it was before the job, or as a finished run leaves it, every
    /// key of it; and as a finished run leaves it when the kill kept what the job made and the job's own
    /// cancel was the last request of the road back (the system's start after it mends only what the job left
    /// of its work on the system).
    void ExpectTakenBack(bool kept, const Json::Value& last)
    {
        ExpectNothingActioning("after the road back");
        const Json::Value now = Whole(machine, knownUuids);
        const Json::Value& cancel = GetParam().row["cancel"];
        if (kept && last["api"] == cancel["api"] && last["method"] == cancel["method"]) {
            EXPECT_TRUE(now == wholeFinished)
                << "the cancel took what the job had made:" << Differences(now, wholeFinished);
        } else if (now != wholeBefore && now != wholeFinished) {
            ADD_FAILURE() << "a mix of before and after; against before:" << Differences(now, wholeBefore)
                          << "\nagainst a finished run:" << Differences(now, wholeFinished);
        }
        ExpectFreeDisksToHoldAVolume(machine.State());
    }

    /// The disks that the request names and that nothing holds now.
    void ExpectFreeDisksToHoldAVolume(const Json::Value& state)
    {
        Json::Value free(Json::arrayValue);
        for (const auto& disk : DisksOf(valid)) {
            if (!IsMember(state, disk) && !IsMember(before, disk)) {
                free.append(disk);
            }
        }
        if (free.empty()) {
            return;
        }
        machine.Forget();
        const Answer created =
            Send(kVolume, "create",
                 Object{{"disk_id", free}, {"device_type", free.size() == 1 ? "basic" : "raid_0"}});
        EXPECT_THAT(created, Succeeded()) << "on " << Text(free);
        Wait();
        EXPECT_THAT(machine.Actions("Create"), Contains(Ended(true))) << "on " << Text(free) << machine.Log();
    }

    /// Kills the worker at the point, or stops the job there, then takes the road back and checks.
    void Cut(const Point& point, bool stop)
    {
        Restore();
        std::future<Outcome> request;
        const int held = StartHeld(point, request);
        if (held == 0) {
            request.get();
            Wait();
            EXPECT_THAT(ChangesOfClaimedDisks(machine.Trace()), IsEmpty());
            return; // another road, which another point covers
        }
        machine.ClearFaults();
        if (stop) {
            // What the held job has done so far tells what the stop answers.
            const char* left = Left();
            const Json::Value& step = GetParam().row["stop"];
            const Answer stopped = machine.Call(step["api"].asString(), step["method"].asString(),
                                                Object(step.get("params", Json::objectValue)));
            EXPECT_EQ(CodeOf(stopped), Expected(step, left)) << PrintToString(stopped);
        } else {
            machine.Kill(held);
        }
        machine.Release(point.first);
        request.get();
        Wait();
        // The machine promises that a killed process leaves no lock and no progress record.
        ExpectNothingActioning("after the worker's end");
        const char* left = Left();
        Json::Value last;
        for (const auto& back : GetParam().row["back"]) {
            if (back == "boot") {
                machine.Run("kova-autovolume", {"bootup"});
                continue;
            }
            // Work that the kill left finished needs nothing more, and a second run would be one more.
            if ((back.isObject() && back["answer"].isObject() && back["answer"][left] == "none") ||
                !Meets(back)) {
                continue;
            }
            if (back.isObject()) {
                last = back;
            }
            if (back == "again" || back["again"] == true) {
                EXPECT_EQ(RunRow(machine.Variables()), Expected(back, left))
                    << "again, after a kill that left the job's work " << left << machine.Log();
                Wait();
                continue;
            }
            const Answer answer = Send(back["api"].asString(), back["method"].asString(),
                                       back.get("params", Json::objectValue));
            EXPECT_EQ(CodeOf(answer), Expected(back, left))
                << back["method"] << " after a kill that left the job's work " << left << ": "
                << PrintToString(answer);
            Wait();
        }
        ExpectTakenBack(left == std::string("kept"), last);
        EXPECT_THAT(ChangesOfClaimedDisks(machine.Trace()), IsEmpty());
    }

    WarmHost host;
    const Json::Value valid = GetParam().row.get("params", Json::objectValue);
    /// What lets the iSCSI CGI in.
    std::string token;
    std::optional<Snapshot> snapshot;
    Json::Value before;
    Json::Value finished;
    std::string knownUuids;
    Json::Value wholeBefore;
    Json::Value wholeFinished;
    std::vector<Point> points;
};

TEST_P(KillSweep, KilledOrStoppedAtEachCallThenTakenBack)
{
    for (const auto& point : points) {
        for (const bool stop : {false, true}) {
            if (stop && !GetParam().row.isMember("stop")) {
                continue;
            }
            SCOPED_TRACE((stop ? "stopped at " : "killed at ") + point.first + " after " +
                         std::to_string(point.second));
            Cut(point, stop);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

std::vector<Request> Jobs()
{
    std::vector<Request> rows;
    std::copy_if(AllRequests().begin(), AllRequests().end(), std::back_inserter(rows),
                 [](const Request& request) { return request.row.isMember("back"); });
    const std::vector<Request>& programs = AllPrograms();
    rows.insert(rows.end(), programs.begin(), programs.end());
    return rows;
}

std::string JobName(const TestParamInfo<Request>& info)
{
    return whole::JobName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Every, KillSweep, ValuesIn(Jobs()), JobName);

} // namespace
