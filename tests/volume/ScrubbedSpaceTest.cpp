// A scrubbing starts, pauses or stops on the space that its request found, and never on a space that has
// taken the id and the path since.
#include "support/Test.h"

#include <future>

namespace {

/// A kind of space whose scrubbing can be stopped, and how one of that kind is made and removed.
struct Scrubbed {
    const char* api;
    const char* id;
    std::function<void(Machine&, const Json::Value& disks)> make;
    std::function<void(Machine&)> remove;
    int refusal; ///< the answer to a stop that found nothing to stop
};

struct Stop {
    Scrubbed space;
    const char* method;
    const char* status; ///< what the stop leaves of the scrubbing that it was asked to stop
};

void PrintTo(const Stop& row, std::ostream* out)
{
    *out << row.space.api << ' ' << row.method;
}

class ReplacedScrubbedSpaces : public MachineTest {
protected:
    ReplacedScrubbedSpaces() { machine.Describe({{"peer", Object()}}); }

    /// Calls in another thread, and returns once the request is at the call.
    std::future<Answer> CallHeld(const char* call, const char* api, const char* method, const Object& params)
    {
        machine.Hold(call);
        auto answer = std::async(std::launch::async, [=, this] { return machine.Call(api, method, params); });
        machine.Reached(call);
        machine.ClearFaults();
        return answer;
    }

    /// The scrubbing status of the array that holds the disk.
    Json::Value ScrubbingOn(const char* disk)
    {
        const Json::Value overview = machine.Overview();
        for (const auto& pool : overview["storagePools"]) {
            for (const auto& member : pool["disks"]) {
                if (member.asString() == disk) {
                    return pool["scrubbing"]["status"];
                }
            }
        }
        return Json::nullValue;
    }

    /// A scrubbing that runs on for as long as the test needs it, while the jobs beside it take no time.
    void Scrub(const Scrubbed& space)
    {
        machine.SetTimeScale(1000);
        machine.Do(space.api, "data_scrubbing", {{"space_id", space.id}});
        machine.SetTimeScale(0);
    }
};

class AStaleStop : public ReplacedScrubbedSpaces, public WithParamInterface<Stop> {};

TEST_P(AStaleStop, LeavesTheScrubbingOfTheSpaceThatTookThePath)
{
    const auto& [space, method, status] = GetParam();
    const Object params{{"space_id", space.id}};
    space.make(machine, Ids("sda", "sdb"));
    Scrub(space);
    auto stale = CallHeld("Space::CancelDataScrubbing", space.api, method, params);
    // Meanwhile the space goes, and another that gets its id and path scrubs.
    space.remove(machine);
    space.make(machine, Ids("sdc", "sdd"));
    Scrub(space);
    EXPECT_EQ(ScrubbingOn("sdc"), "running");
    machine.Forget();
    machine.Release("Space::CancelDataScrubbing");
    EXPECT_THAT(stale.get(), Refused(space.refusal));
    EXPECT_EQ(ScrubbingOn("sdc"), "running");
    EXPECT_THAT(machine.Trace("KOVAHADataScrubbingReqDL"), IsEmpty()) << "the peer is told of no stop";
    EXPECT_THAT(machine.Log(), HasSubstr("is another since the request"));
    // The new space's own stop is still answered.
    machine.Do(space.api, method, params);
    EXPECT_EQ(ScrubbingOn("sdc"), status);
}

const Scrubbed volume{
    kVolume, "volume_1",
    [](Machine& machine, const Json::Value& disks) {
        machine.Do(kVolume, "create", {{"device_type", "raid_1"}, {"disk_id", disks}});
    },
    [](Machine& machine) {
        machine.Do(kVolume, "delete", {{"space_id", "volume_1"}, {"delete_space", true}, {"force", true}});
    },
    117};
const Scrubbed pool{kPool, "pool_1",
                    [](Machine& machine, const Json::Value& disks) {
                        machine.Do(kPool, "create", {{"device_type", "raid_1"}, {"disk_id", disks}});
                    },
                    [](Machine& machine) {
                        machine.Do(kPool, "delete", {{"space_id", "pool_1"}, {"force", true}});
                    },
                    117};
const Scrubbed blockLun{kLun, "iscsilun_b1",
                        [](Machine& machine, const Json::Value& disks) {
                            machine.Do(kLun, "create_block_lun",
                                       {{"iscsi_lun", Object{{"name", "b1"}}},
                                        {"device_type", "raid_1"},
                                        {"disk_id", disks},
                                        {"allocate_size", "0"},
                                        {"mapped_targets", Ids()}});
                        },
                        [](Machine& machine) {
                            const auto lun = Entry(machine.Overview()["iscsiLuns"], "name", "b1");
                            machine.Do(kPool, "remove_lun", {{"lid", Ids(lun["lid"])}});
                        },
                        101};

TEST_F(ReplacedScrubbedSpaces, AStaleStartLeavesTheVolumeThatTookThePath)
{
    volume.make(machine, Ids("sda", "sdb"));
    auto stale = CallHeld("Space::DoDataScrubbing", kVolume, "data_scrubbing", {{"space_id", "volume_1"}});
    volume.remove(machine);
    volume.make(machine, Ids("sdc", "sdd"));
    machine.Forget();
    machine.Release("Space::DoDataScrubbing");
    EXPECT_THAT(stale.get(), Refused(117));
    EXPECT_EQ(ScrubbingOn("sdc"), "none");
    EXPECT_THAT(machine.Log(), HasSubstr("is another since the request"));
}

INSTANTIATE_TEST_SUITE_P(Spaces, AStaleStop,
                         Values(Stop{volume, "cancel_data_scrubbing", "none"},
                                Stop{volume, "pause_data_scrubbing", "paused"},
                                Stop{pool, "cancel_data_scrubbing", "none"},
                                Stop{pool, "pause_data_scrubbing", "paused"},
                                Stop{blockLun, "cancel_data_scrubbing", "none"},
                                Stop{blockLun, "pause_data_scrubbing", "paused"}));

} // namespace
