/*
 * Gives a test a machine in a temporary folder and drives it by starting programs as separate
 * processes. Root makes the machine on first use. Run hands a program the root, time scale, trace
 * file and faults through environment variables, while RunQuietly passes the root alone, which
 * keeps waiting and looking out of the trace. Results come back through the programs' output, the
 * JSON lines of the trace and logs, and the state file, which are read anew at each call. Hold and
 * Release steer a running process through a file that both sides know by its path.
 */
#include "support/Machine.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <thread>

namespace support {
namespace {

// A file that is missing or empty gives an empty text, so a log that nothing has written to yet
// reads as no entries.
std::string Contents(const std::string& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

/// The lines that hold `needle`, but for a last one that is still being written.
Entries JsonLines(const std::string& text, const std::string& needle = "")
{
    Entries entries;
    // Without a newline rfind gives npos, and npos + 1 wraps to 0, so a text that is one
    // unfinished line yields no entries. With one full line and half of a second, the first alone
    // is parsed.
    std::istringstream lines(text.substr(0, text.rfind('\n') + 1));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(needle) != std::string::npos) {
            entries.push_back(J(line));
        }
    }
    return entries;
}

} // namespace

Texts ChangesOfClaimedDisks(const Entries& trace)
{
    Texts changes;
    for (const auto& line : trace) {
        if (line["call"] == "ClaimedDiskChanged") {
            changes.push_back(Text(line));
        }
    }
    return changes;
}

Answer AnswerIn(const Outcome& outcome)
{
    // Output that does not begin with a brace is never parsed, so a program that ended with plain
    // text still gives an answer, with its status and null JSON.
    return {outcome, outcome.out.starts_with('{') ? J(outcome.out) : Json::Value()};
}

// GoogleTest finds this by argument-dependent lookup when it prints an answer in a failed
// expectation. Standard output is cut at 2000 characters; the error output is shown whole.
void PrintTo(const Answer& answer, std::ostream* out)
{
    *out << "exit " << answer.outcome.status << ": " << answer.outcome.out.substr(0, 2000)
         << answer.outcome.err;
}

void Await(const std::string& what, const std::function<bool()>& happened)
{
    using namespace std::chrono;
    // The condition is tested before the clock, so what has already happened returns at once. The
    // limit is 60 seconds on the steady clock, which a change of the system time does not move.
    for (const auto deadline = steady_clock::now() + seconds(60); !happened();) {
        if (steady_clock::now() > deadline) {
            throw std::runtime_error("gave up waiting for " + what);
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
}

Machine::Machine()
    : scratch_(std::filesystem::temp_directory_path() / "kova-test-XXXXXX"),
      description_(J(Contents(KOVA_SOURCE_DIR "/machines/default.json")))
{
    // mkdtemp replaces the six X in place, so from here on scratch_ holds the folder's real name.
    if (mkdtemp(scratch_.data()) == nullptr) {
        throw std::runtime_error("cannot make " + scratch_);
    }
}

Machine::~Machine()
{
    // Held processes must go on first, or the wait below could not end. The loop runs over a copy
    // because Release erases from held_.
    for (const auto& call : std::set(held_)) {
        Release(call);
    }
    // A machine that was never used has no root, and RunQuietly would make one just to wait on it.
    if (!root_.empty()) {
        RunQuietly({"wait"});
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
}

void Machine::Describe(const Object& keys)
{
    // Root writes the description out once, when it makes the machine, so a later change would go
    // unnoticed; it throws instead.
    if (!root_.empty()) {
        throw std::logic_error("the machine is already made");
    }
    description_ = description_.With(keys);
}

const std::string& Machine::Root()
{
    if (root_.empty()) {
        // Set before init runs, because RunQuietly asks for Root() itself and would otherwise
        // recurse without end.
        root_ = scratch_ + "/root";
        std::ofstream(scratch_ + "/description.json") << Text(description_);
        if (const Outcome made = RunQuietly({"init", scratch_ + "/description.json"}); made.status != 0) {
            throw std::runtime_error(made.err);
        }
    }
    return root_;
}

// Put together for each program anew. A process keeps the environment it was started with, so a
// later Fault, ClearFaults or SetTimeScale reaches the programs started after it and not those
// already running.
EnvVars Machine::Variables()
{
    return {{"KOVA_ROOT", Root()},
            {"KOVA_TIME_SCALE", std::to_string(timeScale_)},
            {"KOVA_TRACE", scratch_ + "/trace"},
            {"KOVA_FAULTS", Text(faults_)}};
}

Outcome Machine::Run(const std::string& program, const Texts& arguments, const std::string& input,
                     const EnvVars& variables)
{
    EnvVars all = variables;
    // merge keeps the keys that are already there, so a variable given by the caller wins over the
    // machine's own, even KOVA_ROOT.
    all.merge(Variables());
    return Process(OurProgram(program, arguments), all, input).Finish();
}

Outcome Machine::RunQuietly(const Texts& arguments)
{
    return Process(OurProgram("kova-webapi", arguments), {{"KOVA_ROOT", Root()}}).Finish();
}

Answer Machine::Call(const std::string& api, const std::string& method, const Object& params)
{
    // The parameters go through standard input and not the command line.
    return AnswerIn(Run("kova-webapi", {"call", api, method, "-"}, Text(params)));
}

Json::Value Machine::Do(const std::string& api, const std::string& method, const Object& params)
{
    const Answer answer = Call(api, method, params);
    // EXPECT_EQ records a failure without leaving the method, so a refused call is still waited
    // for and its data returned, null if it has none.
    EXPECT_EQ(answer.outcome.status, 0)
        << api << ' ' << method << ' ' << testing::PrintToString(answer) << Log();
    Wait();
    return answer.Data();
}

void Machine::Wait()
{
    const Outcome waited = RunQuietly({"wait"});
    EXPECT_EQ(waited.status, 0) << waited.err;
}

void Machine::Fail(const std::string& call, int error)
{
    // An error of 0 leaves the key out, so the fault then says that the call fails but not with
    // which error.
    Fault(call, error != 0 ? Object{{"fail", true}, {"error", error}} : Object{{"fail", true}});
}

void Machine::Fault(const std::string& call, const Object& fault)
{
    // Replaces the whole entry of that call, a hold included. To combine the two, call Hold last,
    // since it adds its keys to the entry that is there.
    faults_[call] = fault;
}

void Machine::ClearFaults()
{
    faults_ = Object();
}

void Machine::Hold(const std::string& call, unsigned skip, bool forkedOnly)
{
    // The file may be left from an earlier Release of the same call, and would then count as the
    // release of this hold.
    std::filesystem::remove(ReleaseFile(call));
    faults_[call]["hold"] = ReleaseFile(call);
    if (skip > 0) {
        faults_[call]["skip"] = skip;
    }
    if (forkedOnly) {
        faults_[call]["forked"] = true;
    }
    held_.insert(call);
}

void Machine::Release(const std::string& call)
{
    // Creating the empty file is the release. The hold stays among the faults until they are
    // replaced or cleared, but its file now exists.
    std::ofstream{ReleaseFile(call)};
    held_.erase(call);
}

int Machine::Reached(const std::string& call, size_t times)
{
    Await(call, [&] { return Trace(call).size() >= times; });
    // `times` counts from 1: the line of the third call is at index 2. Lines from before the last
    // Forget no longer count.
    return Trace(call)[times - 1]["pid"].asInt();
}

void Machine::Kill(int pid)
{
    // To kill, 0 means the test's own process group and -1 every process it may signal, so a pid
    // that was read wrongly must not get through.
    ASSERT_GT(pid, 1);
    kill(pid, SIGKILL);
    // The process need not be a child of the test, so waitpid may not be possible and /proc is
    // watched instead.
    Await("the end of a process", [&] { return HasEnded(pid); });
}

bool Machine::HasEnded(int pid)
{
    // An empty text means that the process has left /proc. A process whose main thread has exited
    // shows state Z while its other threads still run, so a zombie counts as ended only once a
    // single thread is left.
    const std::string status = Contents("/proc/" + std::to_string(pid) + "/status");
    return status.empty() || (status.find("State:\tZ") != std::string::npos &&
                              status.find("Threads:\t1\n") != std::string::npos);
}

Json::Value Machine::Overview()
{
    const Outcome outcome = RunQuietly({"call", "KOVA.Storage.CGI.Storage", "load_info"});
    if (outcome.status != 0) {
        throw std::runtime_error("no overview: " + outcome.out + outcome.err);
    }
    return J(outcome.out)["data"];
}

Entries Machine::Actions(const std::string& action)
{
    // The closing quote belongs to the needle, so "Create" does not also find actions that merely
    // begin with it. The match is on raw text and needs JSON written without a space after the
    // colon.
    return JsonLines(ReadFile("/var/log/kova/action.log"), R"("action":")" + action + '"');
}

Entries Machine::Notifications()
{
    return JsonLines(ReadFile("/var/log/kova/notifications.log"));
}

Entries Machine::Trace(const std::string& call)
{
    return JsonLines(Contents(scratch_ + "/trace"), call.empty() ? "" : R"("call":")" + call + '"');
}

Json::Value Machine::Args(const std::string& call)
{
    const Entries calls = Trace(call);
    return calls.empty() ? Json::Value() : calls.front()["args"];
}

Texts Machine::Order(const std::set<std::string>& calls)
{
    // Repeated calls are kept: a call made twice appears twice.
    Texts order;
    for (const auto& line : Trace()) {
        if (calls.contains(line["call"].asString())) {
            order.push_back(line["call"].asString());
        }
    }
    return order;
}

namespace {

/// A traced argument as a step shows it: a text without quotes but the empty one as "", a list as [a,b], an
/// action-log parameter as its stage, and a record as the values of the fields that name it.
std::string StepArgument(const Json::Value& value)
{
    if (value.isString()) {
        return value.asString().empty() ? "\"\"" : value.asString();
    }
    if (value.isArray()) {
        std::string items;
        for (const auto& item : value) {
            items += (items.empty() ? "" : ",") + StepArgument(item);
        }
        return '[' + items + ']';
    }
    if (value.isObject() && value.isMember("stage")) {
        // Stage 1 leaves the result out; another stage shows it, as in "end true".
        return value["stage"] == 1 ? "start" : "end " + Text(value["result"]);
    }
    if (value.isObject()) {
        std::string fields;
        // The fields appear in this order, whatever the record's own. Missing ones are skipped, so
        // a record with none of them becomes an empty text.
        for (const char* name : {"space_path", "reference_path", "kind"}) {
            if (value.isMember(name)) {
                fields += (fields.empty() ? "" : " ") + StepArgument(value[name]);
            }
        }
        return fields;
    }
    return Text(value);
}

/// The step of a traced call, or nothing for a call that is no step. A step is the call's short name and the
/// arguments that tell its use apart.
std::optional<std::string> Step(const Json::Value& line)
{
    // How a traced call is shown: under `name`, followed by all arguments or by those at
    // `indexes`, counted from 0. With neither, the name stands alone, for calls where the fact
    // that they happened is enough.
    struct Shown {
        std::string name;
        std::vector<Json::ArrayIndex> indexes;
        bool all = false; ///< every argument, in order
    };
    // The key is the name in the trace, the value what a test compares with. APIPolling::Start
    // with {2} becomes "Start" and its third argument. A call without a row here is dropped, apart
    // from the file calls and action-log entries handled below.
    static const std::map<std::string, Shown> steps{
        {"StorageUtil::ProgressBegin", {"ProgressBegin", {}, true}},
        {"StorageUtil::ProgressUpdate", {"ProgressUpdate", {}, true}},
        {"StorageUtil::ProgressEnd", {"ProgressEnd", {}, true}},
        {"KOVASpaceLock", {"KOVASpaceLock", {}, true}},
        {"KOVASpaceUnLock", {"KOVASpaceUnLock"}},
        {"KOVARAIDResyncSpeedMinimize", {"KOVARAIDResyncSpeedMinimize"}},
        {"KOVARAIDResyncSpeedUpdate", {"KOVARAIDResyncSpeedUpdate"}},
        {"KOVARAIDStripeCacheTune", {"KOVARAIDStripeCacheTune"}},
        // The services that keep data on the volumes, which a job stops around its work or starts after it.
        {"StorageUtil::StopAllServices", {"StopAllServices", {}, true}},
        {"StorageUtil::StartAllServices", {"StartAllServices", {}, true}},
        {"KOVAServiceRestartfromVolumeNone", {"KOVAServiceRestartfromVolumeNone"}},
        {"QLIBServiceResumeByReason", {"QLIBServiceResumeByReason", {}, true}},
        {"iSCSIUtil::CreateTargetTask", {"CreateTargetTask"}},
        {"Task::setProperty", {"Task::setProperty", {0, 1}}},
        {"Task::finish", {"Task::finish", {0}}},
        {"iSCSIUtil::RemoveLunWriteProgress", {"RemoveLunWriteProgress"}},
        {"APIPolling::SetRequest", {"SetRequest"}},
        {"APIPolling::SetGroupAttr", {"SetGroupAttr", {0}}},
        {"APIPolling::SetRemoveAttr", {"SetRemoveAttr", {0}}},
        {"APIPolling::SetPrefixAttr", {"SetPrefixAttr", {0}}},
        {"APIPolling::Start", {"Start", {2}}},
        {"sleep", {"sleep", {0}}},
        {"QLIBCProcFork", {"fork"}},
        // A child that nobody waits for, which the system reaps.
        {"QLIBCProcForkChildNoWait", {"fork without wait"}},
        {"_exit", {"_exit", {0}}},
        {"exit", {"exit", {0}}},
        // The disk jobs: the programs that they run, their measurements, their changes of the system RAID.
        {"QLIBCExecl", {"QLIBCExecl", {0}}},
        {"KOVAStgRaidRemoveDiskFromSystem", {"KOVAStgRaidRemoveDiskFromSystem"}},
        {"KOVASpaceDiskSysPartitionCreateAndJoin", {"KOVASpaceDiskSysPartitionCreateAndJoin"}},
        {"KOVADiskMd1Remove", {"KOVADiskMd1Remove"}},
        {"KOVADiskMd1Recover", {"KOVADiskMd1Recover"}},
        {"KOVADiskPerformanceTest", {"KOVADiskPerformanceTest", {1, 2}}},
        {"KOVADriveBundleFWUpgradeStateGoingToStartChange",
         {"KOVADriveBundleFWUpgradeStateGoingToStartChange", {0}}},
        {"KOVADriveBundleFWUpgradeByConfig", {"KOVADriveBundleFWUpgradeByConfig"}},
        // Work that an option of a job asks for beside its main work, and the choices that options make.
        {"Pool::FindUnsedPoolPath", {"Pool::FindUnsedPoolPath"}},
        {"Pool::FindUnsedUnusedSpacePath", {"Pool::FindUnsedUnusedSpacePath"}},
        {"Space::DoBadSectorRemap", {"Space::DoBadSectorRemap"}},
        {"KOVASpaceMapFileDump", {"KOVASpaceMapFileDump"}},
        {"Space::ConvertVKZToPool", {"Space::ConvertVKZToPool"}},
        {"Volume::Delete", {"Volume::Delete", {1}}},
        {"KOVAFlashCacheFlush", {"KOVAFlashCacheFlush"}},
        {"RAIDIoctlSize", {"RAIDIoctlSize"}},
        {"iSCSI::CreateTarget", {"iSCSI::CreateTarget"}},
        {"KOVAiSCSITargetEnable", {"KOVAiSCSITargetEnable"}},
    };
    const std::string call = line["call"].asString();
    const Json::Value& args = line["args"];
    // The notes of the services that a job stops, and of the cache settings that a repair changes, are put in
    // place, and cleared, by file calls that are steps only there.
    if (call == "rename" || call == "unlink") {
        // The path that counts is the destination of a rename, argument 1, but the sole path of an
        // unlink, argument 0. A rename to a file in this folder gives the step "rename"; one to
        // elsewhere gives none.
        const bool onNote = args[Json::ArrayIndex{call == "rename" ? 1U : 0U}].asString().starts_with(
            "/run/kovastorage/services/");
        return onNote ? std::optional(call) : std::nullopt;
    }
    const auto found = steps.find(call);
    if (found == steps.end() && !call.starts_with("ActionLog::")) {
        return std::nullopt;
    }
    // An action-log entry shows its stage and then every argument, which name its target and its kind.
    const Shown shown = found != steps.end() ? found->second : Shown{call, {}, true};
    std::string step = shown.name;
    if (shown.all) {
        for (const auto& argument : args) {
            step += ' ' + StepArgument(argument);
        }
    }
    for (const auto index : shown.indexes) {
        step += ' ' + StepArgument(args[index]);
    }
    return step;
}

} // namespace

std::vector<Texts> Machine::Steps()
{
    std::vector<Texts> steps;
    std::map<int, size_t> processes;
    for (const auto& line : Trace()) {
        const auto step = Step(line);
        if (!step) {
            continue;
        }
        // Maps a pid to the index of its list. try_emplace stores steps.size() just for a new pid,
        // and the list is then added at that very index. Steps from pids 70, 71 and 70 give two
        // lists, the first with two steps. A process without steps gets no list.
        const auto [process, added] = processes.try_emplace(line["pid"].asInt(), steps.size());
        if (added) {
            steps.emplace_back();
        }
        steps[process->second].push_back(*step);
    }
    return steps;
}

void Machine::Forget()
{
    // Opening for writing empties the file. The faults, the holds and the machine's state stay as
    // they are.
    std::ofstream{scratch_ + "/trace"};
    for (const char* log :
         {"/var/log/messages", "/var/log/kova/action.log", "/var/log/kova/notifications.log"}) {
        WriteFile(log, "");
    }
}

bool Machine::Exists(const std::string& path)
{
    return std::filesystem::exists(Root() + path);
}

std::string Machine::ReadFile(const std::string& path)
{
    // Paths on the machine begin with a slash, so they are appended as text. Joining them with the
    // path operator / would drop the root and reach the host's own file.
    return Contents(Root() + path);
}

void Machine::WriteFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(Root() + path).parent_path());
    std::ofstream(Root() + path) << text;
}

Json::Value Machine::State()
{
    return J(ReadFile(kStateFile));
}

void Machine::EditState(const std::function<void(Json::Value&)>& edit)
{
    // The whole file is read, changed and written back, so whatever a job wrote in between would
    // be lost.
    Json::Value state = State();
    edit(state);
    WriteFile(kStateFile, Text(state));
}

} // namespace support
