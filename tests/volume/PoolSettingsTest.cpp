/*
 * Checks the settings, size estimates and scrubbing notices of a pool. Values are written through
 * set_setting and read back through get_setting or the overview of the pool, while EditState
 * plants states that the requests would not produce. Faults show which part of a request still
 * takes effect when another part fails.
 */
#include "volume/PoolTest.h"

namespace {

class PoolSettings : public PoolTest {
protected:
    Answer Set(const Object& settings) { return machine.Call(kPool, "set_setting", at.With(settings)); }
    Json::Value StripeCache() { return machine.Do(kPool, "get_setting", at)["stripe_cache_size"]; }

    // The settings address a pool by its device path, not by the space_id that the other pool
    // requests use.
    const Object at{{"pool_path", "/dev/vg1"}};
    const Object small{{"stripe_cache_size", "small"}};
};

TEST_F(PoolSettings, TheStripeCacheIsNamedAsItWasStored)
{
    NewPool();
    EXPECT_EQ(StripeCache(), "default");
    EXPECT_THAT(Set(small), Succeeded());
    // An array that accepts the size at once is tuned within the request, without a job.
    EXPECT_THAT(machine.Trace("QLIBCProcFork"), IsEmpty());
    EXPECT_EQ(StripeCache(), "small");
    // 512 has no name, so it comes back as a number in text. On raid_0 the stored size no longer
    // matters.
    machine.EditState([](Json::Value& state) { state["spaces"][0]["stripe_cache_size"] = 512; });
    EXPECT_EQ(StripeCache(), "512");
    machine.EditState([](Json::Value& state) { state["spaces"][0]["layout"] = "raid_0"; });
    EXPECT_EQ(StripeCache(), "not_support");
}

TEST_F(PoolSettings, OneSettingIsAppliedThoughTheOtherFails)
{
    NewPool();
    // The "é" takes two bytes in UTF-8, which makes 512 in all. It must be dropped whole, leaving
    // 510, and not be cut in half.
    const std::string fits(510, 'a');
    EXPECT_THAT(Set({{"desc", fits + "é"}, {"stripe_cache_size", "large"}}), Refused(101));
    EXPECT_EQ(machine.Pool("pool_1")["desc"], fits);

    // Now the other way round: the description fails and the stripe cache is still set.
    machine.Fail("KOVASpaceMetaSet");
    EXPECT_THAT(Set(small.With({{"desc", "new"}})), Refused(117));
    EXPECT_EQ(StripeCache(), "small");
}

TEST_F(PoolSettings, ABusyArrayIsRetriedEverMoreSlowlyAndThenGivenUp)
{
    NewPool();
    // The array stays busy at every attempt. Three sleeps per length, doubling from 1 to 1024, are
    // 11 lengths and so 33 sleeps.
    machine.Fault("KOVARAIDStripeCacheTune", {{"return", 1}});
    machine.Do(kPool, "set_setting", at.With(small));
    std::vector<int> sleeps;
    for (const auto& call : machine.Trace("sleep")) {
        sleeps.push_back(call["args"][0].asInt());
    }
    ASSERT_THAT(sleeps, SizeIs(33));
    EXPECT_THAT(std::vector(sleeps.begin(), sleeps.begin() + 7), ElementsAre(1, 1, 1, 2, 2, 2, 4));
    EXPECT_EQ(sleeps.back(), 1024);
    EXPECT_THAT(machine.Log(), HasSubstr("Total retryied 33 times."));

    // The array is still busy, so the retries need a job; if that cannot be forked, the request
    // itself fails.
    machine.Fail("QLIBCProcFork");
    EXPECT_THAT(Set(small), Refused(117));
}

TEST_F(PoolSettings, OnlyANewPoolsEstimateLosesTheReserveAndNeverGoesBelowNothing)
{
    const auto estimate = [&](const Object& params) { return machine.Do(kPool, "estimate_size", params); };
    NewPool();
    const Object basic{{"device_type", "basic"}, {"disk_id", Ids("sdd")}};
    EXPECT_EQ(estimate(basic), Object({{"size", Bytes(kHddSize - 12582912)},
                                       {"stop_service_type", "none"},
                                       {"new_pool_path", "pool_2"}}));
    // Adding sdd to the raid_5 of three disks gives 4 - 1 = 3 disks' worth, with no reserve taken
    // off.
    EXPECT_EQ(estimate(pool.With({{"disk_id", Ids("sdd")}}))["size"], Bytes(3 * kHddSize));
    // sdd is now smaller than the reserve, and the difference must end at 0 instead of turning
    // negative.
    machine.EditState([](Json::Value& state) { state["disks"][3]["size"] = 4096; });
    EXPECT_EQ(estimate(basic)["size"], "0");
}

TEST_F(PoolSettings, ThePeerIsToldOnlyOfAScrubbingThatWasStoppedHere)
{
    machine.Describe({{"peer", Object()}});
    NewPool();
    machine.Do(kPool, "set_data_scrubbing_schedule", pool.With({{"schedule", "yes"}}));
    EXPECT_EQ(machine.Pool("pool_1")["scrubbing"]["scheduled"], true);

    // Nothing is being scrubbed yet, so there is no stop to pass on.
    EXPECT_THAT(machine.Call(kPool, "pause_data_scrubbing", pool), Refused(117));
    EXPECT_THAT(machine.Trace("KOVAHADataScrubbingReqDL"), IsEmpty());
    machine.SetTimeScale(1000);
    machine.Do(kPool, "data_scrubbing", pool);
    // The peer's failure must not undo the local pause, which Do expects to succeed.
    machine.Fail("KOVAHADataScrubbingReqDL");
    machine.Do(kPool, "pause_data_scrubbing", pool);
    EXPECT_EQ(machine.Args("KOVAHADataScrubbingReqDL"), Ids(4, "/dev/vg1", 2));
}

} // namespace
