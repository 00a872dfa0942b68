#include "support/Jobs.h"

namespace {

/// The request of a creation that makes the target asked for: the target is made, and the task manager told
/// that it waits for the LUN, before the fork, so that a cancel finds the target wherever the job ends.
const Texts kTargetMade = {"iSCSI::CreateTarget",
                           "CreateTargetTask",
                           "Task::setProperty tid 1",
                           "Task::setProperty lid 1",
                           "Task::setProperty progressing 0",
                           "Task::setProperty task creating",
                           "fork",
                           "sleep 5"};

const Object kName{{"iscsi_lun", Object{{"name", "db"}}}};
const Object kOnDisks = kName.With({{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}});
const Object kTarget{{"create_target", true}};
const Object kSpace{{"space_id", "iscsilun_db"}};

void LunOnDisks(Machine& machine)
{
    machine.Do(kLun, "create_block_lun", kOnDisks);
}

const CreationProgress kUnusedSpace{.task = task::kDeployUnused,
                                    .devType = layout::kRaidDevice,
                                    .kind = ref::kLun,
                                    .raidType = layout::kBasic,
                                    .count = 1,
                                    .path = "db",
                                    .hostPath = "/dev/md2",
                                    .id = "pool_1"};

/// A job that grows or mends the LUN's space, whose entries name `entry`; only a change of its arrays
/// re-tunes their stripe caches.
Job Change(const char* method, const Object& params, const Progress& progress, const char* action,
           std::vector<Shown> entry, bool retunes, std::function<void(Machine&)> prepare = LunOnDisks)
{
    return ChangeJob({
        .api = kLun,
        .method = method,
        .params = kSpace.With(params),
        .progress = progress,
        .lock = lock::kBlockLun,
        .firstStep = step::kOperate,
        .action = action,
        .entry = std::move(entry),
        .retunes = retunes,
        .unlocksAlways = true,
        .prepare = std::move(prepare),
    });
}

/// The progress record of a job on the LUN's space, which the library names by the LUN.
Progress OnLun(int task, std::optional<Texts> disks = std::nullopt)
{
    return {.task = task, .kind = ref::kLun, .path = "db", .disks = std::move(disks)};
}

const std::vector<Shown> kOnLun{"db", ref::kLun};

/// The record of a creation on disks names the LUN, and no pool; its entries name the LUN and the input,
/// which has no space path yet.
const CreationProgress kOnDisksProgress{.task = task::kCreate,
                                        .devType = layout::kRaidDevice,
                                        .kind = ref::kLun,
                                        .raidType = layout::kRaid1,
                                        .count = 2,
                                        .disks = Devices("sda", "sdb"),
                                        .path = "db"};
const std::vector<Shown> kCreated{"db", "null", ref::kLun};
const std::vector<Shown> kCreatedOnPool{"db", ref::kLun, "pool_1"};

const Job blockLunJobs[] = {
    {
        // The progress record is ended once before the end entry and once after the unlock.
        .name = "CreateOnDisks",
        .api = kLun,
        .method = "create_block_lun",
        .params = kOnDisks,
        .steps = {kForked,
                  {ProgressBegin(kOnDisksProgress), SpaceLock(lock::kBlockLun),
                   ProgressUpdate(step::kOperate), Start("Create", kCreated), ProgressEnd(),
                   "KOVARAIDStripeCacheTune", End("Create", true, kCreated), "KOVASpaceUnLock", ProgressEnd(),
                   "_exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(kOnDisksProgress), SpaceLock(lock::kBlockLun), ProgressEnd(),
                    "KOVARAIDStripeCacheTune", End("Create", false, kCreated), "KOVASpaceUnLock",
                    ProgressEnd(), "_exit 0"}},
    },
    {
        // The target is made in the request and enabled once the new LUN has joined it.
        .name = "CreateOnDisksWithTarget",
        .api = kLun,
        .method = "create_block_lun",
        .params = kOnDisks.With(kTarget),
        .steps = {kTargetMade,
                  {ProgressBegin(kOnDisksProgress), SpaceLock(lock::kBlockLun),
                   ProgressUpdate(step::kOperate), Start("Create", kCreated), "KOVAiSCSITargetEnable",
                   ProgressEnd(), "KOVARAIDStripeCacheTune", End("Create", true, kCreated), "KOVASpaceUnLock",
                   ProgressEnd(), "Task::finish true", "_exit 0"}},
        .locked = {kTargetMade,
                   {ProgressBegin(kOnDisksProgress), SpaceLock(lock::kBlockLun), ProgressEnd(),
                    "KOVARAIDStripeCacheTune", End("Create", false, kCreated), "KOVASpaceUnLock",
                    ProgressEnd(), "Task::finish true", "_exit 0"}},
    },
    {
        // The start entry and the allocation come before the lock; the entries name the pool as it was sent.
        .name = "CreateOnPoolWithTarget",
        .api = kLun,
        .method = "create_block_lun_on_pool",
        .params = kName.With(kTarget).With({{"pool_path", "pool_1"}, {"allocate_size", "1000"}}),
        .steps = {kTargetMade,
                  {ProgressBegin(Progress{
                       .task = task::kCreateOnPool, .kind = ref::kLun, .path = "db", .target = "/dev/vg1"}),
                   Start("CreateOnPool", kCreatedOnPool), SpaceLock(lock::kBlockLun),
                   ProgressUpdate(step::kPoolChild), "KOVAiSCSITargetEnable",
                   End("CreateOnPool", true, kCreatedOnPool), "KOVASpaceUnLock", ProgressEnd(),
                   "Task::finish true", "_exit 0"}},
        .locked = {kTargetMade,
                   {ProgressBegin(Progress{
                        .task = task::kCreateOnPool, .kind = ref::kLun, .path = "db", .target = "/dev/vg1"}),
                    Start("CreateOnPool", kCreatedOnPool), SpaceLock(lock::kBlockLun),
                    End("CreateOnPool", false, kCreatedOnPool), "KOVASpaceUnLock", ProgressEnd(),
                    "Task::finish true", "_exit 0"}},
        .prepare = [](Machine& machine) { NewPool(machine); },
    },
    {
        // A target asked for is not made, so the task manager hears nothing; the record takes the layout of
        // the space's first array, and the update and the entries name the space.
        .name = "DeployUnused",
        .api = kLun,
        .method = "deploy_unused",
        .params = kName.With(kTarget).With({{"space_path", "/dev/md2"}}),
        .steps = {kForked,
                  {ProgressBegin(kUnusedSpace), Start("CreateOnPool", kCreatedOnPool),
                   SpaceLock(lock::kBlockLun), ProgressUpdate(step::kDeploy, "/dev/md2"),
                   End("CreateOnPool", true, kCreatedOnPool), ProgressEnd(), "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(kUnusedSpace), Start("CreateOnPool", kCreatedOnPool),
                    SpaceLock(lock::kBlockLun), End("CreateOnPool", false, kCreatedOnPool), ProgressEnd(),
                    "KOVASpaceUnLock", "_exit 0"}},
        .prepare =
            [](Machine& machine) {
                machine.Do(kPool, "create",
                           {{"device_type", "basic"}, {"disk_id", Ids("sda")}, {"is_unused_space", true}});
            },
    },
    // The record of an added disk names none.
    Change("expand_by_add_disk", {{"disk_id", Ids("sdc")}}, OnLun(task::kExpandByAddDisk), "ExpandByAddDisk",
           kOnLun, true),
    Change("repair", {{"disk_id", Ids("sdc")}}, OnLun(task::kRepair, Devices("sdc")), "Repair", kOnLun, false,
           [](Machine& machine) {
               LunOnDisks(machine);
               LoseDisk(machine, "sda");
           }),
    Change("migrate", {{"disk_id", Ids("sdc")}, {"device_type", "raid_5"}},
           OnLun(task::kMigrate, Devices("sdc")), "Migrate", {"db"}, true),
    {
        // The progress record is ended before the end entry, and the child leaves through the exit handlers.
        .name = "ExpandUnalloc",
        .api = kLun,
        .method = "expand_unallocated",
        .params = kSpace,
        .steps = {kForked,
                  {ProgressBegin(OnLun(task::kExpandUnalloc)), SpaceLock(lock::kBlockLun),
                   ProgressUpdate(step::kExpandSpace), Start("ExpandUnalloc", kOnLun), ProgressEnd(),
                   End("ExpandUnalloc", true, kOnLun), "KOVASpaceUnLock", "exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(OnLun(task::kExpandUnalloc)), SpaceLock(lock::kBlockLun), ProgressEnd(),
                    End("ExpandUnalloc", false, kOnLun), "KOVASpaceUnLock", "exit 0"}},
        .prepare = LunOnDisks,
    },
    {
        // The LUN removal of the LUN methods takes the lock of other space work, and writes no action log.
        .name = "Remove",
        .api = kLun,
        .method = "remove",
        .params = {{"lid", Ids(1)}},
        .steps = {kForked,
                  {"RemoveLunWriteProgress", SpaceLock(lock::kSpace), "KOVARAIDStripeCacheTune",
                   "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {"RemoveLunWriteProgress", SpaceLock(lock::kSpace), "KOVARAIDStripeCacheTune",
                    "KOVASpaceUnLock", "_exit 0"}},
        .prepare = LunOnDisks,
    },
};

INSTANTIATE_TEST_SUITE_P(BlockLunJobs, Jobs, ValuesIn(blockLunJobs), JobName);
INSTANTIATE_TEST_SUITE_P(BlockLunJobs, JobsWithoutTheLock, ValuesIn(WithLockFailure(blockLunJobs)), JobName);

/// The record of a creation as a pool's child names the pool path that the request picked.
CreationProgress AsAPoolChild()
{
    CreationProgress progress = kOnDisksProgress;
    progress.hostPath = "/dev/vg1";
    return progress;
}

/// The request of a creation whose LUN becomes a pool's child: the pool's path is picked before the fork.
const Texts kPoolPathPicked = {"Pool::FindUnsedPoolPath", "fork", "sleep 5"};

// Options that ask a job for more than its main work, each shown where it takes effect. An option that acts
// under the lock leaves the road without it to the row of its job above; one that acts in the request shows
// that road too.
const Job blockLunOptionJobs[] = {
    {
        .name = "CreateOnDisksAsAPoolChild",
        .api = kLun,
        .method = "create_block_lun",
        .params = kOnDisks.With({{"is_pool_child", true}}),
        .steps = {kPoolPathPicked,
                  {ProgressBegin(AsAPoolChild()), SpaceLock(lock::kBlockLun), ProgressUpdate(step::kOperate),
                   Start("Create", kCreated), ProgressEnd(), "KOVARAIDStripeCacheTune",
                   End("Create", true, kCreated), "KOVASpaceUnLock", ProgressEnd(), "_exit 0"}},
        .locked = {kPoolPathPicked,
                   {ProgressBegin(AsAPoolChild()), SpaceLock(lock::kBlockLun), ProgressEnd(),
                    "KOVARAIDStripeCacheTune", End("Create", false, kCreated), "KOVASpaceUnLock",
                    ProgressEnd(), "_exit 0"}},
    },
    {
        // The disks are checked once the LUN is published, and the check decides the end entry.
        .name = "CreateOnDisksWithTheDiskCheck",
        .api = kLun,
        .method = "create_block_lun",
        .params = kOnDisks.With({{"is_disk_check", true}}),
        .steps = {kForked,
                  {ProgressBegin(kOnDisksProgress), SpaceLock(lock::kBlockLun),
                   ProgressUpdate(step::kOperate), Start("Create", kCreated), "Space::DoBadSectorRemap",
                   ProgressEnd(), "KOVARAIDStripeCacheTune", End("Create", true, kCreated), "KOVASpaceUnLock",
                   ProgressEnd(), "_exit 0"}},
    },
};

INSTANTIATE_TEST_SUITE_P(BlockLunOptions, Jobs, ValuesIn(blockLunOptionJobs), JobName);
INSTANTIATE_TEST_SUITE_P(BlockLunOptions, JobsWithoutTheLock, ValuesIn(WithLockFailure(blockLunOptionJobs)),
                         JobName);

} // namespace
