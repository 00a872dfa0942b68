#include "support/Jobs.h"
#include "volume/PoolTest.h"

namespace {

const Object kPoolId{{"space_id", "pool_1"}};
const Object kBlockLun{
    {"iscsi_lun", Object{{"name", "db"}}}, {"device_type", "raid_1"}, {"disk_id", Ids("sdd", "sde")}};

void OnePool(Machine& machine)
{
    NewPool(machine);
}

/// A job on an existing pool; only a change of the pool's arrays re-tunes their stripe caches.
Job Change(const char* method, const Object& params, const char* task, const char* firstStep,
           const char* action, bool retunes, std::function<void(Machine&)> prepare = OnePool)
{
    return ChangeJob({
        .api = kPool,
        .method = method,
        .params = kPoolId.With(params),
        .task = task,
        .lock = "1",
        .firstStep = firstStep,
        .action = action,
        .retunes = retunes,
        .prepare = std::move(prepare),
    });
}

const Job poolJobs[] = {
    {
        .name = "Create",
        .api = kPool,
        .method = "create",
        .params = {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}},
        .steps = {kForked,
                  {"ProgressBegin 1 14", "KOVASpaceLock 1", "KOVARAIDResyncSpeedMinimize",
                   "ProgressUpdate 1 0", "ActionLog::Create start", "KOVARAIDStripeCacheTune",
                   "KOVARAIDResyncSpeedUpdate", "ActionLog::Create end true", "KOVASpaceUnLock",
                   "ProgressEnd 0", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 1 14", "KOVASpaceLock 1", "KOVARAIDStripeCacheTune",
                    "KOVARAIDResyncSpeedUpdate", "ActionLog::Create end false", "ProgressEnd 0", "_exit 0"}},
    },
    {
        // Done in the request: nothing acts on the finished pool, so it is deleted.
        .name = "CancelCreate",
        .api = kPool,
        .method = "cancel_create",
        .params = kPoolId,
        .steps = {{"ActionLog::CancelCreate start", "sleep 1", "ActionLog::CancelCreate end true"}},
        .prepare = OnePool,
    },
    {
        // The services of the pool's volumes are stopped, and started again after the end entry.
        .name = "Delete",
        .api = kPool,
        .method = "delete",
        .params = kPoolId,
        .steps = {kForked,
                  {"ProgressBegin 3 14 -1", "KOVASpaceLock 1", "KOVARAIDResyncSpeedMinimize",
                   "ActionLog::Delete start", "ProgressUpdate 8 -1", "ProgressUpdate 10 -1",
                   "ActionLog::Delete end true", "ProgressUpdate 9 -1", "ProgressEnd -1",
                   "KOVARAIDStripeCacheTune", "KOVARAIDResyncSpeedUpdate", "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 3 14 -1", "KOVASpaceLock 1", "ActionLog::Delete end false",
                    "ProgressEnd -1", "KOVARAIDStripeCacheTune", "KOVARAIDResyncSpeedUpdate", "_exit 0"}},
        .prepare =
            [](Machine& machine) {
                NewVolume(machine, "raid_5", Ids("sda", "sdb", "sdc"),
                          {{"is_pool_child", true}, {"allocate_size", "1000"}});
                AddTrimTask(machine);
            },
    },
    {
        // An empty pool without a trim task: no service is stopped, and there is no task to remove.
        .name = "DeleteEmpty",
        .api = kPool,
        .method = "delete",
        .params = kPoolId,
        .steps = {kForked,
                  {"ProgressBegin 3 14 -1", "KOVASpaceLock 1", "KOVARAIDResyncSpeedMinimize",
                   "ActionLog::Delete start", "ProgressUpdate 10 -1", "ActionLog::Delete end true",
                   "ProgressEnd -1", "KOVARAIDStripeCacheTune", "KOVARAIDResyncSpeedUpdate",
                   "KOVASpaceUnLock", "_exit 0"}},
        .prepare = OnePool,
    },
    {
        .name = "RemoveLun",
        .api = kPool,
        .method = "remove_lun",
        .params = {{"lid", Ids(1)}},
        .steps = {kForked,
                  {"ProgressBegin 3 14 0", "KOVASpaceLock 1", "KOVARAIDResyncSpeedMinimize",
                   "ActionLog::Delete start", "ActionLog::Delete end true", "ProgressEnd 0",
                   "KOVARAIDResyncSpeedUpdate", "KOVARAIDStripeCacheTune", "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 3 14 0", "KOVASpaceLock 1", "ActionLog::Delete end false", "ProgressEnd 0",
                    "KOVARAIDResyncSpeedUpdate", "KOVARAIDStripeCacheTune", "_exit 0"}},
        .prepare = [](Machine& machine) { machine.Do(kLun, "create_block_lun", kBlockLun); },
    },
    {
        // A LUN without a space of its own has no meta record: the job closes without opening anything.
        .name = "RemoveLunWithoutSpace",
        .api = kPool,
        .method = "remove_lun",
        .params = {{"lid", Ids(9)}},
        .steps = {kForked,
                  {"ActionLog::Delete end false", "ProgressEnd 0", "KOVARAIDResyncSpeedUpdate",
                   "KOVARAIDStripeCacheTune", "_exit 0"}},
    },
    Change("expand_by_add_disk", {{"disk_id", Ids("sdd")}}, "5", "1", "ExpandByAddDisk", true),
    Change("expand_unallocated", {}, "6", "5", "ExpandUnalloc", false),
    Change("expand_unfinished_vkz", {}, "22", "1", "ExpandUnfinishedVKZ", false),
    Change("repair", {{"disk_id", Ids("sdd")}}, "4", "1", "Repair", false,
           [](Machine& machine) {
               NewPool(machine);
               LoseDisk(machine, "sda");
           }),
    Change("migrate", {{"disk_id", Ids("sdd")}, {"device_type", "raid_6"}}, "7", "1", "Migrate", true),
    {
        // The first re-tune finds the arrays busy; a child retries, ever more slowly, without a lock.
        .name = "SetSettingRetriesTheTune",
        .api = kPool,
        .method = "set_setting",
        .params = {{"pool_path", "/dev/vg1"}, {"stripe_cache_size", "small"}},
        .steps = {{"KOVARAIDStripeCacheTune", "fork"},
                  {"sleep 1", "KOVARAIDStripeCacheTune", "sleep 1", "KOVARAIDStripeCacheTune", "sleep 1",
                   "KOVARAIDStripeCacheTune", "sleep 2", "KOVARAIDStripeCacheTune", "_exit 0"}},
        .prepare =
            [](Machine& machine) {
                NewPool(machine);
                machine.Fault("KOVARAIDStripeCacheTune", {{"return", 1}, {"times", 3}});
            },
    },
};

INSTANTIATE_TEST_SUITE_P(Pools, Jobs, ValuesIn(poolJobs), JobName);

using PoolCreation = PoolTest;

TEST_F(PoolCreation, TheUnusedSpaceFlagTakesThePathFromTheUnusedSpaces)
{
    const std::tuple<const char*, Object, const char*, const char*> rows[] = {
        {"sda", {{"is_unused_space", true}}, "Pool::FindUnsedUnusedSpacePath", "/dev/md2"},
        {"sdb", {{"is_unused_space", false}}, "Pool::FindUnsedPoolPath", "/dev/vg2"},
        {"sdc", {}, "Pool::FindUnsedPoolPath", "/dev/vg3"},
    };
    for (const auto& [disk, flag, search, path] : rows) {
        SCOPED_TRACE(Text(flag));
        machine.Forget();
        machine.Do(kPool, "create", flag.With({{"device_type", "basic"}, {"disk_id", Ids(disk)}}));
        EXPECT_THAT(machine.Order({"Pool::FindUnsedPoolPath", "Pool::FindUnsedUnusedSpacePath"}),
                    ElementsAre(search));
        // The progress record is opened at the path that was chosen, which is that of the new space.
        EXPECT_EQ(machine.Args("StorageUtil::ProgressBegin")[7], path);
        EXPECT_EQ(Entry(machine.Overview()["storagePools"], "space_path", path)["is_pool"],
                  !flag.get("is_unused_space", false).asBool());
    }
}

TEST_F(PoolCreation, ACancelStopsACreationButNoOtherJobOnThePool)
{
    struct Row {
        bool onPool;
        const char* held;
        const char* method;
        Object params;
        const char* action;
        bool cancelled;
    };
    const Object mirror{{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}};
    const Row rows[] = {
        {false, "Space::Create", "create", mirror, "Create", true},
        {true, "Space::Expand", "expand_by_add_disk", pool.With({{"disk_id", Ids("sdd")}}), "ExpandByAddDisk",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        if (row.onPool) {
            NewPool();
        }
        machine.Hold(row.held);
        EXPECT_THAT(machine.Call(kPool, row.method, row.params), Succeeded());
        machine.Reached(row.held);
        machine.Forget();

        EXPECT_THAT(machine.Call(kPool, "cancel_create", pool),
                    row.cancelled ? Succeeded() : Refused(117, {}));
        const std::string end = row.cancelled ? "end true" : "end false";
        EXPECT_THAT(machine.Steps(), ElementsAre(ElementsAre("ActionLog::CancelCreate start", "sleep 1",
                                                             "ActionLog::CancelCreate " + end)));
        EXPECT_THAT(machine.Trace("Space::Delete"), IsEmpty());
        EXPECT_THAT(machine.Trace("KOVASpaceMetaUnregister"), SizeIs(row.cancelled ? 1 : 0));

        machine.Release(row.held);
        machine.Wait();
        EXPECT_THAT(machine.Actions(row.action).back(), Ended(!row.cancelled));
        EXPECT_EQ(machine.Pool("pool_1").isNull(), row.cancelled);
    }
    EXPECT_EQ(machine.Pool("pool_1")["disks"], Ids("sda", "sdb", "sdc", "sdd"));
    EXPECT_THAT(machine.Log(), HasSubstr("[INFO] user failed to cancel [/dev/vg1] creation"));
}

} // namespace
