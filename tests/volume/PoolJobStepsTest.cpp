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

} // namespace
