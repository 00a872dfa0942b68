// Every method, with each of its parameters spoiled in turn, and with each of its calls failing in turn.
#include "support/Test.h"
#include "whole/Requests.h"
#include "whole/WarmHost.h"

#include <climits>

using namespace whole;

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

bool CannotFail(const std::string& call)
{
    const std::set<std::string> calls{"syslog", "sleep", "_exit", "getpid", "geteuid", "getegid"};
    return calls.contains(call) || call.ends_with("Free") || call.starts_with("ActionLog::") ||
           call.starts_with("QLIBCErr") || call.starts_with("KOVASchedCTaskSet");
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

INSTANTIATE_TEST_SUITE_P(Every, Sweep, ValuesIn(AllRequests()), RowName);

} // namespace
