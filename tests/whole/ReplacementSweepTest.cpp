// Every job of the tables that names a thing, in its parameters or in its calls (a volume, a pool, a block or
// file LUN, a target, a cache), held where the order can matter: at its calls that name the thing, take or
// let go of a lock or a claim, the call before each, and its forks. Meanwhile the thing is removed and a new
// one is made that takes its name, id or path, and its disks where it has them; then the job goes on. The
// machine must end as the two one after the other leave it, and once the job has looked at the thing, not as
// the new thing and then the job: the job must find that what it saw has gone, and change nothing else. The
// new thing stays as it was made, no disk that a job claims is changed by another, and no service stays
// stopped or volume unmounted.
//
// A replacement is written for each kind of thing, from what the machine shows of it, so that a new job joins
// the sweep by itself. A thing whose replacement does not take its place on the job's own preparation is left
// out, and the sweep says why.
#include "support/Test.h"
#include "whole/Pairs.h"
#include "whole/TwoJobs.h"

#include <iostream>
#include <regex>

using namespace whole;

namespace {

/// The rows of the sweep that are known to fail: the job, the kind of thing replaced, the call at which the
/// job is held (none: at every call), and the fault. Each must still fail; once its fault is mended, the
/// sweep fails until the entry goes.
const std::vector<TableEntry> kFailing = {
    // clang-format off
    {"Storage_CGI_Flashcache_statistics", "volume", "KOVAFlashcacheDoStatistics",
     "the run measures the volume that is at the path as it starts: one that takes the path after the worker's "
     "look and before the run gets the report under the id"},
    // clang-format on
};

/// The things that every preparation adds for the jobs to leave alone: a job names them only when it looks at
/// everything.
const std::set<std::string> kBystanders = {"space /dev/md91", "space /dev/md92", "LUN bystander"};

/// The names under which the job's calls name the things of the state: NamesOf's, and a volume's name after
/// its folder (`/volume1` as `volume_1`), whatever the id of the space under it. A volume on a vkz layout is
/// the space `pool_1`, while its requests name it `volume_1`, and some calls are traced before they fill
/// their outputs, or with no arguments: without the folder's name, such a job would name nothing that the
/// sweep replaces. The sweep of two jobs at once keeps to NamesOf, so that its pairs stay as they are.
std::map<std::string, std::string> NamesOfReplaced(const Json::Value& state)
{
    auto names = NamesOf({state});
    static const std::regex kVolumeFolder(R"(/volume(\d+))");
    for (const auto& space : state["spaces"]) {
        const std::string reference = space["reference"].asString();
        if (std::smatch folder; std::regex_match(reference, folder, kVolumeFolder)) {
            names["volume_" + folder[1].str()] = "space " + space["path"].asString();
        }
    }
    return names;
}

/// A thing that a job names, and how a new one takes its place.
struct Replacement {
    /// The names under which the job's calls name it, as NamesOf gives them.
    std::set<std::string> things;
    std::string kind;
    /// The removal, and in its `then` the making of the new one.
    Side side;
    /// The disks that the new one is made on.
    std::set<std::string> disks;
};

Json::Value Disks(const Json::Value& space)
{
    Json::Value disks(Json::arrayValue);
    for (const auto& member : space["members"]) {
        if (member.isMember("disk")) {
            disks.append(member["disk"]);
        }
    }
    return disks;
}

Json::Value Find(const Json::Value& list, const char* key, const Json::Value& value)
{
    for (const auto& entry : list) {
        if (entry[key] == value) {
            return entry;
        }
    }
    return Json::Value();
}

Side Call(const char* api, const char* method, const Object& params)
{
    return {.api = api, .method = method, .params = params};
}

/// The requests one after another, each once the one before has ended.
Side Replacing(std::vector<Side> steps)
{
    Side last = std::move(steps.back());
    steps.pop_back();
    while (!steps.empty()) {
        Side before = std::move(steps.back());
        steps.pop_back();
        before.then.push_back(std::move(last));
        last = std::move(before);
    }
    return last;
}

/// The layout of a new space on the disks that the old one still has: where a degraded array has one left,
/// the new space on it is basic.
Json::Value LayoutOf(const Json::Value& space)
{
    return Disks(space).size() == 1 && space["members"].size() > 1 ? Json::Value("basic") : space["layout"];
}

Side RemovalOfCache(const Json::Value& cache)
{
    return Call(kCache, "remove",
                {{"force", true},
                 {"ssd_id", cache["id"]},
                 {"ssd_path", cache["ssd_path"]},
                 {"reference_path", cache["path"]}});
}

Replacement OfLun(const Json::Value& state, const Json::Value& lun)
{
    const std::string name = lun["name"].asString();
    for (const auto& space : state["spaces"]) {
        if (space["kind"] == 2 && space["reference"] == name) {
            // The removal of a block LUN that takes its space with it.
            return {.things = {"LUN " + name, "space " + space["path"].asString()},
                    .kind = "block LUN",
                    .side = Replacing({Call(kPool, "remove_lun", {{"lid", Ids(lun["lid"])}}),
                                       Call(kLun, "create_block_lun",
                                            {{"iscsi_lun", Object{{"name", name}}},
                                             {"device_type", LayoutOf(space)},
                                             {"disk_id", Disks(space)},
                                             {"allocate_size", "0"},
                                             {"create_target", false},
                                             {"mapped_targets", Ids()}})})};
        }
    }
    return {.things = {"LUN " + name},
            .kind = "file LUN",
            .side = Replacing({Call(kLun, "remove", {{"lid", Ids(lun["lid"])}}),
                               Call(kLun, "create",
                                    {{"iscsi_lun", Object{{"name", name},
                                                          {"size", Bytes(lun["size"].asUInt64())},
                                                          {"location", lun["location"]}}},
                                     {"mapped_targets", Ids()}})})};
}

/// How a new thing takes the place of the one that the name stands for; empty, with why, where the
/// machine shows no such thing that a replacement is written for.
std::optional<Replacement> ReplacementOf(const std::string& thing, const Json::Value& state,
                                         const Json::Value& overview, std::string& why)
{
    const std::string name = thing.substr(thing.find(' ') + 1);
    if (thing.starts_with("LUN ")) {
        return OfLun(state, Find(state["iscsi"]["luns"], "name", name));
    }
    if (thing.starts_with("target ")) {
        // The new target has an IQN of its own, which is what tells it from the old one.
        const Json::Value target = Find(state["iscsi"]["targets"], "name", name);
        return Replacement{
            .things = {thing},
            .kind = "target",
            .side = Replacing(
                {Call(kTargets, "remove", {{"tid", target["tid"]}, {"lids", Ids()}, {"luns", Ids()}}),
                 Call(kTargets, "create", {{"name", name}, {"iqn", target["iqn"].asString() + ".anew"}})})};
    }
    const Json::Value space = Find(state["spaces"], "path", name);
    switch (space["kind"].asInt()) {
    case 2:
        return OfLun(state, Find(state["iscsi"]["luns"], "name", space["reference"]));
    case 4:
        return Replacement{
            .things = {thing},
            .kind = "pool",
            .side = Replacing(
                {Call(kPool, "delete", {{"space_id", space["id"]}, {"force", true}}),
                 Call(kPool, "create", {{"disk_id", Disks(space)}, {"device_type", LayoutOf(space)}})})};
    case 8: {
        const Json::Value cache = Find(overview["ssdCaches"], "ssd_path", name);
        if (cache.isNull() || cache["path"].asString().empty()) {
            why = "the overview shows no cache on it";
            return std::nullopt;
        }
        return Replacement{.things = {thing},
                           .kind = "cache",
                           .side =
                               Replacing({RemovalOfCache(cache), Call(kCache, "create",
                                                                      {{"cacheMode", cache["cacheMode"]},
                                                                       {"skipSeqIO", cache["skipSeqIO"]},
                                                                       {"raidType", LayoutOf(space)},
                                                                       {"size", "0"},
                                                                       {"disk_id", Disks(space)},
                                                                       {"reference_path", cache["path"]}})})};
    }
    default:
        break;
    }
    const Json::Value volume = Find(overview["volumes"], "space_path", name);
    if (volume.isNull()) {
        why = "no kind of thing is written for it: the overview shows no volume on it";
        return std::nullopt;
    }
    // A cached volume is deleted once its cache has gone.
    std::vector<Side> steps;
    if (const Json::Value cache = Find(overview["ssdCaches"], "path", volume["vol_path"]); !cache.isNull()) {
        steps.push_back(RemovalOfCache(cache));
    }
    steps.push_back(
        Call(kVolume, "delete",
             {{"space_id", volume["id"]}, {"delete_space", !space.isMember("pool")}, {"force", true}}));
    if (space.isMember("pool")) {
        steps.push_back(
            Call(kVolume, "create_on_existing_pool",
                 {{"pool_path", volume["pool_path"]}, {"allocate_size", Bytes(space["size"].asUInt64())}}));
        return Replacement{.things = {thing}, .kind = "volume on a pool", .side = Replacing(steps)};
    }
    steps.push_back(
        Call(kVolume, "create",
             {{"disk_id", Disks(space)}, {"device_type", LayoutOf(space)}, {"fs_type", volume["fs_type"]}}));
    return Replacement{.things = {thing}, .kind = "volume", .side = Replacing(steps)};
}

/// Whether the new thing has taken the place of the old one: its name, id and path, as another of its kind.
std::string TakesItsPlace(const std::string& thing, const Json::Value& before, const Json::Value& after)
{
    const std::string name = thing.substr(thing.find(' ') + 1);
    const auto compare = [&](const Json::Value& was, const Json::Value& is,
                             std::initializer_list<const char*> same, const char* identity) -> std::string {
        if (is.isNull()) {
            return "no new one takes " + name;
        }
        for (const char* key : same) {
            if (was[key] != is[key]) {
                return "the new one has " + std::string(key) + ' ' + Text(is[key]) + " in place of " +
                       Text(was[key]);
            }
        }
        return was[identity] == is[identity] ? "the new one has the old one's " + std::string(identity) : "";
    };
    if (thing.starts_with("LUN ")) {
        return compare(Find(before["iscsi"]["luns"], "name", name),
                       Find(after["iscsi"]["luns"], "name", name), {"lid"}, "uuid");
    }
    if (thing.starts_with("target ")) {
        return compare(Find(before["iscsi"]["targets"], "name", name),
                       Find(after["iscsi"]["targets"], "name", name), {"tid"}, "iqn");
    }
    return compare(Find(before["spaces"], "path", name), Find(after["spaces"], "path", name),
                   {"id", "reference"}, "uuid");
}

/// Makes the requests of the side one after another, each once the one before has ended; empty, or the
/// first that failed.
std::string MakeAlone(Machine& machine, const Side& side)
{
    const Answer answer = machine.Call(side.api, side.method, side.params);
    machine.Wait();
    if (answer.json["success"] != true) {
        return side.method + " answers " + Text(answer.json).substr(0, 200);
    }
    for (const auto& next : side.then) {
        if (std::string failed = MakeAlone(machine, next); !failed.empty()) {
            return failed;
        }
    }
    return "";
}

/// The calls that the job, as it ran alone, makes only while it holds a claim on one of the disks: held at
/// one of them, it keeps a new thing from being made on those disks, since a disk has one owner at a time. A
/// call is held as it starts, so a claim counts from the call after it and up to its release.
std::set<std::string> CallsHoldingDisks(const Entries& trace, const std::set<std::string>& disks)
{
    std::set<std::string> holding;
    std::set<std::string> free;
    std::set<std::string> held;
    for (const auto& line : trace) {
        const std::string call = line["call"].asString();
        (held.empty() ? free : holding).insert(call);
        if (call != "KOVADiskClaim" && call != "KOVADiskUnclaim") {
            continue;
        }
        const std::string device = line["args"][0].isString() ? line["args"][0].asString() : "";
        const std::string disk = device.starts_with("/dev/") ? device.substr(5) : device;
        if (call == "KOVADiskUnclaim") {
            held.erase(disk);
        } else if (disks.contains(disk)) {
            held.insert(disk);
        }
    }
    std::erase_if(holding, [&](const std::string& call) { return free.contains(call); });
    return holding;
}

struct Found {
    std::vector<Replacement> replacements;
    /// The job's calls as it ran alone.
    Entries trace;
    /// What the job's parameters name.
    std::set<std::string> named;
    /// What the job names and the sweep leaves out, with why.
    std::vector<std::pair<std::string, std::string>> leftOut;
};

/// The things that the job names on its own preparation, and their replacements that take their place there.
Found Replacements(const Request& job)
{
    Machine machine;
    Prepare(machine, job);
    Snapshot snapshot(machine);
    const Json::Value before = machine.State();
    const Json::Value overview = machine.Overview();
    const auto names = NamesOfReplaced(before);
    RunAlone(machine, job);
    Found found{.trace = machine.Trace(), .named = ThingsOfParameters(job.row, names)};
    std::set<std::string> named = found.named;
    for (const auto& line : found.trace) {
        named.merge(Things(line, names));
    }
    std::set<std::string> covered;
    for (const auto& thing : named) {
        if (!thing.starts_with("space ") && !thing.starts_with("LUN ") && !thing.starts_with("target ")) {
            continue;
        }
        if (kBystanders.contains(thing)) {
            found.leftOut.emplace_back(thing, "a bystander, which the job names as it looks at everything");
            continue;
        }
        if (covered.contains(thing)) {
            continue;
        }
        std::string why;
        auto replacement = ReplacementOf(thing, before, overview, why);
        if (!replacement) {
            found.leftOut.emplace_back(thing, why);
            continue;
        }
        covered.insert(replacement->things.begin(), replacement->things.end());
        for (const auto& one : replacement->things) {
            if (one.starts_with("space ")) {
                for (const auto& disk :
                     Disks(Find(before["spaces"], "path", one.substr(one.find(' ') + 1)))) {
                    replacement->disks.insert(disk.asString());
                }
            }
        }
        snapshot.Restore();
        machine.Forget();
        why = MakeAlone(machine, replacement->side);
        const Json::Value after = machine.State();
        for (const auto& one : replacement->things) {
            why = why.empty() ? TakesItsPlace(one, before, after) : why;
        }
        if (!why.empty()) {
            found.leftOut.emplace_back(thing, "its replacement, a " + replacement->kind +
                                                  ", cannot be made there: " + why);
            continue;
        }
        found.replacements.push_back(*replacement);
    }
    return found;
}

class ReplacementSweep : public TestWithParam<Request> {};

TEST_P(ReplacementSweep, HeldWhileWhatItNamesIsReplaced)
{
    const Request& job = GetParam();
    const std::string name = JobName(job);
    const Found found = Replacements(job);
    for (const auto& [thing, why] : found.leftOut) {
        std::cout << "Left out: " << name << " with " << thing << " replaced: " << why << '\n';
    }
    std::set<std::string> kinds;
    for (const auto& replacement : found.replacements) {
        kinds.insert(replacement.kind);
        Interleaving row{.name = name + " while its " + replacement.kind + " is replaced",
                         .prepare = [&job](Machine& machine) { Prepare(machine, job); },
                         .first = SideOf(job),
                         .second = replacement.side,
                         // A look at the drives' logs lets the self-tests that have run out by now end.
                         .back = {Side{.api = kSmart, .method = "list", .params = {{"type", "log"}}}},
                         .eitherAlone = true,
                         .shared = replacement.things,
                         .firstHeldOnly = true,
                         .keepsWhatItSaw = true,
                         .namedByRequest = !Shared(found.named, replacement.things).empty(),
                         .namesOf = NamesOfReplaced};
        for (const auto& call : CallsHoldingDisks(found.trace, replacement.disks)) {
            row.leftOut[{false, call}] = "the job holds a disk of the " + replacement.kind +
                                         ", so that no new one can be made on it meanwhile";
        }
        for (const auto& failing : kFailing) {
            if (failing.held == name && failing.beside == replacement.kind) {
                row.failing[{false, failing.call != nullptr ? failing.call : ""}] = failing.why;
            }
        }
        std::cout << row.name << ", " << *replacement.things.begin() << '\n';
        SCOPED_TRACE(row.name);
        try {
            for (const auto& point : SweepTwoJobs(row)) {
                std::cout << "  left out: " << point << '\n';
            }
        } catch (const std::exception& failure) {
            ADD_FAILURE() << failure.what();
        }
    }
    for (const auto& failing : kFailing) {
        EXPECT_TRUE(failing.held != name || kinds.contains(failing.beside))
            << name << " has no " << failing.beside << " that the sweep replaces: the entry is stale";
    }
}

TEST(ReplacementSweepTable, NamesJobsOfTheTables)
{
    std::set<std::string> names;
    for (const auto& job : ChangingJobs()) {
        names.insert(JobName(job));
    }
    for (const auto& failing : kFailing) {
        EXPECT_TRUE(names.contains(failing.held)) << failing.held << " is no job of the tables";
    }
}

std::string JobName(const TestParamInfo<Request>& info)
{
    return whole::JobName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Every, ReplacementSweep, ValuesIn(ChangingJobs()), JobName);

} // namespace
