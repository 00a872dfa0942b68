// The pool's feasibility check before volumes and block LUNs are grown, repaired or migrated.
#include "support/Test.h"

namespace {

// The state is described rather than built by requests, since two of the spaces have to start out
// degraded.
class PoolCheck : public MachineTest {
protected:
    /// /volume1 on disks of its own (pool_1), a degraded /volume2 (pool_2), an empty pool (pool_3), the
    /// degraded block LUN db2 on disks of its own (pool_4), and the block LUN db on pool_5.
    PoolCheck()
    {
        // A member with a size but no disk is one that its array has lost; that makes the spaces
        // of volume_2 and db2 degraded. The disks sdd, sdh and sdk belong to no space, so the
        // tests can use them to grow, migrate and repair.
        machine.Describe({{"spaces", J(R"([
            {"path": "/dev/md2", "id": "pool_1", "kind": 1, "reference": "/volume1",
             "layout": "vkz_with_1_disk_protect", "members": [{"disk": "sda"}, {"disk": "sdb"}], "fs": {}},
            {"path": "/dev/md3", "id": "pool_2", "kind": 1, "reference": "/volume2",
             "layout": "vkz_with_1_disk_protect", "members": [{"disk": "sdc"}, {"size": 4000787030016}],
             "fs": {}},
            {"path": "/dev/vg1", "id": "pool_3", "kind": 4, "layout": "raid_1",
             "members": [{"disk": "sde"}, {"disk": "sdf"}]},
            {"path": "/dev/md4", "id": "pool_4", "kind": 2, "reference": "db2", "layout": "raid_1",
             "members": [{"disk": "sdg"}, {"size": 4000787030016}]},
            {"path": "/dev/vg2", "id": "pool_5", "kind": 4, "layout": "raid_1",
             "members": [{"disk": "sdi"}, {"disk": "sdj"}]},
            {"path": "/dev/vg2/iscsilun_db", "id": "iscsilun_db", "kind": 2, "reference": "db",
             "pool": "/dev/vg2", "size": 1000}])")},
                          {"iscsi", J(R"({"luns": [{"lid": 1, "name": "db", "uuid": "u1", "size": 1000},
                                                   {"lid": 2, "name": "db2", "uuid": "u2", "size": 1000}]})")}});
    }

    Answer Grow(const Object& params) { return machine.Call(kVolume, "expand_by_add_disk", params); }
};

TEST_F(PoolCheck, AHardReasonAgainstAVolumesOwnPoolStandsWhicheverPoolIsNamed)
{
    // The reason is tied to /dev/md2, the path of pool_1, so it only turns up when that pool is
    // the one asked about.
    machine.Describe(
        {{"feasibility", J(R"([{"type": 37, "level": "hard", "reason": "busy", "argument": "/dev/md2"}])")}});
    // Force is set from the start, which shows that it does not get past a hard reason.
    const Object grow{{"space_id", "volume_1"}, {"disk_id", Ids("sdd")}, {"force", true}};
    const auto hard = J(R"({"feasibility": {"hard": ["busy"]}})");
    const auto before = machine.State();
    EXPECT_THAT(Grow(grow), Refused(117, hard));
    // A null pool_path counts as none given, unlike the wrong values in the next test.
    EXPECT_THAT(Grow(grow.With({{"pool_path", Json::nullValue}})), Refused(117, hard));
    EXPECT_THAT(Grow(grow.With({{"pool_path", "pool_1"}})), Refused(117, hard));
    // pool_3 exists but is not the volume's pool. The request is refused as malformed, and the
    // hard reason is not reported.
    EXPECT_THAT(Grow(grow.With({{"pool_path", "pool_3"}})), Refused(101, {}));
    EXPECT_THAT(machine.Log(), HasSubstr("Bad request"));
    machine.Wait();
    // No worker was forked, so the refusals came from the requests themselves.
    EXPECT_THAT(machine.Trace("QLIBCProcFork"), IsEmpty());
    EXPECT_EQ(machine.State(), before);

    // A soft reason shows that the volume's own pool is asked about even when the request names none.
    machine.EditState([](Json::Value& state) { state["feasibility"][0]["level"] = "soft"; });
    EXPECT_THAT(Grow(grow.Without("force")), Refused(117, J(R"({"feasibility": {"soft": ["busy"]}})")));
    // Clears the calls recorded so far, so that the arguments read below belong to the forced
    // request.
    machine.Forget();
    machine.Do(kVolume, "expand_by_add_disk", grow);
    // The check gets the type and the path that the described reason carries, 37 and /dev/md2,
    // though the request named no pool.
    EXPECT_EQ(machine.Args("KOVAFeasibilityCheck"), J(R"([37, 1, [], "/dev/md2"])"));
    EXPECT_EQ(machine.Pool("pool_1")["disks"], Ids("sda", "sdb", "sdd"));
}

TEST_F(PoolCheck, APoolPathThatIsNotTheIdOfTheSpacesPoolIsABadRequest)
{
    const Object volume1{{"space_id", "volume_1"}};
    const Object db{{"space_id", "iscsilun_db"}};
    // The last column is the id of the pool that the space really lies on, the one value of
    // pool_path that is accepted.
    const std::tuple<const char*, const char*, Object, const char*> changes[] = {
        {kVolume, "expand_by_add_disk", volume1.With({{"disk_id", Ids("sdd")}}), "pool_1"},
        {kVolume, "expand_unallocated", volume1, "pool_1"},
        {kVolume, "migrate",
         volume1.With({{"disk_id", Ids("sdd", "sdh")}, {"device_type", "vkz_with_2_disk_protect"}}),
         "pool_1"},
        {kVolume, "repair", {{"space_id", "volume_2"}, {"disk_id", Ids("sdd")}}, "pool_2"},
        {kLun, "expand_by_add_disk", db.With({{"disk_id", Ids("sdk")}}), "pool_5"},
        {kLun, "expand_unallocated", db, "pool_5"},
        {kLun, "migrate", db.With({{"disk_id", Ids("sdk")}, {"device_type", "raid_5"}}), "pool_5"},
        {kLun, "repair", {{"space_id", "iscsilun_db2"}, {"disk_id", Ids("sdh")}}, "pool_4"},
    };
    // pool_9 does not exist, while pool_3 does but holds none of the spaces in the rows.
    const std::pair<const char*, Json::Value> namings[] = {
        {"of another type", 7}, {"empty", ""}, {"of no pool", "pool_9"}, {"of another pool", "pool_3"}};
    const auto before = machine.State();
    for (const auto& [api, method, params, pool] : changes) {
        SCOPED_TRACE(std::string(api) + ' ' + method);
        for (const auto& [naming, value] : namings) {
            // Without this, the log line of an earlier refusal could satisfy the check for this
            // one.
            machine.Forget();
            EXPECT_THAT(machine.Call(api, method, params.With({{"pool_path", value}, {"force", true}})),
                        Refused(101, {}))
                << naming;
            EXPECT_THAT(machine.Log(), HasSubstr("Bad request")) << naming;
            // The wrong name is caught before the feasibility check, so force has nothing to
            // override.
            EXPECT_THAT(machine.Trace("KOVAFeasibilityCheck"), IsEmpty()) << naming;
            EXPECT_THAT(machine.Trace("QLIBCProcFork"), IsEmpty()) << naming;
        }
        machine.Wait();
        EXPECT_EQ(machine.State(), before);

        // The same change, given the id of its pool, is checked against that pool and goes ahead.
        machine.Forget();
        EXPECT_THAT(machine.Call(api, method, params.With({{"pool_path", pool}})), Succeeded());
        // The fourth argument is the path of the pool that was checked; for pool_1 it is /dev/md2.
        EXPECT_EQ(machine.Args("KOVAFeasibilityCheck")[3], machine.Pool(pool)["space_path"]);
        machine.Wait();
        // Several rows use sdd, and the first one puts it into pool_1, so each row has to give its
        // disks back. The Wait above keeps a running worker from writing over the restored state.
        machine.EditState([&](Json::Value& state) { state = before; });
    }
}

} // namespace
