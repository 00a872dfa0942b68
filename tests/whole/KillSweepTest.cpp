// Every job that goes on in a worker, killed at each of the worker's calls, or stopped there, and then taken
// back by the road that its API offers: nothing of the user's may be lost, and nothing that the job took or
// half-made may stay.
#include "support/Test.h"
#include "whole/Requests.h"
#include "whole/WarmHost.h"

#include <filesystem>
#include <fstream>
#include <future>

using namespace whole;
namespace fs = std::filesystem;

namespace {

/// The kind of the space of an SSD cache's RAID, as the state holds it.
constexpr int kCacheRaid = 8;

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

/// A disk as the state holds it, without the process that keeps it, which only counts while it lives.
Json::Value Disk(const Json::Value& state, Json::ArrayIndex index)
{
    Json::Value disk = state["disks"][index];
    disk["drive"].removeMember("kept_by");
    if (disk["drive"].empty()) {
        disk.removeMember("drive");
    }
    return disk;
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

class KillSweep : public MachineTest, public WithParamInterface<Request> {
protected:
    /// Runs the job once to the end, to learn its workers' calls and what it leaves.
    void SetUp() override
    {
        Prepare(machine, GetParam());
        snapshot.emplace(machine);
        before = machine.State();
        filesBefore = Files(machine);
        Send(GetParam().Api(), GetParam().Method(), valid);
        Wait();
        const Entries trace = machine.Trace();
        ASSERT_FALSE(trace.empty());
        const Json::Value request = trace.front()["pid"];
        std::map<std::pair<int, std::string>, unsigned> counts;
        std::set<Point> seen;
        for (const auto& line : trace) {
            if (line["pid"] != request) {
                const std::string call = line["call"].asString();
                if (seen.insert({call, counts[{line["pid"].asInt(), call}]++}).second) {
                    points.emplace_back(call, counts[{line["pid"].asInt(), call}] - 1);
                }
            }
        }
        ASSERT_FALSE(points.empty()) << "the request leaves no worker";
        finished = machine.State();
        filesFinished = Files(machine);
    }

    void TearDown() override { host.EndProcess(); }

    Answer Send(const std::string& api, const std::string& method, const Json::Value& params)
    {
        return AnswerIn(host.Run({"call", api, method, Text(params)}, machine.Variables()));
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
        machine.Hold(call, skip, Machine::kForkedOnly);
        const EnvVars variables = machine.Variables();
        request = std::async(std::launch::async, [this, variables] {
            return host.Run({"call", GetParam().Api(), GetParam().Method(), Text(valid)}, variables);
        });
        int held = 0;
        Await("a worker at " + call, [&] {
            std::map<int, unsigned> made;
            std::set<int> workers;
            const Entries trace = machine.Trace();
            for (const auto& line : trace) {
                const int pid = line["pid"].asInt();
                if (pid != trace.front()["pid"].asInt()) {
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
            return request.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                   !workers.empty() && std::none_of(workers.begin(), workers.end(), alive);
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

    /// After the road back: the user's things are whole, what the job took is back, what it half-made is
    /// gone.
    void ExpectTakenBack()
    {
        ExpectNothingActioning("after the road back");
        const Json::Value state = machine.State();
        ExpectTheUsersThingsWholeAndNothingHalfMade(state);
        ExpectWhatWasTakenOutBack(state);
        ExpectFreeDisksToHoldAVolume(state);
    }

    void ExpectTheUsersThingsWholeAndNothingHalfMade(const Json::Value& state)
    {
        const auto now = Belongings(state);
        const auto had = Belongings(before);
        const auto made = Belongings(finished);
        for (const auto& [name, was] : had) {
            const auto found = now.find(name);
            if (!made.contains(name)) {
                continue; // the job's own work is to take it away
            }
            if (found == now.end()) {
                ADD_FAILURE() << name << " is lost";
            } else if (made.at(name) == was) {
                EXPECT_EQ(found->second, was) << name << ", which the job leaves alone";
            } else {
                EXPECT_EQ(found->second.isMember("fs"), was.isMember("fs")) << name;
                EXPECT_NE(found->second["ready"], false) << name;
            }
        }
        for (const auto& [name, thing] : now) {
            if (had.contains(name)) {
                continue;
            }
            // What stays of a job that was cut short must be what it makes, and finished.
            EXPECT_TRUE(made.contains(name)) << name << " is left over: " << Text(thing);
            EXPECT_NE(thing["ready"], false) << name << " is out of service";
            if (name.starts_with("target ")) {
                const auto serves = [&](const Json::Value& lun) {
                    const auto& targets = lun["targets"];
                    return std::find(targets.begin(), targets.end(), thing["tid"]) != targets.end();
                };
                const auto& luns = state["iscsi"]["luns"];
                EXPECT_TRUE(std::any_of(luns.begin(), luns.end(), serves)) << name << " serves no LUN";
            }
            if (name.starts_with("space ")) {
                const bool holdsVolume = thing["reference"].asString().starts_with("/volume");
                EXPECT_TRUE(!holdsVolume || thing.isMember("fs")) << name << " never got its file system";
                EXPECT_TRUE(thing["kind"] != kCacheRaid || now.contains("cache " + thing["path"].asString()))
                    << name << " is a cache's RAID that no configuration names";
            }
        }
    }

    /// Such as disks of the system RAID, the checks of its arrays, services or flags: each is as before the
    /// job, or as a finished run leaves it.
    void ExpectWhatWasTakenOutBack(const Json::Value& state)
    {
        for (const auto& key : before.getMemberNames()) {
            if (key == "spaces" || key == "iscsi" || key == "caches" || key == "disks") {
                continue;
            }
            EXPECT_THAT(state[key], AnyOf(Eq(before[key]), Eq(finished[key]))) << key;
        }
        for (Json::ArrayIndex i = 0; i < before["disks"].size(); ++i) {
            EXPECT_THAT(Disk(state, i), AnyOf(Eq(Disk(before, i)), Eq(Disk(finished, i))))
                << "disk " << before["disks"][i]["name"];
        }
        auto filesNow = Files(machine);
        std::set<std::string> paths;
        for (const auto* all : {&filesNow, &filesBefore, &filesFinished}) {
            for (const auto& entry : *all) {
                paths.insert(entry.first);
            }
        }
        const auto in = [](const auto& all, const std::string& path) {
            const auto found = all.find(path);
            return found != all.end() ? std::optional(found->second) : std::nullopt;
        };
        for (const auto& path : paths) {
            EXPECT_THAT(in(filesNow, path), AnyOf(Eq(in(filesBefore, path)), Eq(in(filesFinished, path))))
                << path;
        }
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
            return; // another road, which another point covers
        }
        machine.ClearFaults();
        if (stop) {
            const Json::Value& step = GetParam().row["stop"];
            const Answer stopped = machine.Call(step["api"].asString(), step["method"].asString(),
                                                Object(step.get("params", Json::objectValue)));
            EXPECT_THAT(stopped, AnyOf(Succeeded(), Refused(stopped.json["error"]["code"].asInt())));
        } else {
            machine.Kill(held);
        }
        machine.Release(point.first);
        request.get();
        Wait();
        // The machine promises that a killed process leaves no lock and no progress record.
        ExpectNothingActioning("after the worker's end");
        for (const auto& back : GetParam().row["back"]) {
            if (back == "boot") {
                machine.Run("kova-autovolume", {"bootup"});
                continue;
            }
            const Json::Value& step = back == "again" ? GetParam().row : back;
            const Answer answer = Send(step["api"].asString(), step["method"].asString(),
                                       step.get("params", Json::objectValue));
            EXPECT_THAT(answer, AnyOf(Succeeded(), Refused(answer.json["error"]["code"].asInt())))
                << PrintToString(answer);
            Wait();
        }
        ExpectTakenBack();
    }

    WarmHost host;
    const Json::Value valid = GetParam().row.get("params", Json::objectValue);
    std::optional<Snapshot> snapshot;
    Json::Value before;
    Json::Value finished;
    std::map<std::string, std::string> filesBefore;
    std::map<std::string, std::string> filesFinished;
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
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Every, KillSweep, ValuesIn(Jobs()), RowName);

} // namespace
