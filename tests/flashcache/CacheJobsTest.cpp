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

const Job cacheJobs[] = {
    {
        .name = "Create",
        .api = kCache,
        .method = "create",
        .params = kCreation,
        .steps = {kForked,
                  {"ProgressBegin 19 14 0", "ProgressBegin 1 14 1", "ActionLog::MountFlashcache start",
                   "KOVASpaceLock 1", "ProgressEnd 1", "ProgressEnd 0", "ActionLog::MountFlashcache end true",
                   "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 19 14 0", "ProgressBegin 1 14 1", "ActionLog::MountFlashcache start",
                    "KOVASpaceLock 1", "ProgressEnd 1", "ProgressEnd 0",
                    "ActionLog::MountFlashcache end false", "KOVASpaceUnLock", "_exit 0"}},
        .prepare = [](Machine& machine) { NewVolume(machine, "basic", Ids("sda")); },
    },
    {
        .name = "RemoveWithFlush",
        .api = kCache,
        .method = "remove",
        .params = kNamed,
        .steps = {kForked,
                  {"ProgressBegin 20 14 0", "ProgressBegin 3 14 1", "ActionLog::UnmountFlashcache start",
                   "KOVASpaceLock 1", "ProgressUpdate 8 0", "ProgressUpdate 8 1", "ProgressEnd 1",
                   "ProgressEnd 0", "ActionLog::UnmountFlashcache end true", "KOVASpaceUnLock", "exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 20 14 0", "ProgressBegin 3 14 1", "ActionLog::UnmountFlashcache start",
                    "KOVASpaceLock 1", "ProgressEnd 1", "ProgressEnd 0",
                    "ActionLog::UnmountFlashcache end false", "KOVASpaceUnLock", "exit 0"}},
        .prepare = [](Machine& machine) { CachedVolume(machine, "writeCache"); },
    },
    {
        // Without a target the removal keeps no progress, but still closes both entries.
        .name = "RemoveWithoutTarget",
        .api = kCache,
        .method = "remove",
        .params = kNamed.Without("reference_path"),
        .steps = {kForked,
                  {"ActionLog::UnmountFlashcache start", "KOVASpaceLock 1", "ProgressEnd 1", "ProgressEnd 0",
                   "ActionLog::UnmountFlashcache end true", "KOVASpaceUnLock", "exit 0"}},
        .locked = {kForked,
                   {"ActionLog::UnmountFlashcache start", "KOVASpaceLock 1", "ProgressEnd 1", "ProgressEnd 0",
                    "ActionLog::UnmountFlashcache end false", "KOVASpaceUnLock", "exit 0"}},
        .prepare = [](Machine& machine) { CachedVolume(machine, "readCache"); },
    },
    {
        // A cache that writes back is given its fixed time to stop before the SSD is added.
        .name = "Repair",
        .api = kCache,
        .method = "repair",
        .params = kNamed.With({{"disk_id", Ids("sdk")}}),
        .steps = {kForked,
                  {"ProgressBegin 4 14 0", "ActionLog::RepairFlashcache start", "ProgressBegin 4 3 0",
                   "sleep 10", "ActionLog::RepairFlashcache end true", "ProgressEnd 0", "exit 0"}},
        .prepare = DegradedCache,
    },
    {
        .name = "RepairOfAnUnmountedVolumesReadCache",
        .api = kCache,
        .method = "repair",
        .params = kNamed.With({{"disk_id", Ids("sdk")}}),
        .steps = {kForked,
                  {"ProgressBegin 4 14 0", "ActionLog::RepairFlashcache start", "ProgressBegin 4 3 0",
                   "ProgressEnd 0", "exit 0"}},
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
        kForked,
        {"ProgressBegin 20 14 0", "ProgressBegin 3 14 1", "ActionLog::UnmountFlashcache start",
         "KOVASpaceLock 1", "ProgressUpdate 8 0", "ProgressUpdate 8 1", "ProgressEnd 1", "ProgressEnd 0",
         "ActionLog::UnmountFlashcache end true", "KOVASpaceUnLock", "exit 0"}};
    EXPECT_EQ(machine.Steps(), steps);
    EXPECT_EQ(machine.Actions("UnmountFlashcache").back()["target"], "");
}

} // namespace
