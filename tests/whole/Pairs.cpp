#include "whole/Pairs.h"

#include "whole/Beside.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace support;
namespace fs = std::filesystem;

namespace whole {
namespace {

/// Calls each text in the value, at any depth.
void EachText(const Json::Value& value, const std::function<void(const std::string&)>& call)
{
    if (value.isString()) {
        call(value.asString());
    } else if (value.isArray() || value.isObject()) {
        for (const auto& part : value) {
            EachText(part, call);
        }
    }
}

} // namespace

std::map<std::string, std::string> NamesOf(const std::vector<Json::Value>& states)
{
    std::map<std::string, std::string> names;
    for (const auto& state : states) {
        for (const auto& space : state["spaces"]) {
            const std::string thing = "space " + space["path"].asString();
            for (const char* key : {"path", "id", "reference"}) {
                if (!space[key].asString().empty()) {
                    names[space[key].asString()] = thing;
                }
            }
        }
        for (const auto& lun : state["iscsi"]["luns"]) {
            names["lid " + lun["lid"].asString()] = "LUN " + lun["name"].asString();
            for (const char* key : {"name", "uuid"}) {
                if (!lun[key].asString().empty()) {
                    names[lun[key].asString()] = "LUN " + lun["name"].asString();
                }
            }
            // A block LUN's space is named after it.
            names["iscsilun_" + lun["name"].asString()] = "LUN " + lun["name"].asString();
        }
        for (const auto& target : state["iscsi"]["targets"]) {
            names["tid " + target["tid"].asString()] = "target " + target["name"].asString();
            for (const char* key : {"name", "iqn"}) {
                if (!target[key].asString().empty()) {
                    names[target[key].asString()] = "target " + target["name"].asString();
                }
            }
        }
    }
    return names;
}

namespace {

/// A disk, or one of its partitions, as a device, a bare name, or a folder of a path.
const std::regex kDisk(R"((?:^|[/,])((?:sd[a-z]{1,2})|(?:nvme\d+n\d+))(?:p?\d+)?(?=$|[/,]))");

} // namespace

std::string RenameDisks(const std::string& text, const std::map<std::string, std::string>& disks)
{
    std::string renamed;
    auto from = text.cbegin();
    for (std::sregex_iterator match(text.begin(), text.end(), kDisk), end; match != end; ++match) {
        const auto found = disks.find((*match)[1].str());
        renamed.append(from, (*match)[1].first);
        renamed += found != disks.end() ? found->second : (*match)[1].str();
        from = (*match)[1].second;
    }
    return renamed.append(from, text.cend());
}

namespace {

void Name(const std::string& text, const std::map<std::string, std::string>& names,
          std::set<std::string>& things)
{
    for (std::sregex_iterator match(text.begin(), text.end(), kDisk), end; match != end; ++match) {
        things.insert("disk " + (*match)[1].str());
    }
    if (const auto found = names.find(text); found != names.end()) {
        things.insert(found->second);
        return;
    }
    // A volume's file names its volume.
    static const std::regex kInVolume(R"(^(/volume\d+)/)");
    if (std::smatch volume; std::regex_search(text, volume, kInVolume)) {
        if (const auto found = names.find(volume[1].str()); found != names.end()) {
            things.insert(found->second);
        }
    }
    if (text.starts_with('/') && !text.starts_with("/dev/") && !text.starts_with("/volume")) {
        // A pattern names the folder that it searches.
        const size_t wild = text.find_first_of("*?[");
        const std::string path = wild == std::string::npos ? text : text.substr(0, text.rfind('/', wild));
        things.insert("file " + fs::path(path).lexically_normal().string());
    }
}

/// The LUNs and targets that the numbers of the value stand for: each "lid" or "tid" as `id` says, or as the
/// key above it says.
void NameIds(const Json::Value& value, const char* id, const std::map<std::string, std::string>& names,
             std::set<std::string>& things)
{
    static const std::regex kNumber(R"(\d+)");
    if (value.isIntegral() || (value.isString() && std::regex_match(value.asString(), kNumber))) {
        if (const auto found = names.find(std::string(id != nullptr ? id : "") + ' ' + value.asString());
            id != nullptr && found != names.end()) {
            things.insert(found->second);
        }
    } else if (value.isArray()) {
        for (const auto& part : value) {
            NameIds(part, id, names, things);
        }
    } else if (value.isObject()) {
        for (const auto& key : value.getMemberNames()) {
            NameIds(value[key], IdOfKey(key), names, things);
        }
    }
}

/// What a job touches: all that its parameters and the lines of its trace name.
std::set<std::string> Touched(const Json::Value& row, const Entries& trace,
                              const std::vector<Json::Value>& states)
{
    const auto names = NamesOf(states);
    std::set<std::string> things = ThingsOfParameters(row, names);
    for (const auto& line : trace) {
        things.merge(Things(line, names));
    }
    return things;
}

/// Whether a file that both name is one thing: the same path, or a folder and a path in it.
bool SameFile(const std::string& a, const std::string& b)
{
    return a == b || (b.starts_with(a) && b[a.size()] == '/') || (a.starts_with(b) && a[b.size()] == '/');
}

} // namespace

const char* IdOfKey(const std::string& key)
{
    static const std::map<std::string, const char*> kIds{{"lid", "lid"},  {"lids", "lid"},
                                                         {"plid", "lid"}, {"tid", "tid"},
                                                         {"tids", "tid"}, {"mapped_targets", "tid"}};
    const auto found = kIds.find(key);
    return found != kIds.end() ? found->second : nullptr;
}

std::set<std::string> Shared(const std::set<std::string>& a, const std::set<std::string>& b)
{
    std::set<std::string> shared;
    for (const auto& thing : a) {
        for (const auto& other : b) {
            if (thing.starts_with("file ") && other.starts_with("file ") ? SameFile(thing, other)
                                                                         : thing == other) {
                shared.insert(thing.size() <= other.size() ? thing : other);
            }
        }
    }
    return shared;
}

namespace {

Object OrEmpty(const Json::Value& object)
{
    return object.isNull() ? Object() : Object(object);
}

/// How long a job alone may take at time scale 0, with all that it forks.
constexpr auto kEnding = std::chrono::seconds(10);

bool Gone(int pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    const std::string status{std::istreambuf_iterator<char>(file), {}};
    return status.empty() || status.find("State:\tZ") != std::string::npos;
}

/// Whether a process of the machine's background work still runs: each holds the background lock.
bool BackgroundWorks(Machine& machine)
{
    const int lock = open((machine.Root() + "/run/kova/background.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (lock < 0) {
        return false;
    }
    const bool held = flock(lock, LOCK_EX | LOCK_NB) != 0;
    close(lock);
    return held;
}

} // namespace

bool RunAlone(Machine& machine, const Request& job)
{
    const Json::Value& row = job.row;
    if (row.isMember("program")) {
        Texts arguments;
        for (const auto& argument : row["args"]) {
            arguments.push_back(argument.asString());
        }
        machine.Run(row["program"].asString(), arguments, ProgramInput(row), ProgramVariables(machine, row));
    } else {
        machine.Call(job.Api(), job.Method(), OrEmpty(row["params"]));
    }
    const auto deadline = std::chrono::steady_clock::now() + kEnding;
    std::set<int> living;
    bool working = false;
    do {
        living.clear();
        for (const auto& line : machine.Trace()) {
            if (const int pid = line["pid"].asInt(); pid > 1 && !Gone(pid)) {
                living.insert(pid);
            }
        }
        // Work handed to the background may not have traced a call yet: it counts while it holds its lock.
        working = BackgroundWorks(machine);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while ((!living.empty() || working) && std::chrono::steady_clock::now() < deadline);
    for (const int pid : living) {
        kill(pid, SIGKILL);
    }
    machine.Wait();
    return living.empty() && !working;
}

namespace {

/// A clean run of the job on its own preparation: what it touches.
std::set<std::string> CleanRun(const Request& job)
{
    Machine machine;
    Prepare(machine, job);
    const Json::Value before = machine.State();
    RunAlone(machine, job);
    // What the job makes anew has a name of chance, which another job that makes something may be given too.
    return Touched(job.row, machine.Trace(), {before});
}

/// Why the two jobs cannot meet on the preparation: a request of it that failed, or a job that alone never
/// ends there; empty when they can.
std::string CannotMeet(const Json::Value& preparation, const Request& first, const Request& second)
{
    Machine machine;
    if (const std::string failed = TryPrepare(machine, Request{preparation}); !failed.empty()) {
        return "the two preparations cannot meet on one machine: " + failed.substr(0, failed.find('\n'));
    }
    Snapshot snapshot(machine);
    for (const auto* job : {&first, &second}) {
        snapshot.Restore();
        machine.Forget();
        if (!RunAlone(machine, *job)) {
            return JobName(*job) + " alone never ends there: it waits for work that runs by the clock";
        }
    }
    return "";
}

/// What a build's derivation depends on: the tables of requests and programs, and the programs, libraries and
/// tests built.
std::string Fingerprint()
{
    std::string print;
    for (const char* folder : {KOVA_BUILD_DIR "/bin", KOVA_BUILD_DIR "/lib", KOVA_SOURCE_DIR "/tests/whole",
                               KOVA_SOURCE_DIR "/tests/whole/requests"}) {
        std::error_code none;
        for (const auto& entry : fs::directory_iterator(folder, none)) {
            print += entry.path().string() + ' ' +
                     std::to_string(entry.last_write_time().time_since_epoch().count()) + ' ' +
                     std::to_string(entry.is_regular_file() ? entry.file_size() : 0) + '\n';
        }
    }
    return print;
}

/// How two jobs meet: the preparation of both and the second's row there, and what they share; or why they
/// cannot meet.
struct Met {
    Json::Value preparation;
    Json::Value second;
    std::set<std::string> shared;
    std::string why;
};

struct Derived {
    std::vector<Request> jobs;
    std::vector<std::set<std::string>> touched;
    /// Every two jobs that share something, and every job with itself on other things of its own, by their
    /// indexes.
    std::map<std::pair<size_t, size_t>, Met> met;
};

/// Calls `work` for each index below `count`, several at a time.
void Spread(size_t count, const std::function<void(size_t)>& work)
{
    const size_t workers = std::max(2U, std::min(8U, std::thread::hardware_concurrency() / 2));
    std::atomic<size_t> next = 0;
    std::vector<std::future<void>> running;
    for (size_t worker = 0; worker < workers; ++worker) {
        running.push_back(std::async(std::launch::async, [&] {
            for (size_t index = next++; index < count; index = next++) {
                work(index);
            }
        }));
    }
    for (auto& worker : running) {
        worker.get();
    }
}

/// Whether the job acts on a thing that another of its kind could stand beside.
bool ActsOnAThing(const std::set<std::string>& touched)
{
    return std::any_of(touched.begin(), touched.end(), [](const std::string& thing) {
        return thing.starts_with("space ") || thing.starts_with("LUN ") || thing.starts_with("target ");
    });
}

/// Where the two jobs meet: on the preparations of both where they can stand together; else side by side,
/// the second on disks, names and ids of its own; a job with itself always so.
Met MeetingOf(const Derived& derived, size_t a, size_t b)
{
    const Request& first = derived.jobs[a];
    const Request& second = derived.jobs[b];
    std::string why;
    if (a != b) {
        if (const auto meeting = Meeting(first.row, second.row, why)) {
            try {
                why = CannotMeet(*meeting, first, second);
            } catch (const std::exception& refused) {
                why = refused.what();
            }
            if (why.empty()) {
                return {*meeting, second.row, Shared(derived.touched[a], derived.touched[b]), ""};
            }
        }
    }
    const auto beside = LayBeside(first.row, second.row, derived.touched[b], why);
    if (!beside) {
        return {.why = why};
    }
    std::set<std::string> touched;
    for (const auto& thing : derived.touched[b]) {
        touched.insert(beside->things.at(thing));
    }
    const auto shared = Shared(derived.touched[a], touched);
    if (shared.empty()) {
        return {.why = "they meet on nothing once each has its own disks, names and ids"};
    }
    why = CannotMeet(beside->preparation, first, Request{beside->second});
    return {why.empty() ? beside->preparation : Json::Value(), beside->second, shared, why};
}

/// Every job's clean run, and where every two jobs that share something meet.
Derived Derive()
{
    Derived derived{ChangingJobs(), {}, {}};
    derived.touched.resize(derived.jobs.size());
    Spread(derived.jobs.size(),
           [&](size_t index) { derived.touched[index] = CleanRun(derived.jobs[index]); });
    std::vector<std::pair<size_t, size_t>> candidates;
    for (size_t a = 0; a < derived.jobs.size(); ++a) {
        if (ActsOnAThing(derived.touched[a])) {
            candidates.emplace_back(a, a);
        }
        for (size_t b = a + 1; b < derived.jobs.size(); ++b) {
            if (!Shared(derived.touched[a], derived.touched[b]).empty()) {
                candidates.emplace_back(a, b);
            }
        }
    }
    std::vector<Met> met(candidates.size());
    Spread(candidates.size(), [&](size_t index) {
        const auto [a, b] = candidates[index];
        try {
            met[index] = MeetingOf(derived, a, b);
        } catch (const std::exception& refused) {
            met[index].why =
                std::string("the two preparations cannot meet on one machine: ") + refused.what();
        }
        met[index].why = met[index].why.substr(0, met[index].why.find('\n'));
    });
    for (size_t index = 0; index < candidates.size(); ++index) {
        derived.met[candidates[index]] = met[index];
    }
    return derived;
}

/// The clean runs of this build: kept beside it, so that the sweep's processes make them once.
Derived CleanRuns()
{
    const std::string kept = KOVA_BUILD_DIR "/tests/interleaving-pairs.json";
    const int lock = open((kept + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    flock(lock, LOCK_EX);
    const std::string print = Fingerprint();
    Json::Value file;
    if (std::ifstream in(kept); in) {
        try {
            in >> file;
        } catch (const std::exception&) {
            file = Json::Value();
        }
    }
    Derived derived;
    const auto set = [](const Json::Value& things) {
        std::set<std::string> all;
        for (const auto& thing : things) {
            all.insert(thing.asString());
        }
        return all;
    };
    const auto list = [](const std::set<std::string>& things) {
        Json::Value all(Json::arrayValue);
        for (const auto& thing : things) {
            all.append(thing);
        }
        return all;
    };
    if (file["fingerprint"] == print && file["touched"].size() == ChangingJobs().size()) {
        derived.jobs = ChangingJobs();
        for (const auto& things : file["touched"]) {
            derived.touched.push_back(set(things));
        }
        for (const auto& met : file["met"]) {
            derived.met[{met["a"].asUInt(), met["b"].asUInt()}] = {met["preparation"], met["second"],
                                                                   set(met["shared"]), met["why"].asString()};
        }
    } else {
        derived = Derive();
        Json::Value out;
        out["fingerprint"] = print;
        for (const auto& things : derived.touched) {
            out["touched"].append(list(things));
        }
        for (const auto& [pair, met] : derived.met) {
            out["met"].append(Object{{"a", Json::UInt(pair.first)},
                                     {"b", Json::UInt(pair.second)},
                                     {"preparation", met.preparation},
                                     {"second", met.second},
                                     {"shared", list(met.shared)},
                                     {"why", met.why}});
        }
        std::ofstream(kept + ".new") << Text(out);
        fs::rename(kept + ".new", kept);
    }
    flock(lock, LOCK_UN);
    close(lock);
    return derived;
}

} // namespace

std::vector<Request> ChangingJobs()
{
    std::vector<Request> jobs;
    std::copy_if(AllRequests().begin(), AllRequests().end(), std::back_inserter(jobs),
                 [](const Request& request) { return request.row["changes"].asBool(); });
    jobs.insert(jobs.end(), AllPrograms().begin(), AllPrograms().end());
    return jobs;
}

std::set<std::string> Things(const Json::Value& line, const std::map<std::string, std::string>& names)
{
    std::set<std::string> things;
    const std::string call = line["call"].asString();
    if (call == "KOVASpaceLock") {
        things.insert("the space lock");
    }
    if (call == "StorageUtil::StopAllServices" || call == "StorageUtil::StartAllServices") {
        things.insert("the services");
    }
    EachText(line["args"], [&](const std::string& text) { Name(text, names, things); });
    // A number that a call of LUNs or of targets is given is a lid or a tid.
    const bool luns = call.find("Lun") != std::string::npos || call.find("Snap") != std::string::npos;
    const bool targets = call.find("Target") != std::string::npos;
    NameIds(line["args"], luns == targets ? nullptr : luns ? "lid" : "tid", names, things);
    return things;
}

std::set<std::string> ThingsOfParameters(const Json::Value& row,
                                         const std::map<std::string, std::string>& names)
{
    std::set<std::string> things;
    EachText(row["params"], [&](const std::string& text) { Name(text, names, things); });
    NameIds(row["params"], nullptr, names, things);
    // The iSCSI CGI takes a target's number in its query too.
    static const std::regex kInQuery(R"(&(lid|tid)=(\d+))");
    const std::string action = row["action"].asString();
    for (std::sregex_iterator match(action.begin(), action.end(), kInQuery), end; match != end; ++match) {
        if (const auto found = names.find((*match)[1].str() + ' ' + (*match)[2].str());
            found != names.end()) {
            things.insert(found->second);
        }
    }
    return things;
}

bool TakesOrLetsGo(const std::string& call)
{
    return call.find("Lock") != std::string::npos || call.find("UnLock") != std::string::npos ||
           call.find("Claim") != std::string::npos || call.find("Unclaim") != std::string::npos ||
           call == "flock";
}

std::optional<Json::Value> Meeting(const Json::Value& first, const Json::Value& second, std::string& why)
{
    Json::Value meeting(Json::objectValue);
    // Keys of the description and files are laid side by side, unless both set one differently.
    for (const char* key : {"describe", "files"}) {
        for (const auto* row : {&first, &second}) {
            for (const auto& name : (*row)[key].getMemberNames()) {
                if (meeting[key].isMember(name) && meeting[key][name] != (*row)[key][name]) {
                    why = "the two preparations cannot meet on one machine: each has its own " +
                          std::string(key == std::string("files") ? "file " : "") + name;
                    return std::nullopt;
                }
                meeting[key][name] = (*row)[key][name];
            }
        }
    }
    if (first.isMember("kit") || second.isMember("kit")) {
        if (first.isMember("kit") && second.isMember("kit") && first["kit"] != second["kit"]) {
            why = "the two preparations cannot meet on one machine: each has its own kit";
            return std::nullopt;
        }
        meeting["kit"] = first.isMember("kit") ? first["kit"] : second["kit"];
    }
    // The requests made first: those of one are the start of the other's, or the two would make or take the
    // same things twice.
    for (const char* key : {"before", "slow_before"}) {
        const Json::Value& a = first[key];
        const Json::Value& b = second[key];
        const Json::Value& longer = a.size() >= b.size() ? a : b;
        const Json::Value& shorter = a.size() >= b.size() ? b : a;
        for (Json::ArrayIndex index = 0; index < shorter.size(); ++index) {
            if (shorter[index] != longer[index]) {
                why = "the two preparations cannot meet on one machine: each makes its own requests first";
                return std::nullopt;
            }
        }
        if (!longer.empty()) {
            meeting[key] = longer;
        }
    }
    return meeting;
}

std::string ProgramInput(const Json::Value& row)
{
    return row.isMember("action") ? Text(row.get("params", Json::objectValue)) : "";
}

EnvVars ProgramVariables(Machine& machine, const Json::Value& row)
{
    if (!row.isMember("action")) {
        return {};
    }
    return {{"REQUEST_METHOD", "POST"},
            {"QUERY_STRING", "action=" + row["action"].asString()},
            {"CONTENT_LENGTH", std::to_string(ProgramInput(row).size())},
            {"HTTP_AUTHORIZATION", "Bearer " + machine.ReadFile("/etc/kova/token").substr(0, 64)}};
}

const Pairs& DerivedPairs()
{
    static const Pairs pairs = [] {
        const Derived derived = CleanRuns();
        Pairs all;
        for (const auto& [pair, met] : derived.met) {
            const Request& first = derived.jobs[pair.first];
            const Request& second = derived.jobs[pair.second];
            if (!met.why.empty()) {
                all.apart.emplace_back(JobName(first) + " and " + JobName(second), met.why);
            } else {
                all.pairs.push_back({first, Request{met.second}, met.preparation, met.shared});
            }
        }
        return all;
    }();
    return pairs;
}

} // namespace whole
