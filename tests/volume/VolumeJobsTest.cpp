#include "support/Jobs.h"

namespace {

void NewHybrid(Machine& machine)
{
    NewVolume(machine, "vkz_with_1_disk_protect", Ids("sda", "sdb"));
}

/// A hybrid volume on sda that leaves most of the disk unallocated.
void NewSmallHybrid(Machine& machine)
{
    NewVolume(machine, "vkz_without_disk_protect", Ids("sda"), {{"allocate_size", "9"}});
}

void NewPoolChild(Machine& machine)
{
    NewVolume(machine, "raid_1", Ids("sda", "sdb"), {{"is_pool_child", true}, {"allocate_size", "1000"}});
}

/// The space of a volume that has gone, at /dev/md2.
void NewUnusedSpace(Machine& machine)
{
    NewVolume(machine, "basic", Ids("sda"));
    machine.Do(kVolume, "delete", {{"space_id", "volume_1"}});
}

const Object first{{"space_id", "volume_1"}, {"pool_path", "pool_1"}};

const Job volumeJobs[] = {
    {
        .name = "Create",
        .api = kVolume,
        .method = "create",
        .params = {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}},
        .steps = {kForked,
                  {"ProgressBegin 1 14", "KOVASpaceLock 1", "KOVARAIDResyncSpeedMinimize",
                   "ProgressUpdate 1 0", "ActionLog::Create start", "ProgressEnd 0",
                   "KOVARAIDStripeCacheTune", "KOVARAIDResyncSpeedUpdate", "ActionLog::Create end true",
                   "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 1 14", "KOVASpaceLock 1", "ProgressEnd 0", "KOVARAIDStripeCacheTune",
                    "KOVARAIDResyncSpeedUpdate", "ActionLog::Create end false", "KOVASpaceUnLock",
                    "_exit 0"}},
    },
    {
        .name = "CreateOnAPool",
        .api = kVolume,
        .method = "create_on_existing_pool",
        .params = {{"pool_path", "pool_1"}, {"allocate_size", "500"}},
        .steps = {kForked,
                  {"ProgressBegin 2 14 0", "ActionLog::CreateOnPool start", "KOVASpaceLock 1",
                   "KOVARAIDResyncSpeedMinimize", "ProgressUpdate 12 0", "ProgressUpdate 13 /volume1",
                   "KOVARAIDResyncSpeedUpdate", "KOVASpaceUnLock", "ProgressEnd 0",
                   "ActionLog::CreateOnPool end true", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 2 14 0", "ActionLog::CreateOnPool start", "KOVASpaceLock 1",
                    "KOVARAIDResyncSpeedUpdate", "KOVASpaceUnLock", "ProgressEnd 0",
                    "ActionLog::CreateOnPool end false", "_exit 0"}},
        .prepare = [](Machine& machine) { NewPool(machine); },
    },
    {
        .name = "DeployUnused",
        .api = kVolume,
        .method = "deploy_unused",
        .params = {{"space_path", "/dev/md2"}},
        .steps = {kForked,
                  {"ProgressBegin 17 14", "ActionLog::CreateOnPool start", "KOVASpaceLock 1",
                   "KOVARAIDResyncSpeedMinimize", "ActionLog::CreateOnPool end true",
                   "KOVARAIDResyncSpeedUpdate", "ProgressEnd 0", "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 17 14", "ActionLog::CreateOnPool start", "KOVASpaceLock 1",
                    "ActionLog::CreateOnPool end false", "KOVARAIDResyncSpeedUpdate", "ProgressEnd 0",
                    "KOVASpaceUnLock", "_exit 0"}},
        .prepare = NewUnusedSpace,
    },
    {
        // With no meta record the space has no id to show, so the job opens no record and writes no entry.
        .name = "DeployUnusedWithoutMetaRecord",
        .api = kVolume,
        .method = "deploy_unused",
        .params = {{"space_path", "/dev/md2"}},
        .steps = {kForked, {"KOVARAIDResyncSpeedUpdate", "ProgressEnd 0", "KOVASpaceUnLock", "_exit 0"}},
        .prepare =
            [](Machine& machine) {
                NewUnusedSpace(machine);
                machine.Fault("KOVASpaceMetaEnum", {{"return", 0}});
            },
    },
    {
        .name = "ExpandByAddDisk",
        .api = kVolume,
        .method = "expand_by_add_disk",
        .params = first.With({{"disk_id", Ids("sdc")}}),
        .steps = {kForked,
                  {"ProgressBegin 5 14 0", "KOVASpaceLock 1", "ProgressUpdate 1 0",
                   "ActionLog::ExpandByAddDisk start", "ProgressUpdate 7 0", "ProgressEnd 0",
                   "KOVARAIDStripeCacheTune", "ActionLog::ExpandByAddDisk end true", "KOVASpaceUnLock",
                   "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 5 14 0", "KOVASpaceLock 1", "ProgressEnd 0", "KOVARAIDStripeCacheTune",
                    "ActionLog::ExpandByAddDisk end false", "_exit 0"}},
        .prepare = NewHybrid,
    },
    {
        .name = "ExpandUnallocated",
        .api = kVolume,
        .method = "expand_unallocated",
        .params = first,
        .steps = {kForked,
                  {"ProgressBegin 6 14 0", "KOVASpaceLock 1", "ActionLog::ExpandUnalloc start",
                   "ProgressUpdate 5 0", "ProgressUpdate 7 0", "ActionLog::ExpandUnalloc end true",
                   "ProgressEnd 0", "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 6 14 0", "KOVASpaceLock 1", "ActionLog::ExpandUnalloc end false",
                    "ProgressEnd 0", "_exit 0"}},
        .prepare = NewSmallHybrid,
    },
    {
        // A pool's child has no room of its own to take: only its file system grows.
        .name = "ExpandUnallocatedOnAPool",
        .api = kVolume,
        .method = "expand_unallocated",
        .params = first,
        .steps = {kForked,
                  {"ProgressBegin 6 14 0", "KOVASpaceLock 1", "ActionLog::ExpandUnalloc start",
                   "ProgressUpdate 7 0", "ActionLog::ExpandUnalloc end true", "ProgressEnd 0",
                   "KOVASpaceUnLock", "_exit 0"}},
        .prepare = NewPoolChild,
    },
    {
        .name = "ExpandPoolChild",
        .api = kVolume,
        .method = "expand_pool_child",
        .params = {{"space_id", "volume_1"}, {"new_size", "2000"}},
        .steps = {kForked,
                  {"ProgressBegin 6 14 0", "KOVASpaceLock 1", "KOVARAIDResyncSpeedMinimize",
                   "ProgressUpdate 12 0", "ActionLog::ExpandPoolChild start", "ProgressUpdate 7 0",
                   "sleep 10", "KOVARAIDResyncSpeedUpdate", "ProgressEnd 0",
                   "ActionLog::ExpandPoolChild end true", "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 6 14 0", "KOVASpaceLock 1", "KOVARAIDResyncSpeedUpdate", "ProgressEnd 0",
                    "ActionLog::ExpandPoolChild end false", "_exit 0"}},
        .prepare = NewPoolChild,
    },
    {
        .name = "ExpandPoolChildSettingsOnly",
        .api = kVolume,
        .method = "expand_pool_child",
        .params = {{"space_id", "volume_1"}, {"new_size", "0"}, {"desc", "Mail"}},
        .steps = {kForked,
                  {"ProgressBegin 6 14 0", "KOVASpaceLock 1", "KOVARAIDResyncSpeedMinimize",
                   "KOVARAIDResyncSpeedUpdate", "ProgressEnd 0", "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 6 14 0", "KOVASpaceLock 1", "KOVARAIDResyncSpeedUpdate", "ProgressEnd 0",
                    "ActionLog::ExpandPoolChild end false", "_exit 0"}},
        .prepare = NewPoolChild,
    },
    {
        .name = "ExpandUnfinishedHybrid",
        .api = kVolume,
        .method = "expand_unfinished_vkz",
        .params = first,
        .steps = {kForked,
                  {"ProgressBegin 22 14 0", "KOVASpaceLock 1", "ProgressUpdate 1 0",
                   "ActionLog::ExpandUnfinishedVKZ start", "ProgressUpdate 7 0",
                   "ActionLog::ExpandUnfinishedVKZ end true", "KOVASpaceUnLock", "ProgressEnd 0", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 22 14 0", "KOVASpaceLock 1", "ActionLog::ExpandUnfinishedVKZ end false",
                    "ProgressEnd 0", "_exit 0"}},
        .prepare = NewSmallHybrid,
    },
    {
        .name = "Repair",
        .api = kVolume,
        .method = "repair",
        .params = first.With({{"disk_id", Ids("sdc")}}),
        .steps = {kForked,
                  {"ProgressBegin 4 14 0", "KOVASpaceLock 1", "ProgressUpdate 1 0", "ActionLog::Repair start",
                   "ProgressEnd 0", "ActionLog::Repair end true", "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 4 14 0", "KOVASpaceLock 1", "ProgressEnd 0", "ActionLog::Repair end false",
                    "_exit 0"}},
        .prepare =
            [](Machine& machine) {
                NewHybrid(machine);
                LoseDisk(machine, "sdb");
            },
    },
    {
        .name = "Migrate",
        .api = kVolume,
        .method = "migrate",
        .params = first.With({{"disk_id", Ids("sdc", "sdd")}, {"device_type", "vkz_with_2_disk_protect"}}),
        .steps = {kForked,
                  {"ProgressBegin 7 14 0", "KOVASpaceLock 1", "ProgressUpdate 1 0",
                   "ActionLog::Migrate start", "ProgressEnd 0", "KOVARAIDStripeCacheTune",
                   "ActionLog::Migrate end true", "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 7 14 0", "KOVASpaceLock 1", "ProgressEnd 0", "KOVARAIDStripeCacheTune",
                    "ActionLog::Migrate end false", "_exit 0"}},
        .prepare = NewHybrid,
    },
    {
        .name = "ConvertHybridToPool",
        .api = kVolume,
        .method = "convert_vkz_to_pool",
        .params = {{"space_id", "volume_1"}, {"disk_id", Ids("sdc")}},
        .steps = {kForked,
                  {"ProgressBegin 25 14 0", "KOVASpaceLock 1", "ActionLog::ConvertVKZToPool start",
                   "ActionLog::ConvertVKZToPool end true", "ProgressEnd 0", "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 25 14 0", "KOVASpaceLock 1", "ActionLog::ConvertVKZToPool end false",
                    "ProgressEnd 0", "_exit 0"}},
        .prepare = NewHybrid,
    },
    {
        // Each volume has a progress entry of its own, by its place in the sorted set.
        .name = "DeleteVolumes",
        .api = kVolume,
        .method = "delete",
        .params = {{"space_id", Ids("volume_2", "volume_1")}},
        .steps = {kForked,
                  {"ProgressBegin 18 14 0", "ProgressBegin 18 14 1", "KOVASpaceLock 1",
                   "KOVARAIDResyncSpeedMinimize", "ProgressUpdate 8 0", "ActionLog::Delete start",
                   "ProgressUpdate 8 1", "ActionLog::Delete start", "ProgressUpdate 10 0",
                   "ProgressUpdate 10 1", "KOVARAIDResyncSpeedUpdate", "KOVASpaceUnLock",
                   "ProgressUpdate 9 0", "ProgressUpdate 9 1", "ProgressEnd 0", "ProgressEnd 1",
                   "ActionLog::Delete end true", "ActionLog::Delete end true", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 18 14 0", "ProgressBegin 18 14 1", "KOVASpaceLock 1",
                    "KOVARAIDResyncSpeedUpdate", "ProgressEnd 0", "ProgressEnd 1",
                    "ActionLog::Delete end false", "ActionLog::Delete end false", "_exit 0"}},
        .prepare =
            [](Machine& machine) {
                NewVolume(machine, "basic", Ids("sda"));
                NewVolume(machine, "basic", Ids("sdb"));
            },
    },
    {
        .name = "DeleteVolumeWithItsSpace",
        .api = kVolume,
        .method = "delete",
        .params = {{"space_id", "volume_1"}, {"delete_space", true}},
        .steps = {kForked,
                  {"ProgressBegin 3 14 0", "KOVASpaceLock 1", "KOVARAIDResyncSpeedMinimize",
                   "ProgressUpdate 8 0", "ActionLog::Delete start", "ProgressUpdate 10 0",
                   "KOVARAIDResyncSpeedUpdate", "KOVASpaceUnLock", "ProgressUpdate 9 0", "ProgressEnd 0",
                   "ActionLog::Delete end true", "_exit 0"}},
        .locked = {kForked,
                   {"ProgressBegin 3 14 0", "KOVASpaceLock 1", "KOVARAIDResyncSpeedUpdate", "ProgressEnd 0",
                    "ActionLog::Delete end false", "_exit 0"}},
        .prepare = [](Machine& machine) { NewVolume(machine, "basic", Ids("sda")); },
    },
};

INSTANTIATE_TEST_SUITE_P(Volumes, Jobs, ValuesIn(volumeJobs), JobName);

} // namespace
