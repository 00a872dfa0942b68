#include "support/Jobs.h"
#include "volume/PoolTest.h"

namespace {

const Object kPoolId{{"space_id", "pool_1"}};
const Object kBlockLun{
    {"iscsi_lun", Object{{"name", "db"}}}, {"device_type", "raid_1"}, {"disk_id", Ids("sdd", "sde")}};

/// The request of a job whose new space takes the next free pool path.
const Texts kPoolPathChosen = {"Pool::FindUnsedPoolPath", "fork", "sleep 5"};

void OnePool(Machine& machine)
{
    NewPool(machine);
}

/// A job on an existing pool, whose entries name `entry`; only a change of the pool's arrays re-tunes their
/// stripe caches.
Job Change(const char* method, const Object& params, const Progress& progress, int firstStep,
           const char* action, std::vector<Shown> entry, bool retunes,
           std::function<void(Machine&)> prepare = OnePool)
{
    return ChangeJob({
        .api = kPool,
        .method = method,
        .params = kPoolId.With(params),
        .progress = progress,
        .lock = lock::kSpace,
        .firstStep = firstStep,
        .action = action,
        .entry = std::move(entry),
        .retunes = retunes,
        .prepare = std::move(prepare),
    });
}

/// The progress record of a job on pool_1.
Progress OnPool(int task, std::optional<Texts> disks = std::nullopt)
{
    return {.task = task, .kind = ref::kPool, .path = "/dev/vg1", .disks = std::move(disks)};
}

const std::vector<Shown> kOnPool{"/dev/vg1", ref::kPool};
const std::vector<Shown> kPoolPath{"/dev/vg1"};

/// The creation's entries name the id of the new space, then the input, which holds it again with its kind.
const std::vector<Shown> kCreated{"pool_1", "pool_1", ref::kPool};
const CreationProgress kMirror{.task = task::kCreate,
                               .devType = layout::kRaidDevice,
                               .kind = ref::kPool,
                               .raidType = layout::kRaid1,
                               .count = 1,
                               .disks = Devices("sda", "sdb"),
                               .path = "/dev/vg1",
                               .id = "pool_1"};

/// A deletion's record, whose every call names the entry -1.
const Progress kDeletion{
    .task = task::kDelete, .kind = ref::kPool, .path = "/dev/vg1", .index = -1, .id = "pool_1"};
const Progress kLunRemoval{.task = task::kDelete, .kind = ref::kPool, .path = "/dev/md2", .id = "pool_1"};

const Job poolJobs[] = {
    {
        // The pool path is chosen in the request, before the fork.
        .name = "Create",
        .api = kPool,
        .method = "create",
        .params = {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}},
        .steps = {kPoolPathChosen,
                  {ProgressBegin(kMirror), SpaceLock(lock::kSpace), "KOVARAIDResyncSpeedMinimize",
                   ProgressUpdate(step::kOperate), Start("Create", kCreated), "KOVARAIDStripeCacheTune",
                   "KOVARAIDResyncSpeedUpdate", End("Create", true, kCreated), "KOVASpaceUnLock", ProgressEnd(),
                   "_exit 0"}},
        .locked = {kPoolPathChosen,
                   {ProgressBegin(kMirror), SpaceLock(lock::kSpace), "KOVARAIDStripeCacheTune",
                    "KOVARAIDResyncSpeedUpdate", End("Create", false, kCreated), ProgressEnd(), "_exit 0"}},
    },
    {
        // Done in the request: nothing acts on the finished pool, so it is deleted under the lock.
        .name = "CancelCreate",
        .api = kPool,
        .method = "cancel_create",
        .params = kPoolId,
        .steps = {{Start("CancelCreate", {"pool_1", ref::kPool}), SpaceLock(lock::kSpace), "KOVASpaceUnLock",
                   "sleep 1", End("CancelCreate", true, {"pool_1", ref::kPool})}},
        .prepare = OnePool,
    },
    {
        // The services of the pool's volumes are stopped once a note of them is in place, and started again
        // after the end entry; then the note is cleared.
        .name = "Delete",
        .api = kPool,
        .method = "delete",
        .params = kPoolId,
        .steps = {kForked,
                  {ProgressBegin(kDeletion), SpaceLock(lock::kSpace), "KOVARAIDResyncSpeedMinimize",
                   Start("Delete", kOnPool), ProgressUpdate(step::kStopServices, -1), "rename",
                   StopAllServices({"/volume1"}), ProgressUpdate(step::kRemove, -1), End("Delete", true, kOnPool),
                   ProgressUpdate(step::kStartServices, -1), StartAllServices({"/volume1"}), "unlink",
                   ProgressEnd(-1),
                   "KOVARAIDStripeCacheTune", "KOVARAIDResyncSpeedUpdate", "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(kDeletion), SpaceLock(lock::kSpace), End("Delete", false, kOnPool),
                    ProgressEnd(-1), "KOVARAIDStripeCacheTune", "KOVARAIDResyncSpeedUpdate", "_exit 0"}},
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
                  {ProgressBegin(kDeletion), SpaceLock(lock::kSpace), "KOVARAIDResyncSpeedMinimize",
                   Start("Delete", kOnPool), ProgressUpdate(step::kRemove, -1), End("Delete", true, kOnPool),
                   ProgressEnd(-1), "KOVARAIDStripeCacheTune", "KOVARAIDResyncSpeedUpdate", "KOVASpaceUnLock",
                   "_exit 0"}},
        .prepare = OnePool,
    },
    {
        // The record and the entries name the LUN's space by the id of its meta record.
        .name = "RemoveLun",
        .api = kPool,
        .method = "remove_lun",
        .params = {{"lid", Ids(1)}},
        .steps = {kForked,
                  {ProgressBegin(kLunRemoval), SpaceLock(lock::kSpace), "KOVARAIDResyncSpeedMinimize",
                   Start("Delete", {"pool_1", ref::kPool}), End("Delete", true, {"pool_1", ref::kPool}),
                   ProgressEnd(), "KOVARAIDResyncSpeedUpdate", "KOVARAIDStripeCacheTune", "KOVASpaceUnLock",
                   "_exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(kLunRemoval), SpaceLock(lock::kSpace), End("Delete", false, {"pool_1", ref::kPool}),
                    ProgressEnd(), "KOVARAIDResyncSpeedUpdate", "KOVARAIDStripeCacheTune", "_exit 0"}},
        .prepare = [](Machine& machine) { machine.Do(kLun, "create_block_lun", kBlockLun); },
    },
    {
        // A LUN without a space of its own has no meta record: the job closes without opening anything, and its
        // end entry has no id to name.
        .name = "RemoveLunWithoutSpace",
        .api = kPool,
        .method = "remove_lun",
        .params = {{"lid", Ids(9)}},
        .steps = {kForked,
                  {End("Delete", false, {"", ref::kPool}), ProgressEnd(), "KOVARAIDResyncSpeedUpdate",
                   "KOVARAIDStripeCacheTune", "_exit 0"}},
    },
    Change("expand_by_add_disk", {{"disk_id", Ids("sdd")}}, OnPool(task::kExpandByAddDisk, Devices("sdd")),
           step::kOperate, "ExpandByAddDisk", kOnPool, true),
    Change("expand_unallocated", {}, OnPool(task::kExpandUnalloc), step::kExpandSpace, "ExpandUnalloc", kOnPool,
           false),
    Change("expand_unfinished_vkz", {}, OnPool(task::kExpandUnfinished), step::kOperate, "ExpandUnfinishedVKZ",
           kPoolPath, false),
    Change("repair", {{"disk_id", Ids("sdd")}}, OnPool(task::kRepair, Devices("sdd")), step::kOperate, "Repair",
           kOnPool, false,
           [](Machine& machine) {
               NewPool(machine);
               LoseDisk(machine, "sda");
           }),
    // The task is the one that the validator chose for the new layout.
    Change("migrate", {{"disk_id", Ids("sdd")}, {"device_type", "raid_6"}}, OnPool(task::kMigrate, Devices("sdd")),
           step::kOperate, "Migrate", kPoolPath, true),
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
INSTANTIATE_TEST_SUITE_P(Pools, JobsWithoutTheLock, ValuesIn(WithLockFailure(poolJobs)), JobName);

/// An unused space is made at the next free RAID path past the system's, which its record names in place of a
/// pool path.
CreationProgress UnusedSpace()
{
    CreationProgress progress = kMirror;
    progress.path = "/dev/md2";
    return progress;
}

/// The request of a creation of an unused space, whose path is chosen before the fork.
const Texts kUnusedSpacePathChosen = {"Pool::FindUnsedUnusedSpacePath", "fork", "sleep 5"};

// Options that ask a job for more than its main work, each shown where it takes effect. An option that acts
// under the lock leaves the road without it to the row of its job above; one that acts in the request shows
// that road too.
const Job poolOptionJobs[] = {
    {
        // The disks are checked once the pool is made; the check's result does not count.
        .name = "CreateWithTheDiskCheck",
        .api = kPool,
        .method = "create",
        .params = {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}, {"is_disk_check", true}},
        .steps = {kPoolPathChosen,
                  {ProgressBegin(kMirror), SpaceLock(lock::kSpace), "KOVARAIDResyncSpeedMinimize",
                   ProgressUpdate(step::kOperate), Start("Create", kCreated), "Space::DoBadSectorRemap",
                   "KOVARAIDStripeCacheTune", "KOVARAIDResyncSpeedUpdate", End("Create", true, kCreated),
                   "KOVASpaceUnLock", ProgressEnd(), "_exit 0"}},
    },
    {
        .name = "CreateAnUnusedSpace",
        .api = kPool,
        .method = "create",
        .params = {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}, {"is_unused_space", true}},
        .steps = {kUnusedSpacePathChosen,
                  {ProgressBegin(UnusedSpace()), SpaceLock(lock::kSpace), "KOVARAIDResyncSpeedMinimize",
                   ProgressUpdate(step::kOperate), Start("Create", kCreated), "KOVARAIDStripeCacheTune",
                   "KOVARAIDResyncSpeedUpdate", End("Create", true, kCreated), "KOVASpaceUnLock",
                   ProgressEnd(), "_exit 0"}},
        .locked = {kUnusedSpacePathChosen,
                   {ProgressBegin(UnusedSpace()), SpaceLock(lock::kSpace), "KOVARAIDStripeCacheTune",
                    "KOVARAIDResyncSpeedUpdate", End("Create", false, kCreated), ProgressEnd(), "_exit 0"}},
    },
};

INSTANTIATE_TEST_SUITE_P(PoolOptions, Jobs, ValuesIn(poolOptionJobs), JobName);
INSTANTIATE_TEST_SUITE_P(PoolOptions, JobsWithoutTheLock, ValuesIn(WithLockFailure(poolOptionJobs)), JobName);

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
        const std::vector<Shown> pool1{"pool_1", ref::kPool};
        EXPECT_THAT(machine.Steps(), ElementsAre(ElementsAre(Start("CancelCreate", pool1), "sleep 1",
                                                             End("CancelCreate", row.cancelled, pool1))));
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
