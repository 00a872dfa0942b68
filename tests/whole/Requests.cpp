#include "whole/Requests.h"

#include "support/Kit.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

using namespace support;
namespace fs = std::filesystem;

namespace whole {
namespace {

/// The lock of the state, which the platform creates as it first changes it.
constexpr const char* kStateLock = "/var/lib/kova/machine.lock";

/// The platform creates this file before it forks.
constexpr const char* kBackgroundLock = "/run/kova/background.lock";

constexpr const char* kBystanders = R"({
    "disks": [{"name": "sdx", "system": "none"}, {"name": "sdy", "kind": "ssd", "system": "none"}],
    "spaces": [{"path": "/dev/md91", "id": "pool_90", "kind": 1, "reference": "/volume90", "layout": "basic",
                "size": 4000000000, "members": [{"disk": "sdx", "size": 4000000000}], "fs": {"size": 4000000000}},
               {"path": "/dev/md92", "id": "ssd_90", "kind": 8, "layout": "basic", "size": 1000000,
                "members": [{"disk": "sdy", "size": 1000000}]}],
    "caches": [{"path": "/dev/md92", "target": "/volume90", "attached": true}]})";

constexpr const char* kBystanderLun =
    R"({"lid": 90, "name": "bystander", "size": 1000, "location": "/volume90"})";

std::vector<Request> ReadRequests()
{
    const fs::directory_iterator folder(KOVA_SOURCE_DIR "/tests/whole/requests");
    std::vector<Request> requests;
    for (const auto& file : std::set<fs::path>(begin(folder), end(folder))) {
        Json::Value rows;
        std::ifstream(file) >> rows;
        for (auto& row : rows) {
            const Json::Value like =
                row.isMember("like") ? Entry(rows, "method", row["like"]) : Json::Value();
            for (const char* key : {"describe", "files", "kit", "before", "slow_before"}) {
                if (like.isMember(key) && !row.isMember(key)) {
                    row[key] = like[key];
                }
            }
            requests.push_back({row});
        }
    }
    return requests;
}

Object OrEmpty(const Json::Value& object)
{
    return object.isNull() ? Object() : Object(object);
}

/// Whether the file only carries a lock: an empty file named *.lock among the run-time or kept state, as a
/// claim of the module or the platform makes it on its first use and leaves behind for the next one. It
/// says nothing of what the claim held, so a run that took the claim ends as one that never did.
bool OnlyCarriesALock(const fs::directory_entry& entry, const std::string& path)
{
    std::error_code failed;
    return path.ends_with(".lock") && (path.starts_with("/run/") || path.starts_with("/var/lib/")) &&
           entry.file_size(failed) == 0 && !failed;
}

} // namespace

void PrintTo(const Request& request, std::ostream* out)
{
    if (request.row.isMember("program")) {
        *out << request.row["program"].asString() << ' '
             << Text(request.row.get("args", request.row["action"]));
        return;
    }
    *out << request.Api() << ' ' << request.Method();
}

const std::vector<Request>& AllRequests()
{
    static const std::vector<Request> requests = ReadRequests();
    return requests;
}

const std::vector<Request>& AllPrograms()
{
    static const std::vector<Request> programs = [] {
        Json::Value rows;
        std::ifstream(KOVA_SOURCE_DIR "/tests/whole/programs.json") >> rows;
        const auto reference = [](const Json::Value& row) { return row.get("name", row["action"]); };
        std::vector<Request> all;
        for (auto& row : rows) {
            for (const auto& like : rows) {
                for (const char* key : {"describe", "before"}) {
                    if (row.isMember("like") && reference(like) == row["like"] && !row.isMember(key) &&
                        like.isMember(key)) {
                        row[key] = like[key];
                    }
                }
            }
            all.push_back({row});
        }
        return all;
    }();
    return programs;
}

std::string JobName(const Request& job)
{
    const Json::Value& row = job.row;
    if (!row.isMember("program")) {
        return RowName(testing::TestParamInfo<Request>(job, 0));
    }
    std::string name = row["program"].asString();
    for (const auto& part : {row["args"].get(0u, ""), row["action"], row["name"]}) {
        name += part.isString() && !part.asString().empty()
                    ? '_' + part.asString().substr(0, part.asString().find('&'))
                    : "";
    }
    std::replace_if(
        name.begin(), name.end(), [](char c) { return std::isalnum(c) == 0; }, '_');
    return name;
}

std::string RowName(const testing::TestParamInfo<Request>& info)
{
    std::string name = info.param.Api().substr(std::strlen("KOVA.")) + '_' + info.param.Method();
    if (info.param.row.isMember("name")) {
        name += '_' + info.param.row["name"].asString();
    }
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

std::map<std::string, Json::Value> Belongings(const Json::Value& state)
{
    std::map<std::string, Json::Value> belongings;
    for (const auto& space : state["spaces"]) {
        belongings["space " + space["path"].asString()] = space;
    }
    for (const auto& lun : state["iscsi"]["luns"]) {
        belongings["LUN " + lun["name"].asString()] = lun;
    }
    // A target that a LUN's creation makes has a name of chance, so its number names it.
    for (const auto& target : state["iscsi"]["targets"]) {
        belongings["target " + target["tid"].asString()] = target;
    }
    for (const auto& cache : state["caches"]) {
        belongings["cache " + cache["path"].asString()] = cache;
    }
    return belongings;
}

std::map<std::string, std::string> Files(Machine& machine)
{
    static const std::regex kTime(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)");
    std::map<std::string, std::string> files;
    const std::string& root = machine.Root();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string().substr(root.size());
        if (entry.is_regular_file() && !path.ends_with("_time") && path != kStateFile && path != kStateLock &&
            !OnlyCarriesALock(entry, path) && !path.starts_with("/var/log/") &&
            !path.starts_with("/run/kova/") && !path.starts_with("/run/lock/")) {
            files[path] = std::regex_replace(machine.ReadFile(path), kTime, "TIME");
        }
    }
    return files;
}

void Prepare(Machine& machine, const Request& request)
{
    EXPECT_EQ(TryPrepare(machine, request), "") << machine.Log();
}

std::string TryPrepare(Machine& machine, const Request& request)
{
    std::string failed;
    const auto make = [&](const Json::Value& step) {
        const Answer answer =
            machine.Call(step["api"].asString(), step["method"].asString(), OrEmpty(step["params"]));
        if (answer.outcome.status != 0 && failed.empty()) {
            failed = step["api"].asString() + ' ' + step["method"].asString() + ": " + answer.outcome.out +
                     answer.outcome.err;
        }
    };
    const Json::Value& row = request.row;
    machine.Describe(OrEmpty(row["describe"]));
    for (const auto& path : row["files"].getMemberNames()) {
        machine.WriteFile(path, row["files"][path].asString());
    }
    if (row.isMember("kit")) {
        machine.WriteFile(row["kit"].asString(), Kit(1));
    }
    for (const auto& step : row["before"]) {
        make(step);
        machine.Wait();
    }
    machine.SetTimeScale(1000);
    for (const auto& step : row["slow_before"]) {
        make(step);
    }
    machine.SetTimeScale(0);
    machine.EditState([](Json::Value& state) {
        const Json::Value bystanders = J(kBystanders);
        for (const auto& list : bystanders.getMemberNames()) {
            for (const auto& entry : bystanders[list]) {
                state[list].append(entry);
            }
        }
        state["iscsi"]["luns"].append(J(kBystanderLun));
        // As on a machine whose services have run: their database has its volume, which it keeps while that
        // volume stays.
        if (state["services"]["database_volume"].asString().empty()) {
            state["services"]["database_volume"] = "/volume90";
        }
    });
    machine.Forget();
    return failed;
}

void FoldTimes(Json::Value& value)
{
    static const std::regex kTime(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)");
    if (value.isObject()) {
        // A job's work with no process behind it is timed by the clock.
        if (value.size() == 2 && value.isMember("start") && value.isMember("end")) {
            value = "TIME";
            return;
        }
        for (const auto& key : value.getMemberNames()) {
            // Some records keep the time in seconds.
            if (value[key].isIntegral() &&
                (key == "updated" || key == "db_last_update_time" || key == "time")) {
                value[key] = "TIME";
            }
            FoldTimes(value[key]);
        }
    } else if (value.isArray()) {
        for (auto& item : value) {
            FoldTimes(item);
        }
    } else if (value.isString() && std::regex_search(value.asString(), kTime)) {
        value = std::regex_replace(value.asString(), kTime, "TIME");
    }
}

Snapshot::Snapshot(Machine& machine) : machine_(machine)
{
    fs::remove(machine.Root() + kBackgroundLock);
    for (const auto& entry : fs::recursive_directory_iterator(machine.Root())) {
        const std::string path = entry.path().string().substr(machine.Root().size());
        if (entry.is_directory()) {
            folders_.insert(path);
        } else {
            files_[path] = machine.ReadFile(path);
        }
    }
}

bool Snapshot::HasMoved() const
{
    return machine_.Exists(kBackgroundLock) || machine_.ReadFile(kStateFile) != files_.at(kStateFile);
}

void Snapshot::Restore()
{
    const std::string& root = machine_.Root();
    const std::vector<fs::path> present(fs::recursive_directory_iterator(root), {});
    for (const auto& entry : present) {
        const std::string path = entry.string().substr(root.size());
        if (!folders_.contains(path) && !files_.contains(path)) {
            fs::remove_all(entry);
        }
    }
    for (const auto& folder : folders_) {
        fs::create_directory(root + folder);
    }
    for (const auto& [path, text] : files_) {
        std::error_code missing;
        if (fs::file_size(root + path, missing) != text.size() ||
            (!text.empty() && machine_.ReadFile(path) != text)) {
            machine_.WriteFile(path, text);
        }
    }
}

} // namespace whole
