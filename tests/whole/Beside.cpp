/*
 * Merges two test preparations by renaming the second's disks, names, ids and numbers, then
 * joining the two machine descriptions, file sets and earlier requests. One `Renaming` is fixed up
 * front from the second row and what it touches. Another is learned by running the second's
 * earlier requests on two machines at once, one for it alone and one for both, and comparing what
 * each machine made. Later requests, the job itself and the names of its things pass through the
 * first renaming and then the learned one, so the order of those passes and of the requests
 * matters. A clash between the preparations, or a request that fails, ends the work with a reason
 * instead of a result.
 */
#include "whole/Beside.h"

#include "whole/Pairs.h"

#include <cstring>
#include <fstream>
#include <regex>

using namespace support;

namespace whole {
namespace {

/// The things that the second's description makes are numbered from here on, clear of those that requests are
/// given and of the bystanders.
constexpr int kOwnNumbers = 40;

/// What the second is renamed with: its disks, its names and ids as texts, and the numbers of its LUNs and
/// targets ("lid 1", "tid 1").
struct Renaming {
    // Disk names are replaced inside longer texts by `RenameDisks`, while an entry of `texts` has
    // to match a whole string or the volume at the start of a path.
    std::map<std::string, std::string> disks;
    std::map<std::string, std::string> texts;
    std::map<std::string, int> numbers;
};

// Walks the value recursively and returns a renamed copy; the keys of objects stay as they are.
// `id` is the kind of number ("lid" or "tid") that the enclosing key holds, or null where it holds
// none, so that a plain count of 1 is not taken for LUN 1.
Json::Value Renamed(const Json::Value& value, const Renaming& renaming, const char* id = nullptr)
{
    const auto number = [&](const std::string& text) {
        const auto found = renaming.numbers.find(std::string(id != nullptr ? id : "") + ' ' + text);
        return id != nullptr && found != renaming.numbers.end() ? std::optional<int>(found->second)
                                                                : std::nullopt;
    };
    if (value.isIntegral()) {
        const auto found = number(value.asString());
        return found ? Json::Value(*found) : value;
    }
    if (value.isArray()) {
        Json::Value renamed(Json::arrayValue);
        for (const auto& part : value) {
            // The parts of an array keep the id of the key that holds the array, so with "tid 1"
            // mapped to 41, a list of target numbers [1, 2] becomes [41, 2].
            renamed.append(Renamed(part, renaming, id));
        }
        return renamed;
    }
    if (value.isObject()) {
        Json::Value renamed(Json::objectValue);
        for (const auto& key : value.getMemberNames()) {
            // Each key decides anew which kind of number lies under it; the id of an outer key
            // does not reach into a nested object.
            renamed[key] = Renamed(value[key], renaming, IdOfKey(key));
        }
        return renamed;
    }
    if (!value.isString()) {
        return value;
    }
    const std::string text = value.asString();
    // Ids also come as strings: under a key for "lid", "1" becomes "41" and remains a string.
    if (const auto found = number(text)) {
        return std::to_string(*found);
    }
    // A match of the whole text wins over the partial replacements below and returns at once, so
    // its result does not go through the disk renaming.
    if (const auto found = renaming.texts.find(text); found != renaming.texts.end()) {
        return found->second;
    }
    // A path in a volume, and the numbers in the iSCSI CGI's query.
    static const std::regex kInVolume(R"(^(/volume\d+)(/.*)$)");
    // The slash after the digits keeps /volume10 from being taken for /volume1. With /volume1
    // mapped to /volume41, "/volume1/share" becomes "/volume41/share"; a volume without an entry
    // falls through to the steps below.
    if (std::smatch match; std::regex_match(text, match, kInVolume)) {
        if (const auto found = renaming.texts.find(match[1].str()); found != renaming.texts.end()) {
            return found->second + match[2].str();
        }
    }
    static const std::regex kInQuery(R"(&(lid|tid)=(\d+))");
    std::string renamed;
    auto from = text.cbegin();
    for (std::sregex_iterator match(text.begin(), text.end(), kInQuery), end; match != end; ++match) {
        const auto found = renaming.numbers.find((*match)[1].str() + ' ' + (*match)[2].str());
        // Copies everything since the last match up to the digits, "&lid=" included, so that just
        // the number is exchanged: "&lid=1&tid=2" with "lid 1" mapped to 41 gives "&lid=41&tid=2".
        renamed.append(from, (*match)[2].first);
        renamed += found != renaming.numbers.end() ? std::to_string(found->second) : (*match)[2].str();
        from = (*match)[2].second;
    }
    // The rest after the last match has to be added first; without a match this is the whole text,
    // and disk names are then replaced in all of it.
    return RenameDisks(renamed.append(from, text.cend()), renaming.disks);
}

/// The disks that a row names, in its preparation and its job.
std::set<std::string> DisksOf(const Json::Value& row)
{
    // The whole row is handed over as if it were the parameters of one request, so that disks in
    // its description and earlier requests are looked for as well as those of the job.
    std::set<std::string> disks;
    for (const auto& thing : ThingsOfParameters(Object{{"params", row}}, {})) {
        if (thing.starts_with("disk ")) {
            disks.insert(thing.substr(std::strlen("disk ")));
        }
    }
    return disks;
}

Json::Value DefaultDisks()
{
    // Reads the file again at each call. A file that is absent or does not parse ends in an
    // exception from jsoncpp, not in an empty list.
    Json::Value machine;
    std::ifstream(KOVA_SOURCE_DIR "/machines/default.json") >> machine;
    return machine["disks"];
}

/// A disk name that neither job has, nor the bystanders.
std::string FreeDisk(const std::set<std::string>& taken)
{
    for (const std::string first : {"", "a", "b", "c"}) {
        // Tries sdm to sdz first, without sdx and sdy, and then sdaa to sdcz. When all of them are
        // taken, the exception passes through `LayBeside` and does not end up in its `why`.
        for (char last = first.empty() ? 'm' : 'a'; last <= 'z'; ++last) {
            std::string name = "sd" + first + last;
            if (!taken.contains(name) && name != "sdx" && name != "sdy") {
                return name;
            }
        }
    }
    throw std::runtime_error("no disk name is left");
}

/// The names of the second's LUNs and targets, and the numbers and ids of what its description makes, given
/// their own.
void OwnNames(const Json::Value& row, const std::set<std::string>& touched, Renaming& renaming)
{
    // Adds a name and the id built from it: "db" gives "dbb", and "iscsilun_db" gives
    // "iscsilun_dbb". Repeating a name writes the same entries again, so the sources below may
    // overlap.
    const auto own = [&](const std::string& name) {
        if (!name.empty() && name != "bystander") {
            renaming.texts[name] = name + "b";
            renaming.texts["iscsilun_" + name] = "iscsilun_" + name + "b";
        }
    };
    for (const auto& thing : touched) {
        if (thing.starts_with("LUN ") || thing.starts_with("target ")) {
            own(thing.substr(thing.find(' ') + 1));
        }
    }
    // The job itself is looked through like the requests before it, since it may be the one that
    // makes a LUN or a target.
    std::vector<Json::Value> steps(row["before"].begin(), row["before"].end());
    steps.push_back(row);
    for (const auto& step : steps) {
        own(step["params"]["iscsi_lun"]["name"].asString());
        // A plain "name" is taken for a target's name just where the request creates a target; in
        // other requests it may name something else.
        if (step["method"] == "create" && step["api"] == "KOVA.Core.Storage.iSCSITargets") {
            own(step["params"]["name"].asString());
        }
    }
    for (const auto& target : row["describe"]["iscsi"]["targets"]) {
        own(target["name"].asString());
        // A described target 1 becomes 41. This keeps it apart from the low numbers that requests
        // are given, which `Learn` maps in a second pass.
        renaming.numbers["tid " + target["tid"].asString()] = target["tid"].asInt() + kOwnNumbers;
    }
    for (const auto& lun : row["describe"]["iscsi"]["luns"]) {
        own(lun["name"].asString());
        renaming.numbers["lid " + lun["lid"].asString()] = lun["lid"].asInt() + kOwnNumbers;
    }
    // Gathers the IQNs of requests and described targets alike; a request without one yields null,
    // which reads as an empty text and is skipped below.
    std::vector<Json::Value> iqns;
    iqns.reserve(steps.size());
    for (const auto& step : steps) {
        iqns.push_back(step["params"]["iqn"]);
    }
    for (const auto& target : row["describe"]["iscsi"]["targets"]) {
        iqns.push_back(target["iqn"]);
    }
    for (const auto& iqn : iqns) {
        if (!iqn.asString().empty()) {
            renaming.texts[iqn.asString()] = iqn.asString() + "b";
        }
    }
    // The numbers in a described space's device, id and volume path.
    static const std::regex kNumbered(
        R"(^(/dev/md|/dev/vg|pool_|volume_|ssd_|/volume)(\d+)(/volume_(\d+))?$)");
    // Shifts each number by 40: "/dev/md2" becomes "/dev/md42", and "/dev/vg1/volume_1" becomes
    // "/dev/vg41/volume_41". A text of another form comes back unchanged.
    const auto number = [](const std::string& text) {
        std::smatch match;
        if (!std::regex_match(text, match, kNumbered)) {
            return text;
        }
        std::string renamed = match[1].str() + std::to_string(std::stoi(match[2].str()) + kOwnNumbers);
        if (match[3].matched) {
            renamed += "/volume_" + std::to_string(std::stoi(match[4].str()) + kOwnNumbers);
        }
        return renamed;
    };
    for (const auto& space : row["describe"]["spaces"]) {
        for (const char* key : {"path", "id", "reference", "pool"}) {
            const std::string text = space[key].asString();
            // `emplace` keeps an entry that is already there, so a name given above is not
            // overwritten by a space's id or path.
            renaming.texts.emplace(text, number(text));
            // A volume's id need not be written in the description, so it is derived from the
            // mount path: "/volume1" also yields "volume_1" to "volume_41".
            if (key == std::string("reference") && text.starts_with("/volume")) {
                renaming.texts.emplace("volume_" + text.substr(std::strlen("/volume")),
                                       number("volume_" + text.substr(std::strlen("/volume"))));
            }
        }
        if (space["uuid"].isString()) {
            renaming.texts.emplace(space["uuid"].asString(), space["uuid"].asString() + "b");
        }
    }
}

/// What a request of the second made on its own machine, and the same on the machine of both: their devices,
/// ids and volume paths, and the numbers of LUNs and targets, which the later steps name.
void Learn(const Json::Value& wasAlone, const Json::Value& alone, const Json::Value& wasBoth,
           const Json::Value& both, Renaming& renaming)
{
    // What the list holds that it did not.
    const auto made = [](const Json::Value& was, const Json::Value& is, const char* key) {
        // Entries are told apart by the given key alone, so one that merely changed in other
        // fields does not count as made. The result keeps the order of the list.
        std::set<std::string> had;
        for (const auto& entry : was) {
            had.insert(entry[key].asString());
        }
        std::vector<Json::Value> entries;
        for (const auto& entry : is) {
            if (!had.contains(entry[key].asString())) {
                entries.push_back(entry);
            }
        }
        return entries;
    };
    const auto spacesAlone = made(wasAlone["spaces"], alone["spaces"], "uuid");
    const auto spacesBoth = made(wasBoth["spaces"], both["spaces"], "uuid");
    // What was made is paired by position: the first new space on one machine stands for the first
    // new one on the other. If one machine made more, the surplus gets no entry.
    for (size_t index = 0; index < spacesAlone.size() && index < spacesBoth.size(); ++index) {
        for (const char* key : {"path", "id", "reference"}) {
            const std::string from = spacesAlone[index][key].asString();
            const std::string to = spacesBoth[index][key].asString();
            if (!from.empty() && from != to) {
                // Overwrites an earlier entry, so later requests follow what was made last under
                // that name.
                renaming.texts[from] = to;
                if (key == std::string("reference") && from.starts_with("/volume")) {
                    renaming.texts["volume_" + from.substr(std::strlen("/volume"))] =
                        "volume_" + to.substr(std::strlen("/volume"));
                }
            }
        }
    }
    for (const auto& [list, key] : {std::pair{"luns", "lid"}, {"targets", "tid"}}) {
        const auto entriesAlone = made(wasAlone["iscsi"][list], alone["iscsi"][list], key);
        const auto entriesBoth = made(wasBoth["iscsi"][list], both["iscsi"][list], key);
        for (size_t index = 0; index < entriesAlone.size() && index < entriesBoth.size(); ++index) {
            // If the second's LUN is number 1 alone but 2 on the machine of both, "lid 1" maps to
            // 2.
            renaming.numbers[std::string(key) + ' ' + entriesAlone[index][key].asString()] =
                entriesBoth[index][key].asInt();
        }
    }
}

/// The keys of two descriptions together: lists of things side by side, the disks of both, and any other key
/// as one of them sets it.
std::optional<Json::Value> BothDescriptions(const Json::Value& first, const Json::Value& second,
                                            const Json::Value& secondDisks, std::string& why)
{
    Json::Value both = first;
    for (const auto& key : second.getMemberNames()) {
        // The second's disks come through `secondDisks` instead, cut down to those it needs and
        // already renamed.
        if (key == "disks") {
            continue;
        }
        if (key == "spaces" || key == "caches" || key == "iscsi") {
            // "iscsi" holds several lists, which are joined one by one; for "spaces" and "caches"
            // the empty text stands for the key itself. Appending to a missing list creates it.
            for (const auto& list : key == "iscsi" ? second[key].getMemberNames() : Texts{""}) {
                Json::Value& into = list.empty() ? both[key] : both[key][list];
                for (const auto& entry : list.empty() ? second[key] : second[key][list]) {
                    into.append(entry);
                }
            }
        } else if (both.isMember(key) && both[key] != second[key]) {
            why = "each has its own " + key;
            return std::nullopt;
        } else {
            both[key] = second[key];
        }
    }
    // The default disks have to be written out before the second's are appended; otherwise the
    // description would list the second's disks alone and the first would lose its own.
    if (!both.isMember("disks")) {
        both["disks"] = DefaultDisks();
    }
    for (const auto& disk : secondDisks) {
        both["disks"].append(disk);
    }
    return both;
}

// Runs one request and returns an empty text on success, else the method and the first 200
// characters of its output.
std::string Made(Machine& machine, const Json::Value& step)
{
    const Answer answer = machine.Call(step["api"].asString(), step["method"].asString(),
                                       step["params"].isNull() ? Object() : Object(step["params"]));
    // Waits before judging the answer, so that the state read afterwards includes what the request
    // left to run on.
    machine.Wait();
    return answer.outcome.status == 0 ? ""
                                      : step["method"].asString() + ": " + answer.outcome.out.substr(0, 200);
}

} // namespace

// Fixes the names first, then joins the descriptions, and last replays the second's earlier
// requests on both machines. `why` is written from the start, so it tells something only when
// nothing is returned.
std::optional<Beside> LayBeside(const Json::Value& first, const Json::Value& second,
                                const std::set<std::string>& touched, std::string& why)
{
    why = "the two preparations cannot stand side by side: ";
    Renaming renaming;
    // Every disk of the second gets a name of its own, and the description of the disk that it stands for.
    std::set<std::string> taken = DisksOf(first);
    for (const auto& disk : first["describe"].get("disks", DefaultDisks())) {
        taken.insert(disk["name"].asString());
    }
    std::set<std::string> disks = DisksOf(second);
    // The job may touch disks that its row does not name; they need names of their own too.
    for (const auto& thing : touched) {
        if (thing.starts_with("disk ")) {
            disks.insert(thing.substr(std::strlen("disk ")));
        }
    }
    for (const auto& disk : disks) {
        // The new name counts as taken at once, so that the next disk gets another: sdm, then sdn,
        // where both are free.
        taken.insert(renaming.disks[disk] = FreeDisk(taken));
    }
    Json::Value ownDisks(Json::arrayValue);
    Json::Value aloneDisks(Json::arrayValue);
    for (auto disk : second["describe"].get("disks", DefaultDisks())) {
        const auto renamed = renaming.disks.find(disk["name"].asString());
        if (renamed != renaming.disks.end()) {
            disk["name"] = renamed->second;
            if (disk.isMember("serial")) {
                // The serial changes with the name, so that the copy does not share it with the
                // first's disk of the same description.
                disk["serial"] = disk["serial"].asString() + "b";
            }
            ownDisks.append(disk);
        }
        // The second's own machine keeps all of its disks, renamed or not, while the machine of
        // both is given just the renamed ones.
        aloneDisks.append(disk);
    }
    for (const auto& disk : disks) {
        // A disk that the job names but its description lacks gets an entry with nothing but its
        // name.
        if (Entry(ownDisks, "name", renaming.disks[disk]).isNull()) {
            ownDisks.append(Object{{"name", renaming.disks[disk]}});
        }
    }
    // Has to come before the description is renamed, as it fills in the names, ids and numbers
    // used there.
    OwnNames(second, touched, renaming);
    Json::Value describeAlone = Renamed(second["describe"], renaming);
    // Replaces the disks that `Renamed` has gone over by the list built above, which also carries
    // the changed serials.
    describeAlone["disks"] = aloneDisks;
    std::string clash;
    Json::Value describeOwn = describeAlone;
    describeOwn.removeMember("disks");
    const auto describeBoth = BothDescriptions(first["describe"], describeOwn, ownDisks, clash);
    if (!describeBoth) {
        why += clash;
        return std::nullopt;
    }
    Json::Value files = first.get("files", Json::objectValue);
    for (const auto& path : second["files"].getMemberNames()) {
        // Paths can contain disk names, so they are renamed before comparing; the contents are
        // taken as they are. The same path with the same content is no clash.
        const std::string own = RenameDisks(path, renaming.disks);
        if (files.isMember(own) && files[own] != second["files"][path]) {
            why += "each has its own file " + own;
            return std::nullopt;
        }
        files[own] = second["files"][path];
    }
    if (first.isMember("kit") && second.isMember("kit") && first["kit"] != second["kit"]) {
        why += "each has its own kit";
        return std::nullopt;
    }
    // The first's preparation, then the second's request by request, each beside the same on a machine of the
    // second's own, which tells what the machine of both gives it in place of what it is given alone.
    Json::Value preparation =
        Object{{"describe", *describeBoth}, {"files", files}, {"before", first["before"]}};
    for (const auto* row : {&first, &second}) {
        if (row->isMember("kit")) {
            preparation["kit"] = (*row)["kit"];
        }
    }
    // Has no "before": the second's requests are run one at a time further down, so that each
    // one's effect can be seen.
    Json::Value ownPreparation =
        Object{{"describe", describeAlone}, {"files", files}, {"kit", preparation.get("kit", Json::Value())}};
    if (ownPreparation["kit"].isNull()) {
        ownPreparation.removeMember("kit");
    }
    Machine alone;
    Machine both;
    for (const auto& [machine, ready] : {std::pair{&alone, &ownPreparation}, {&both, &preparation}}) {
        if (const std::string failed = TryPrepare(*machine, Request{*ready}); !failed.empty()) {
            why += failed.substr(0, failed.find('\n'));
            return std::nullopt;
        }
    }
    // What the machine of both gives in place of what the second's own gives.
    Renaming given;
    // The first pass gives the names used on the second's own machine, and these are the keys of
    // `given`, so the passes cannot be swapped. `given` is captured by reference, so each call
    // uses all that has been learned so far.
    const auto renamed = [&](const Json::Value& value) { return Renamed(Renamed(value, renaming), given); };
    for (const auto& step : second["before"]) {
        const Json::Value own = renamed(step);
        // Both states have to be taken before the request runs, as `Learn` finds what was made by
        // comparing before and after.
        const Json::Value wasAlone = alone.State();
        const Json::Value wasBoth = both.State();
        // The second's own machine gets the request with the first renaming alone, the machine of
        // both with the learned one too. Both calls run even if one fails.
        if (const std::string failed = Made(alone, Renamed(step, renaming)) + Made(both, own);
            !failed.empty()) {
            why += failed.substr(0, failed.find('\n'));
            return std::nullopt;
        }
        Learn(wasAlone, alone.State(), wasBoth, both.State(), given);
        // Keeps the request as the machine of both was sent it, so that replaying the preparation
        // names the things that exist there.
        preparation["before"].append(own);
    }
    for (const auto* row : {&first, &second}) {
        for (const auto& step : (*row)["slow_before"]) {
            // These requests are not run here; the second's are just renamed, with all that its
            // earlier requests have taught.
            preparation["slow_before"].append(row == &first ? step : renamed(step));
        }
    }
    Json::Value job = renamed(second);
    for (const char* key :
         {"describe", "files", "kit", "before", "slow_before", "like", "back", "stop", "cancel"}) {
        // Drops the keys that belong to the preparation or to what follows the job, leaving the
        // job alone.
        job.removeMember(key);
    }
    Beside beside{.preparation = preparation, .second = job, .things = {}};
    for (const auto& thing : touched) {
        const size_t space = thing.find(' ');
        const std::string kind = thing.substr(0, space);
        const std::string name = thing.substr(space + 1);
        // A disk's name goes through the disk map directly. Other names are renamed as strings
        // without an id key, so a bare number among them stays as it is.
        beside.things[thing] = kind == "disk" ? "disk " + RenameDisks(name, renaming.disks)
                                              : kind + ' ' + renamed(name).asString();
    }
    return beside;
}

} // namespace whole
