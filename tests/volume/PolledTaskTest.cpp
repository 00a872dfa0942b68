/*
 * Starts pool and volume changes that answer at once with a task, then follows each task through
 * get_progress to its last answer. Finish does both steps and hands that answer to the test, which
 * compares it with Success or GivenUp. Tests that look at a task midway use Call and stop the
 * background work at a named call with Hold, Reached and Release. A hold or fault has to be set
 * before the request that is to run into it, and Wait has to come before a final state is read.
 */
#include "volume/PoolTest.h"

namespace {

class PolledTasks : public PoolTest {
protected:
    // The data of the starting answer is passed on unchanged as the parameters of get_progress, so
    // it has to carry the task_id itself.
    Json::Value Progress(const Json::Value& started)
    {
        return machine.Call(kCorePool, "get_progress", started).Data();
    }

    /// The last answer of the task that a request starts.
    Json::Value Finish(const char* api, const char* method, const Object& params)
    {
        // Progress is asked only once, so this relies on Do returning after the task has ended; a
        // task still running fails the next check.
        const auto status = Progress(machine.Do(api, method, params));
        EXPECT_EQ(status["finished"], true);
        return status["answer"];
    }

    static Json::Value Success(const Object& data) { return Object{{"success", true}, {"data", data}}; }
    // The code sits inside the task's answer: the request that started the task had succeeded. The
    // extra tells which pool or volume was given up on.
    static Json::Value GivenUp(const Json::Value& extra)
    {
        return Object{{"success", false}, {"error", Object{{"code", 117}, {"extra", extra}}}};
    }

    const Object firstPool{{"pool_path", "pool_1"}};
    // Sizes and counts are strings here, but is_disk_check has to be a real boolean:
    // RefusalsStartNothing sends it as "true" and gets 114.
    const Object creation{{"allocate_size", "0"},    {"disk_id", Ids("sda", "sdb", "sdc")},
                          {"device_type", "raid_5"}, {"is_pool_child", false},
                          {"is_disk_check", true},   {"spare_disk_count", "0"}};
};

TEST_F(PolledTasks, APoolAndItsVolumesFromCreationToDeletion)
{
    const Object second{{"vol_path", "/volume2"}};
    EXPECT_EQ(Finish(kCorePool, "create", creation), Success(firstPool));
    EXPECT_EQ(Finish(kCorePool, "expand_by_add_disk", pool.With({{"disk_id", Ids("sdd")}})),
              Success(firstPool));
    // RAID 5 spends one disk's worth on parity, so the four disks sda to sdd give 3 * kHddSize.
    EXPECT_EQ(machine.Pool("pool_1")["size"]["total"], Bytes(3 * kHddSize));

    const Object onPool = firstPool.With({{"allocate_size", "1000"}});
    // This volume takes /volume1, which is why the same request made again answers with /volume2.
    Finish(kCoreVolume, "create_on_pool", onPool);
    EXPECT_EQ(Finish(kCoreVolume, "create_on_pool", onPool), Success(second));
    EXPECT_EQ(Finish(kCoreVolume, "expand_pool_child", {{"space_id", "volume_2"}, {"new_size", "5000"}}),
              Success(second));
    EXPECT_EQ(machine.Volume("volume_2")["size"]["total"], "5000");
    // 1000 for volume_1, which was left alone, and 5000 for volume_2 after its growth.
    EXPECT_EQ(machine.Pool("pool_1")["size"]["used"], "6000");
    // This volume gets disks of its own, so it outlives pool_1 and can take over the database when
    // the pool is deleted.
    EXPECT_EQ(Finish(kCoreVolume, "create", creation.With({{"disk_id", Ids("sde", "sdf", "sdg")}})),
              Success({{"vol_path", "/volume3"}}));

    AddTrimTask();
    EXPECT_EQ(Finish(kCorePool, "delete", pool), Success(firstPool));
    EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Began(), Ended(true)));
    EXPECT_THAT(Column(machine.Overview()["volumes"], "id"), ElementsAre("volume_3"));
    EXPECT_EQ(machine.State()["services"]["database_volume"], "/volume3");
    EXPECT_FALSE(HasTrimTask());
}

TEST_F(PolledTasks, ATaskRunsForAsLongAsItsPoolIsBusy)
{
    // An older job keeps the space lock, so the new pool has to wait its turn.
    machine.Hold("Space::Create");
    // This pool gets the id pool_1, so the polled creation below becomes pool_2.
    machine.Call(kPool, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdh")}});
    machine.Reached("Space::Create");
    const auto started = machine.Call(kCorePool, "create", creation).Data();
    // The same answer is expected before and after the end: only the finished flag tells a caller
    // whether the success already holds.
    const auto answer = Success({{"pool_path", "pool_2"}});
    EXPECT_EQ(machine.Pool("pool_2")["status"], "creating");
    // Fifteen listings are more than the ten misses that end a task, so polls that find the pool
    // busy must not be counted as misses.
    machine.Reached("Pool::DumpPools", 15);
    EXPECT_EQ(Progress(started), Object({{"finished", false}, {"answer", answer}}));

    machine.Release("Space::Create");
    machine.Wait();
    EXPECT_EQ(Progress(started), Object({{"finished", true}, {"answer", answer}}));
    EXPECT_EQ(machine.Pool("pool_2")["status"], "normal");
}

TEST_F(PolledTasks, TenMissesEndATask)
{
    // Each row has a request, the call that is made to go wrong, its fault, and the identity that
    // the answer must carry. A deletion knows its pool from the request, so it can still name it.
    const std::tuple<const char*, const char*, Object, const char*, Object, Object> rows[] = {
        {kCorePool, "create", creation, "Pool::FindUnsedPoolPath", {{"fail", true}}, {{"pool_path", ""}}},
        {kCorePool, "delete", pool, "PoolHandler::DeletePool", {{"return", true}}, firstPool},
        {kCorePool, "delete", pool, "Pool::DumpPools", {{"fail", true}}, firstPool},
        {kCoreVolume, "create", creation, "Volume::FindUnusedPath", {{"fail", true}}, {{"vol_path", ""}}},
    };
    for (const auto& [api, method, params, call, fault, identity] : rows) {
        SCOPED_TRACE(call);
        Afresh();
        machine.Fault(call, fault);
        EXPECT_EQ(Finish(api, method, params), GivenUp(identity));
        // A task sleeps once for each poll, so ten misses in a row leave ten sleeps.
        EXPECT_THAT(machine.Trace("sleep"), SizeIs(10));
        // This checks both directions: the message has to be logged for the pool requests and must
        // be missing for the volume request.
        EXPECT_EQ(machine.Log().find("Failed to wait") != std::string::npos, api == kCorePool);
    }
}

TEST_F(PolledTasks, BusyPollsDoNotForgiveEarlierMisses)
{
    NewPool();
    // The deletion never starts, so each poll that finds the pool idle is a miss.
    machine.Fault("PoolHandler::DeletePool", {{"return", true}});
    // Two sleeps pass and the third is held, at which point three misses have been counted.
    machine.Hold("sleep", 2);
    // Five listings pass and the sixth is held, so the expansion can end between two known polls.
    machine.Hold("Pool::DumpPools", 5);
    const auto started = machine.Call(kCorePool, "delete", pool).Data();
    // Reached gives the process id of the polling task, which the count at the end needs.
    const int task = machine.Reached("sleep", 3);

    // Another job keeps the pool busy for the fourth and fifth polls.
    machine.Hold("Space::Expand");
    machine.Call(kPool, "expand_by_add_disk", pool.With({{"disk_id", Ids("sdd")}}));
    machine.Reached("Space::Expand");
    // The fourth and fifth polls now find the expansion running, and the sixth stops at its
    // listing.
    machine.Release("sleep");
    machine.Reached("Pool::DumpPools", 6);
    machine.Release("Space::Expand");
    Await("the end of the expansion", [&] { return machine.Pool("pool_1")["is_actioning"] == false; });
    // From the sixth poll on the pool is idle again, so misses four to ten fall on polls six to
    // twelve. Had the busy polls reset the count, the task would have gone on to a fifteenth.
    machine.Release("Pool::DumpPools");
    machine.Wait();

    EXPECT_EQ(Progress(started)["answer"], GivenUp(firstPool));
    // Three misses and seven more make ten, after twelve polls.
    const auto sleeps = machine.Trace("sleep");
    // Only the sleeps of the polling process are counted, since the trace can hold those of other
    // processes too.
    EXPECT_EQ(std::ranges::count(sleeps, task, [](const Json::Value& line) { return line["pid"].asInt(); }),
              12);
}

TEST_F(PolledTasks, ATaskThatIsKilledOrCannotStartIsAFailure)
{
    machine.Hold("Pool::DumpPools");
    const auto started = machine.Call(kCorePool, "create", creation).Data();
    // The task dies at its first listing, so it can't report its own end; get_progress still has
    // to call it finished, and the failure names no pool.
    machine.Kill(machine.Reached("Pool::DumpPools"));
    machine.Wait();
    EXPECT_EQ(Progress(started), Object({{"finished", true}, {"answer", GivenUp({})}}));

    // When the task can't even start, the request itself is refused, so no caller is left polling.
    machine.Fail("APIPolling::Start");
    EXPECT_THAT(machine.Call(kCorePool, "delete", pool), Refused(117, 2));
}

TEST_F(PolledTasks, RefusalsStartNothing)
{
    NewPoolWithVolume();
    NewVolume("basic", Ids("sdh"));
    // From /run/kova/tasks the id ../../secret leads to /run/secret.json. Both files exist, so a
    // refusal of that id can't be put down to a missing file.
    machine.WriteFile("/run/kova/tasks/x.json", "{}");
    machine.WriteFile("/run/secret.json", "{}");
    const auto before = machine.State();
    // One byte past two disks' worth, which is too much both for a new volume on pool_1 and for
    // growing volume_1.
    const std::string tooMuch = Bytes(2 * kHddSize + 1);
    // The last column is the error code. A missing or mistyped parameter gives 114, and so does
    // the unknown volume_9. A well-formed request that the present state rules out gives 117, such
    // as a disk already in use, or a new size of 999 for a volume of 1000. The deletions give 101.
    const std::tuple<const char*, const char*, Object, int> rows[] = {
        {kCorePool, "create", creation.Without("is_disk_check"), 114},
        {kCorePool, "create", creation.With({{"is_disk_check", "true"}}), 114},
        {kCorePool, "create", creation, 117},
        {kCorePool, "expand_by_add_disk", pool.With({{"disk_id", "sdd"}}), 114},
        {kCorePool, "expand_by_add_disk", pool.With({{"disk_id", Ids("sda")}}), 117},
        {kCorePool, "delete", {}, 101},
        // Neither is in the list under that id, so the task would report it gone at once.
        {kCorePool, "delete", {{"space_id", "/dev/vg1"}}, 101},
        {kCorePool, "delete", {{"space_id", "pool_2"}}, 101},
        {kCorePool, "get_progress", {{"task_id", ""}}, 114},
        {kCoreVolume, "create", creation, 117},
        {kCoreVolume, "create_on_pool", firstPool.With({{"allocate_size", tooMuch}}), 117},
        {kCoreVolume, "expand_pool_child", {{"space_id", "volume_9"}, {"new_size", "1"}}, 114},
        {kCoreVolume, "expand_pool_child", {{"space_id", "volume_1"}, {"new_size", "999"}}, 117},
        {kCoreVolume, "expand_pool_child", {{"space_id", "volume_1"}, {"new_size", tooMuch}}, 117},
    };
    for (const auto& [api, method, params, code] : rows) {
        EXPECT_THAT(machine.Call(api, method, params), Refused(code)) << method << Text(params);
    }
    for (const char* id : {"storage-0", "../../secret"}) {
        EXPECT_THAT(machine.Call(kCorePool, "get_progress", {{"task_id", id}}), Refused(117, 1)) << id;
    }
    EXPECT_THAT(machine.Trace("APIPolling::Start"), IsEmpty());
    EXPECT_EQ(machine.State(), before);
}

// A cache holds its volume at the size that it was made for: the work looks for one again once it holds the
// lock, since one may have been stacked while it waited.
TEST_F(PolledTasks, APoolChildThatGotACacheMeanwhileIsNotGrown)
{
    NewPoolWithVolume();
    const Object cache{{"cacheMode", "readCache"},     {"skipSeqIO", false},
                       {"raidType", "raid_1"},         {"size", "1073741824"},
                       {"disk_id", Ids("sdi", "sdj")}, {"reference_path", "volume_1"}};
    const Object grow{{"space_id", "volume_1"}, {"new_size", "5000"}};
    // The cache creation stops here with the lock held. The growth request still finds no cache,
    // so it is accepted and its work waits for the lock.
    machine.Hold("KOVASpaceBlockAlloc");
    EXPECT_THAT(machine.Call(kCache, "create", cache), Succeeded());
    machine.Reached("KOVASpaceBlockAlloc");
    const auto started = machine.Call(kCoreVolume, "expand_pool_child", grow);
    EXPECT_THAT(started, Succeeded());
    machine.Release("KOVASpaceBlockAlloc");
    machine.Wait();
    // The task counts as finished although the growth failed: it only waits until the pool is no
    // longer busy.
    EXPECT_EQ(Progress(started.Data())["finished"], true);
    EXPECT_THAT(machine.Actions("ExpandPoolChild"), ElementsAre(Began(), Ended(false)));
    EXPECT_THAT(machine.Log(), HasSubstr("ssd_cache_mounted"));
    EXPECT_EQ(machine.Volume("volume_1")["size"]["total"], "1000");
    EXPECT_EQ(machine.Volume("volume_1")["cache"]["status"], "normal");
    // With the cache in place the same request is turned down at once, for the reason that the
    // work had logged.
    EXPECT_EQ(machine.Call(kCoreVolume, "expand_pool_child", grow).Extra()["errinfo"]["key"],
              "ssd_cache_mounted");
}

TEST_F(PolledTasks, ThePoolListHasPoolsThenUnusedSpacesThenDeployedOnes)
{
    // The ids follow the order of creation: the volume's space is pool_1, the unused space pool_2
    // and the pool pool_3. The expected list runs the other way, so sorting by id would not pass.
    NewVolume("basic", Ids("sdh"));
    machine.Do(kPool, "create",
               {{"device_type", "basic"}, {"disk_id", Ids("sdg")}, {"is_unused_space", true}});
    NewPool();
    // Both parameters are JSON values so that a wrong type, such as the string "10", can be sent
    // too.
    const auto list = [&](const Json::Value& offset, const Json::Value& limit) {
        return machine.Call(kCorePool, "list", {{"offset", offset}, {"limit", limit}});
    };
    EXPECT_THAT(Column(list(0, -1).Data()["pools"], "id"), ElementsAre("pool_3", "pool_2", "pool_1"));
    // Offset 1 plus INT_MAX does not fit an int, yet the rest of the list has to come back.
    EXPECT_THAT(Column(list(1, INT_MAX).Data()["pools"], "id"), ElementsAre("pool_2", "pool_1"));
    EXPECT_EQ(list(2, 0).Data()["pools"], Ids());
    EXPECT_THAT(list(-1, 1), Refused(101));
    EXPECT_THAT(list(0, "10"), Refused(101));
    machine.Fail("Pool::DumpPools");
    EXPECT_THAT(list(0, 1), Refused(101));
}

} // namespace
