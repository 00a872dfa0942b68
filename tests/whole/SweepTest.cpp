// Every method, with each of its parameters spoiled in turn, and with each of its calls failing in turn; and
// its requests made one after another in one process of a host that keeps the module loaded, which must
// answer as fresh processes do and keep nothing of one request for the next.
#include "support/Test.h"
#include "whole/Requests.h"
#include "whole/WarmHost.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace whole;
namespace fs = std::filesystem;

namespace {

/// What a value may be replaced with.
std::vector<Json::Value> HostileValues(const Json::Value& valid)
{
    const std::string text = valid.isString() ? valid.asString() : "";
    std::vector<Json::Value> values{Json::nullValue,          true,  1.5,      -1,
                                    Json::UInt64{UINT64_MAX}, Ids(), Object(), "%n%s;reboot"};
    if (valid.isNumeric()) {
        values.insert(values.end(), {INT_MAX, INT_MIN});
    }
    if (valid.isString()) {
        values.insert(values.end(), {text + "/../..", text + std::string("\0x", 2),
                                     text + std::string(70000, '9'), "18446744073709551615", "-1"});
    }
    return values;
}

/// Copies of an object or array with one part, at any depth, missing or replaced.
std::vector<Json::Value> Spoiled(const Json::Value& valid)
{
    std::vector<Json::Value> copies;
    const auto replace = [&](const auto& key) {
        for (const auto& values : {HostileValues(valid[key]), Spoiled(valid[key])}) {
            for (const auto& value : values) {
                copies.emplace_back(valid)[key] = value;
            }
        }
    };
    for (const auto& key : valid.isObject() ? valid.getMemberNames() : Texts()) {
        copies.emplace_back(valid).removeMember(key);
        replace(key);
    }
    if (valid.isArray() && !valid.empty()) {
        replace(0);
    }
    return copies;
}

/// How often the heap is measured after the requests, and how much it may grow meanwhile.
constexpr int kRounds = 5;
constexpr size_t kHeapLeeway = 1024;

bool CannotFail(const std::string& call)
{
    const std::set<std::string> calls{"syslog", "sleep", "_exit", "getpid", "geteuid", "getegid"};
    return calls.contains(call) || call.ends_with("Free") || call.starts_with("ActionLog::") ||
           call.starts_with("QLIBCErr") || call.starts_with("KOVASchedCTaskSet");
}

/// The row's request, then the road back from what its job left, or else the same request again.
std::vector<Json::Value> OneAfterAnother(const Json::Value& row)
{
    std::vector<Json::Value> steps{row};
    if (!row.isMember("back")) {
        steps.push_back(row);
    }
    for (const auto& back : row["back"]) {
        steps.push_back(back == "again" ? row : back);
    }
    return steps;
}

/// A text without what differs from run to run: times, random ids and the numbers of processes.
std::string Comparable(const std::string& text)
{
    static const std::regex kChance(
        // Times as texts, in names of files and in milliseconds, uuids, then values of keys that hold a time
        // in seconds or a process, and the random part of names that the system makes up.
        R"re(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d|\d{4}(?:-\d\d){5}|\b\d{13}\b|[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})re"
        R"re(|("(?:kept_by|pid|time|updated|db_last_update_time)":)\d+|(target-\d+\.|storage-)[0-9a-f]+)re");
    return std::regex_replace(text, kChance, "$1$2#");
}

/// What a client sees of requests made one after another.
struct Seen {
    Texts answers;
    /// The calls that each request made in its own process, and whether as root.
    std::vector<Texts> calls;
    /// The state after each request and its work, by key.
    std::vector<std::map<std::string, std::string>> states;
    std::map<std::string, std::string> files;
};

/// What a process keeps from one request to the next: the files that it holds open, and its locks.
struct Holdings {
    std::multiset<std::string> files;
    std::multiset<std::string> locks;
};

Holdings HoldingsOf(pid_t process)
{
    Holdings holdings;
    const std::string pid = std::to_string(process);
    for (const auto& entry : fs::directory_iterator("/proc/" + pid + "/fd")) {
        std::error_code closed;
        std::string file = fs::read_symlink(entry.path(), closed).string();
        // The platform keeps the state file open that it read last, which may have been replaced since.
        if (const auto deleted = file.rfind(" (deleted)"); deleted != std::string::npos) {
            file.resize(deleted);
        }
        holdings.files.insert(file);
    }
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        Texts words{std::istream_iterator<std::string>(fields), {}};
        std::erase(words, "->");
        // The leading number is the line's place in a table of the whole machine, which other work changes.
        if (words.size() > 4 && words[4] == pid) {
            std::string lock;
            for (size_t word = 1; word < words.size(); ++word) {
                lock += words[word] + ' ';
            }
            holdings.locks.insert(lock);
        }
    }
    return holdings;
}

class Sweep : public MachineTest, public WithParamInterface<Request> {
protected:
    /// Makes the valid request once, to learn its calls and what it leaves alone.
    void SetUp() override
    {
        Prepare(machine, GetParam());
        snapshot.emplace(machine);
        untouched = Belongings(machine.State());
        const Answer answer = Send(valid);
        ASSERT_EQ(answer.json["error"]["code"], GetParam().row["expect"])
            << PrintToString(answer) << machine.Log();
        validTrace = trace;
        const bool forks = std::any_of(trace.begin(), trace.end(), [&](const Json::Value& line) {
            return line["pid"] != trace[0]["pid"];
        });
        EXPECT_TRUE(!forks || GetParam().row.isMember("back"))
            << "a job that goes on in a worker needs its road back";
        auto after = Belongings(machine.State());
        std::erase_if(untouched, [&](const auto& entry) { return after[entry.first] != entry.second; });
        ASSERT_THAT(untouched,
                    IsSupersetOf({Key("space /dev/md91"), Key("LUN bystander"), Key("cache /dev/md92")}));
    }

    void TearDown() override { host.EndProcess(); }

    /// Sends the request to the prepared machine, and expects that the handler and its children end by
    /// themselves.
    Answer Send(const Json::Value& params)
    {
        if (GetParam().row["changes"].asBool() || snapshot->HasMoved()) {
            snapshot->Restore();
        }
        machine.Forget();
        const Answer answer = AnswerIn(
            host.Run({"call", GetParam().Api(), GetParam().Method(), Text(params)}, machine.Variables()));
        const bool isDownload = answer.outcome.status == 0 && answer.outcome.out.starts_with("Content-");
        EXPECT_TRUE(isDownload ||
                    Matches(AnyOf(Succeeded(), Refused(answer.json["error"]["code"].asInt())))(answer))
            << PrintToString(answer);
        // Most requests are refused before they do anything, and the next one can have their process.
        if (snapshot->HasMoved()) {
            const Outcome waited = host.Run({"wait"}, machine.Variables()); // which also loads the state
            EXPECT_EQ(waited.status, 0) << waited.err;
            host.EndProcess();
        }
        trace = machine.Trace();
        EXPECT_THAT(ChangesOfClaimedDisks(trace), IsEmpty());
        return answer;
    }

    /// `failed` is the call that was made to fail, which excuses what only that call could have done.
    void ExpectAllInOrder(const std::string& failed = "")
    {
        const Json::Value state = machine.State();
        // No call closes the record of a LUN's removal: it ends with its process.
        const bool removedLuns = !machine.Trace("iSCSIUtil::RemoveLunWriteProgress").empty();
        EXPECT_TRUE(state["jobs"].empty() || failed == "StorageUtil::ProgressEnd" || removedLuns)
            << Text(state["jobs"]);
        EXPECT_TRUE(state["lock_users"].empty() || failed == "KOVASpaceUnLock");
        auto belongings = Belongings(state);
        for (const auto& [name, before] : untouched) {
            // A hostile value may by chance be a valid one, but never one that names a bystander.
            if (!failed.empty() || name.find("md9") != std::string::npos || name == "LUN bystander") {
                EXPECT_EQ(belongings[name], before) << name;
            }
        }
        std::map<int, Json::Value> lastCalls;
        for (const auto& call : trace) {
            lastCalls[call["pid"].asInt()] = call;
        }
        for (const auto& [pid, last] : lastCalls) {
            const bool dropsRoot = last["call"] == "setresuid" && last["args"][1] != 0;
            EXPECT_TRUE(last["euid"] != 0 || dropsRoot || failed.starts_with("setres")) << Text(last);
        }
    }

    /// Whether the last job that ended, ended well.
    bool EndedWell()
    {
        std::istringstream lines(machine.ReadFile("/var/log/kova/action.log"));
        Json::Value last;
        for (std::string line; std::getline(lines, line);) {
            if (const Json::Value entry = J(line); entry["stage"] == 2) {
                last = entry;
            }
        }
        return last["result"] == true;
    }

    /// A cancel of a job that ended well keeps what it made.
    void ExpectTheCancelToKeepIt()
    {
        const Json::Value& cancel = GetParam().row["cancel"];
        if (cancel.isNull() || !EndedWell()) {
            return;
        }
        machine.ClearFaults();
        const auto made = Belongings(machine.State());
        host.Run({"call", cancel["api"].asString(), cancel["method"].asString(), Text(cancel["params"])},
                 machine.Variables());
        const Outcome waited = host.Run({"wait"}, machine.Variables());
        EXPECT_EQ(waited.status, 0) << waited.err;
        host.EndProcess();
        EXPECT_EQ(Belongings(machine.State()), made)
            << "the cancel took back what a job that ended well made";
    }

    /// Makes the row's requests one after another from the snapshot, each in a fresh process or all in the
    /// host's copy, and waits for the work of each. `afterEach` runs after every request.
    Seen OneAfterAnother(bool warm, const std::function<void(const Json::Value&)>& afterEach = {})
    {
        if (!warm) {
            host.EndProcess();
        }
        snapshot->Restore();
        machine.Forget();
        Seen seen;
        for (const auto& step : ::OneAfterAnother(GetParam().row)) {
            const size_t traced = machine.Trace().size();
            Outcome outcome;
            if (step == "boot") {
                outcome = machine.Run("kova-autovolume", {"bootup"});
            } else {
                const Texts call{"call", step["api"].asString(), step["method"].asString(),
                                 Text(step.get("params", Json::objectValue))};
                outcome = warm ? host.Run(call, machine.Variables()) : machine.Run("kova-webapi", call);
            }
            const Outcome waited =
                warm ? host.Run({"wait"}, machine.Variables()) : machine.Run("kova-webapi", {"wait"});
            EXPECT_EQ(waited.status, 0) << waited.err;
            seen.answers.push_back(std::to_string(outcome.status) + ' ' + Comparable(outcome.out));
            const Entries lines = machine.Trace();
            Texts& calls = seen.calls.emplace_back();
            for (size_t i = traced; i < lines.size(); ++i) {
                if (lines[i]["pid"] == lines[traced]["pid"]) {
                    calls.push_back(lines[i]["call"].asString() + (lines[i]["euid"] == 0 ? " as root" : ""));
                }
            }
            const Json::Value state = machine.State();
            auto& keys = seen.states.emplace_back();
            for (const auto& key : state.getMemberNames()) {
                keys[key] = Comparable(Text(state[key]));
            }
            if (afterEach) {
                afterEach(step);
            }
        }
        for (const auto& [path, text] : Files(machine)) {
            seen.files[path] = Comparable(text);
        }
        // A request and its job write to the logs at once, so only the lines count and not their order.
        for (const char* log :
             {"/var/log/messages", "/var/log/kova/action.log", "/var/log/kova/notifications.log"}) {
            std::istringstream text(Comparable(machine.ReadFile(log)));
            std::multiset<std::string> lines;
            for (std::string line; std::getline(text, line);) {
                lines.insert(line);
            }
            for (const auto& line : lines) {
                seen.files[log] += line + '\n';
            }
        }
        return seen;
    }

    WarmHost host;
    const Json::Value valid = GetParam().row.get("params", Json::objectValue);
    std::optional<Snapshot> snapshot;
    std::map<std::string, Json::Value> untouched;
    Entries validTrace;
    Entries trace;
};

TEST_P(Sweep, HostileParameters)
{
    for (const auto& params : Spoiled(valid)) {
        SCOPED_TRACE(Text(params).substr(0, 400));
        Send(params);
        ExpectAllInOrder();
    }
}

TEST_P(Sweep, OneFaultAtATime)
{
    // The gate counts calls per process, so one fault serves the same call of a request and of its job.
    std::map<std::pair<int, std::string>, int> counts;
    std::set<std::pair<std::string, int>> faults;
    for (const auto& line : validTrace) {
        const std::string call = line["call"].asString();
        if (!CannotFail(call)) {
            faults.emplace(call, counts[{line["pid"].asInt(), call}]++);
        }
    }
    for (const auto& [call, skip] : faults) {
        SCOPED_TRACE(call + " failing after " + std::to_string(skip));
        machine.ClearFaults();
        machine.Fault(call, {{"fail", true}, {"skip", skip}, {"times", 1}});
        Send(valid);
        ExpectAllInOrder(call);
        ExpectTheCancelToKeepIt();
    }
}

TEST_P(Sweep, OneProcessAnswersManyRequestsAsFreshOnesDo)
{
    const Seen fresh = OneAfterAnother(false);
    // The host's first request lets the platform open what it keeps open for every later one.
    host.Run({"call", kStorage, "load_info"}, machine.Variables());
    const pid_t copy = host.Copy();
    const Holdings held = HoldingsOf(copy);
    const auto expectNothingKept = [&](const Json::Value& step) {
        EXPECT_EQ(host.Copy(), copy) << "the host's copy ended after " << Text(step);
        const Holdings now = HoldingsOf(copy);
        EXPECT_EQ(now.files, held.files) << "open after " << Text(step);
        EXPECT_EQ(now.locks, held.locks) << "locked after " << Text(step);
    };
    const Seen warm = OneAfterAnother(true, expectNothingKept);
    for (size_t i = 0; i < fresh.answers.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        EXPECT_EQ(warm.answers[i], fresh.answers[i]);
        EXPECT_EQ(warm.calls[i], fresh.calls[i]);
        EXPECT_EQ(warm.states[i], fresh.states[i]);
    }
    EXPECT_EQ(warm.files, fresh.files);

    // Every request again and again: the heap may grow while the state's texts do, never by much.
    std::vector<size_t> heap;
    for (int round = 0; round < kRounds; ++round) {
        OneAfterAnother(true);
        heap.push_back(host.HeapInUse());
    }
    EXPECT_LE(heap.back(), heap.front() + kHeapLeeway) << "the heap grew round after round";
}

INSTANTIATE_TEST_SUITE_P(Every, Sweep, ValuesIn(AllRequests()), RowName);

} // namespace
