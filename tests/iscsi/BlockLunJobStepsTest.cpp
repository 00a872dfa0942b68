#include "support/Jobs.h"

namespace {

/// What the task manager is told of the target that a creation makes, before the progress record opens.
const Texts kTargetTask = {"CreateTargetTask", "Task::setProperty tid 1", "Task::setProperty lid 1",
                           "Task::setProperty progressing 0", "Task::setProperty task creating"};

const Object kName{{"iscsi_lun", Object{{"name", "db"}}}};
const Object kOnDisks = kName.With({{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}});
const Object kTarget{{"create_target", true}};
const Object kSpace{{"space_id", "iscsilun_db"}};

void LunOnDisks(Machine& machine)
{
    machine.Do(kLun, "create_block_lun", kOnDisks);
}

Texts Joined(std::initializer_list<Texts> parts)
{
    Texts all;
    for (const Texts& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

/// A job that grows or mends the LUN's space; only a change of its arrays re-tunes their stripe caches.
Job Change(const char* method, const Object& params, const char* task, const char* action, bool retunes,
           std::function<void(Machine&)> prepare = LunOnDisks)
{
    return ChangeJob({
        .api = kLun,
        .method = method,
        .params = kSpace.With(params),
        .task = task,
        .lock = "524288",
        .firstStep = "1",
        .action = action,
        .retunes = retunes,
        .unlocksAlways = true,
        .prepare = std::move(prepare),
    });
}

const Job blockLunJobs[] = {
    {
        // The progress record is ended once before the end entry and once after the unlock.
        .name = "CreateOnDisks",
        .api = kLun,
        .method = "create_block_lun",
        .params = kOnDisks,
        .steps = {kForked,
                  {"ProgressBegin 1 14", "KOVASpaceLock 524288", "ProgressUpdate 1 0",
                   "ActionLog::Create start", "ProgressEnd 0", "KOVARAIDStripeCacheTune",
                   "ActionLog::Create end true", "KOVASpaceUnLock", "ProgressEnd 0", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 1 14", "KOVASpaceLock 524288", "ProgressEnd 0", "KOVARAIDStripeCacheTune",
                    "ActionLog::Create end false", "KOVASpaceUnLock", "ProgressEnd 0", "_exit 0"}},
    },
    {
        .name = "CreateOnDisksWithTarget",
        .api = kLun,
        .method = "create_block_lun",
        .params = kOnDisks.With(kTarget),
        .steps = {kForked, Joined({kTargetTask,
                                   {"ProgressBegin 1 14", "KOVASpaceLock 524288", "ProgressUpdate 1 0",
                                    "ActionLog::Create start", "ProgressEnd 0", "KOVARAIDStripeCacheTune",
                                    "ActionLog::Create end true", "KOVASpaceUnLock", "ProgressEnd 0",
                                    "Task::finish true", "_exit 0"}})},
        .locked = {kForked, Joined({kTargetTask,
                                    {"ProgressBegin 1 14", "KOVASpaceLock 524288", "ProgressEnd 0",
                                     "KOVARAIDStripeCacheTune", "ActionLog::Create end false",
                                     "KOVASpaceUnLock", "ProgressEnd 0", "Task::finish true", "_exit 0"}})},
    },
    {
        // The start entry and the allocation come before the lock.
        .name = "CreateOnPoolWithTarget",
        .api = kLun,
        .method = "create_block_lun_on_pool",
        .params = kName.With(kTarget).With({{"pool_path", "pool_1"}, {"allocate_size", "1000"}}),
        .steps = {kForked,
                  Joined({kTargetTask,
                          {"ProgressBegin 2 14 0", "ActionLog::CreateOnPool start", "KOVASpaceLock 524288",
                           "ProgressUpdate 12 0", "ActionLog::CreateOnPool end true", "KOVASpaceUnLock",
                           "ProgressEnd 0", "Task::finish true", "_exit 0"}})},
        .locked = {kForked, Joined({kTargetTask,
                                    {"ProgressBegin 2 14 0", "ActionLog::CreateOnPool start",
                                     "KOVASpaceLock 524288", "ActionLog::CreateOnPool end false",
                                     "KOVASpaceUnLock", "ProgressEnd 0", "Task::finish true", "_exit 0"}})},
        .prepare = [](Machine& machine) { NewPool(machine); },
    },
    {
        // A target asked for is not made, so the task manager hears nothing; the update names the space.
        .name = "DeployUnused",
        .api = kLun,
        .method = "deploy_unused",
        .params = kName.With(kTarget).With({{"space_path", "/dev/md2"}}),
        .steps = {kForked,
                  {"ProgressBegin 17 14", "ActionLog::CreateOnPool start", "KOVASpaceLock 524288",
                   "ProgressUpdate 15 /dev/md2", "ActionLog::CreateOnPool end true", "ProgressEnd 0",
                   "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 17 14", "ActionLog::CreateOnPool start", "KOVASpaceLock 524288",
                    "ActionLog::CreateOnPool end false", "ProgressEnd 0", "KOVASpaceUnLock", "_exit 0"}},
        .prepare =
            [](Machine& machine) {
                machine.Do(kPool, "create",
                           {{"device_type", "basic"}, {"disk_id", Ids("sda")}, {"is_unused_space", true}});
            },
    },
    Change("expand_by_add_disk", {{"disk_id", Ids("sdc")}}, "5", "ExpandByAddDisk", true),
    Change("repair", {{"disk_id", Ids("sdc")}}, "4", "Repair", false,
           [](Machine& machine) {
               LunOnDisks(machine);
               LoseDisk(machine, "sda");
           }),
    Change("migrate", {{"disk_id", Ids("sdc")}, {"device_type", "raid_5"}}, "7", "Migrate", true),
    {
        // The progress record is ended before the end entry, and the child leaves through the exit handlers.
        .name = "ExpandUnalloc",
        .api = kLun,
        .method = "expand_unallocated",
        .params = kSpace,
        .steps = {kForked,
                  {"ProgressBegin 6 14 0", "KOVASpaceLock 524288", "ProgressUpdate 5 0",
                   "ActionLog::ExpandUnalloc start", "ProgressEnd 0", "ActionLog::ExpandUnalloc end true",
                   "KOVASpaceUnLock", "exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 6 14 0", "KOVASpaceLock 524288", "ProgressEnd 0",
                    "ActionLog::ExpandUnalloc end false", "KOVASpaceUnLock", "exit 0"}},
        .prepare = LunOnDisks,
    },
    {
        // The LUN removal of the LUN methods takes the lock of other space work, and writes no action log.
        .name = "Remove",
        .api = kLun,
        .method = "remove",
        .params = {{"lid", Ids(1)}},
        .steps = {kForked,
                  {"RemoveLunWriteProgress", "KOVASpaceLock 1", "KOVARAIDStripeCacheTune", "KOVASpaceUnLock",
                   "_exit 0"}},
        .locked = {kForked,
                   {"RemoveLunWriteProgress", "KOVASpaceLock 1", "KOVARAIDStripeCacheTune", "KOVASpaceUnLock",
                    "_exit 0"}},
        .prepare = LunOnDisks,
    },
};

INSTANTIATE_TEST_SUITE_P(BlockLunJobs, Jobs, ValuesIn(blockLunJobs), JobName);

} // namespace
