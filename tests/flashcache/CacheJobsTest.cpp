#include "support/Jobs.h"

namespace {

const Object kCreation{{"cacheMode", "writeCache"},    {"skipSeqIO", false},
                       {"raidType", "raid_1"},         {"size", "1073741824"},
                       {"disk_id", Ids("sdi", "sdj")}, {"reference_path", "/volume1"}};
const Object kNamed{{"ssd_id", "ssd_1"}, {"ssd_path", "/dev/md3"}, {"reference_path", "/volume1"}};

/// volume_1 on sda, with a cache of that mode on sdi and sdj.
void CachedVolume(Machine& machine, const char* mode)
{
    NewVolume(machine, "basic", Ids("sda"));
    machine.Do(kCache, "create", kCreation.With({{"cacheMode", mode}}));
}

/// A read-write cache that has lost sdj, and so writes back to its volume.
void DegradedCache(Machine& machine)
{
    CachedVolume(machine, "writeCache");
    LoseDisk(machine, "sdj");
}

/// A read-only cache that has lost sdj, on a volume that is no longer mounted.
void DegradedCacheOfUnmountedVolume(Machine& machine)
{
    CachedVolume(machine, "readCache");
    LoseDisk(machine, "sdj");
    machine.EditState([](Json::Value& state) { state["spaces"][0]["fs"]["mounted"] = false; });
}

/// The target's record, under its own reference type, and the cache device's, under the cache's.
Texts Records(int targetTask, int cacheTask, std::optional<Texts> ssds)
{
    return {ProgressBegin(Progress{.task = targetTask, .kind = ref::kVolume, .path = "/volume1"}),
            ProgressBegin(Progress{.task = cacheTask,
                                   .kind = ref::kCache,
                                   .path = "/dev/md3",
                                   .disks = std::move(ssds),
                                   .index = 1,
                                   .id = "ssd_1",
                                   .target = "/volume1"})};
}

/// The entries of a creation name the target, its kind and whether the cache writes back.
const std::vector<Shown> kMounted{"/volume1", ref::kVolume, true};
const std::vector<Shown> kUnmounted{"/volume1", ref::kVolume};
/// A removal that named no target, or was cancelled, has no target to name.
const std::vector<Shown> kNoTarget{"null"};
const std::vector<Shown> kRepaired{"ssd_1", "[/dev/sdk]"};

/// A repair's records: the cache device's, and its second one over the cache's array.
const Progress kRepairProgress{
    .task = task::kRepair, .kind = ref::kCache, .path = "/dev/md3", .id = "ssd_1", .target = "/volume1"};
Texts RepairBegins()
{
    Progress sync = kRepairProgress;
    sync.step = step::kSync;
    sync.arrays = Texts{"/dev/md3"};
    return {ProgressBegin(kRepairProgress), Start("RepairFlashcache", kRepaired), ProgressBegin(sync),
            SpaceLock(lock::kSpace)};
}

const Job cacheJobs[] = {
    {
        .name = "Create",
        .api = kCache,
        .method = "create",
        .params = kCreation,
        .steps = {kForked, Then(Records(task::kMountCache, task::kCreate, Devices("sdi", "sdj")),
                                {Start("MountFlashcache", kMounted), SpaceLock(lock::kSpace), ProgressEnd(1),
                                 ProgressEnd(0), End("MountFlashcache", true, kMounted), "KOVASpaceUnLock",
                                 "_exit 0"})},
        .locked = {kForked, Then(Records(task::kMountCache, task::kCreate, Devices("sdi", "sdj")),
                                 {Start("MountFlashcache", kMounted), SpaceLock(lock::kSpace), ProgressEnd(1),
                                  ProgressEnd(0), End("MountFlashcache", false, kMounted), "KOVASpaceUnLock",
                                  "_exit 0"})},
        .prepare = [](Machine& machine) { NewVolume(machine, "basic", Ids("sda")); },
    },
    {
        .name = "RemoveWithFlush",
        .api = kCache,
        .method = "remove",
        .params = kNamed,
        .steps = {kForked,
                  Then(Records(task::kUnmountCache, task::kDelete, std::nullopt),
                       {Start("UnmountFlashcache", kUnmounted), SpaceLock(lock::kSpace),
                        ProgressUpdate(step::kStopServices, 0), ProgressUpdate(step::kStopServices, 1),
                        "KOVAFlashCacheFlush", ProgressEnd(1), ProgressEnd(0),
                        End("UnmountFlashcache", true, kUnmounted), "KOVASpaceUnLock", "exit 0"})},
        .locked = {kForked, Then(Records(task::kUnmountCache, task::kDelete, std::nullopt),
                                 {Start("UnmountFlashcache", kUnmounted), SpaceLock(lock::kSpace),
                                  ProgressEnd(1), ProgressEnd(0), End("UnmountFlashcache", false, kUnmounted),
                                  "KOVASpaceUnLock", "exit 0"})},
        .prepare = [](Machine& machine) { CachedVolume(machine, "writeCache"); },
    },
    {
        // Without a target the removal keeps no progress, but still closes both entries.
        .name = "RemoveWithoutTarget",
        .api = kCache,
        .method = "remove",
        .params = kNamed.Without("reference_path"),
        .steps = {kForked,
                  {Start("UnmountFlashcache", kNoTarget), SpaceLock(lock::kSpace), ProgressEnd(1),
                   ProgressEnd(0), End("UnmountFlashcache", true, kNoTarget), "KOVASpaceUnLock", "exit 0"}},
        .locked = {kForked,
                   {Start("UnmountFlashcache", kNoTarget), SpaceLock(lock::kSpace), ProgressEnd(1),
                    ProgressEnd(0), End("UnmountFlashcache", false, kNoTarget), "KOVASpaceUnLock", "exit 0"}},
        .prepare = [](Machine& machine) { CachedVolume(machine, "readCache"); },
    },
    {
        // A cache that writes back is given its fixed time to stop before the SSD is added, and the settings
        // that stop it are noted before they change until the repair is done.
        .name = "Repair",
        .api = kCache,
        .method = "repair",
        .params = kNamed.With({{"disk_id", Ids("sdk")}}),
        .steps = {kForked, Then(RepairBegins(),
                                {"rename", "sleep 10", "unlink", End("RepairFlashcache", true, kRepaired),
                                 ProgressEnd(), "KOVASpaceUnLock", "exit 0"})},
        .locked = {kForked, Then(RepairBegins(),
                                 {End("RepairFlashcache", false, kRepaired), ProgressEnd(), "exit 0"})},
        .prepare = DegradedCache,
    },
    {
        .name = "RepairOfAnUnmountedVolumesReadCache",
        .api = kCache,
        .method = "repair",
        .params = kNamed.With({{"disk_id", Ids("sdk")}}),
        .steps = {kForked, Then(RepairBegins(), {ProgressEnd(), "KOVASpaceUnLock", "exit 0"})},
        .prepare = DegradedCacheOfUnmountedVolume,
    },
    {
        .name = "Statistics",
        .api = kCache,
        .method = "statistics",
        .params = {{"volumeId", "volume_1"}},
        .steps = {{"fork", "sleep 3"}, {"_exit 0"}},
        .prepare = [](Machine& machine) { NewVolume(machine, "basic", Ids("sda")); },
    },
};

INSTANTIATE_TEST_SUITE_P(Caches, Jobs, ValuesIn(cacheJobs), JobName);
INSTANTIATE_TEST_SUITE_P(Caches, JobsWithoutTheLock, ValuesIn(WithLockFailure(cacheJobs)), JobName);

// Options that ask a job for more than its main work, each shown where it takes effect. Each acts under the
// lock, so without it the job takes the road of its row above.
const Job cacheOptionJobs[] = {
    {
        // The largest cache asked for is held against the size of the new RAID, which is read once it is
        // made.
        .name = "CreateTheLargest",
        .api = kCache,
        .method = "create",
        .params = kCreation.With({{"isMax", true}}),
        .steps = {kForked, Then(Records(task::kMountCache, task::kCreate, Devices("sdi", "sdj")),
                                {Start("MountFlashcache", kMounted), SpaceLock(lock::kSpace), "RAIDIoctlSize",
                                 ProgressEnd(1), ProgressEnd(0), End("MountFlashcache", true, kMounted),
                                 "KOVASpaceUnLock", "_exit 0"})},
        .prepare = [](Machine& machine) { NewVolume(machine, "basic", Ids("sda")); },
    },
};

INSTANTIATE_TEST_SUITE_P(CacheOptions, Jobs, ValuesIn(cacheOptionJobs), JobName);

class CacheJobs : public MachineTest {};

// A cancelled flush ends as the failure does, but for its end entry, which is a success without a target.
TEST_F(CacheJobs, ACancelledRemovalClosesAsAFailedOneButForItsEndEntry)
{
    CachedVolume(machine, "writeCache");
    machine.Forget();
    machine.Hold("KOVAFlashCacheFlush");
    machine.Call(kCache, "remove", kNamed);
    machine.Reached("KOVAFlashCacheFlush");
    EXPECT_EQ(machine.Call(kCache, "remove_cancel", kNamed).Data()["isCancelingRemove"], true);
    machine.Release("KOVAFlashCacheFlush");
    machine.Wait();
    const std::vector<Texts> steps{
        kForked, Then(Records(task::kUnmountCache, task::kDelete, std::nullopt),
                      {Start("UnmountFlashcache", kUnmounted), SpaceLock(lock::kSpace),
                       ProgressUpdate(step::kStopServices, 0), ProgressUpdate(step::kStopServices, 1),
                       "KOVAFlashCacheFlush", ProgressEnd(1), ProgressEnd(0),
                       End("UnmountFlashcache", true, kNoTarget), "KOVASpaceUnLock", "exit 0"})};
    EXPECT_EQ(machine.Steps(), steps);
    EXPECT_EQ(machine.Actions("UnmountFlashcache").back()["target"], "");
}

} // namespace
