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

/// The progress record of a job on volume_1.
Progress OnVolume(int task, std::optional<Texts> disks = std::nullopt)
{
    return {.task = task, .kind = ref::kVolume, .path = "/volume1", .disks = std::move(disks)};
}

/// What the entries of a job on volume_1 name: its path, and its kind where the entry takes one.
const std::vector<Shown> kOnVolume{"/volume1", ref::kVolume};
const std::vector<Shown> kVolumePath{"/volume1"};

/// A creation's entries name the new volume and the input, which holds the id of its space and its kind.
const std::vector<Shown> kCreated{"/volume1", "pool_1", ref::kVolume};
/// Those of a creation on a pool or an unused space name the volume, its kind and the id of the space below.
const std::vector<Shown> kCreatedOnPool{"/volume1", ref::kVolume, "pool_1"};

const CreationProgress kMirrorOnDisks{.task = task::kCreate,
                                      .devType = layout::kRaidDevice,
                                      .kind = ref::kVolume,
                                      .raidType = layout::kRaid1,
                                      .count = 1,
                                      .disks = Devices("sda", "sdb"),
                                      .path = "/volume1",
                                      .id = "pool_1"};
/// A creation from disks, as its child runs it: `entry` is what its entries name, `services` the step that
/// brings up the services after it, and `options` what the creation's options add once they are up.
struct OnDisks {
    CreationProgress progress;
    std::vector<Shown> entry = kCreated;
    std::string services = "KOVAServiceRestartfromVolumeNone";
    Texts options;
};

Texts Created(const OnDisks& creation)
{
    return Then(
        Then({ProgressBegin(creation.progress), SpaceLock(lock::kSpace), "KOVARAIDResyncSpeedMinimize",
              ProgressUpdate(step::kOperate), Start("Create", creation.entry), creation.services},
             creation.options),
        {ProgressEnd(), "KOVARAIDStripeCacheTune", "KOVARAIDResyncSpeedUpdate",
         End("Create", true, creation.entry), "KOVASpaceUnLock", "_exit 0"});
}

/// Without the lock the child makes nothing, and still closes in the same order.
Texts CreatedWithoutTheLock(const OnDisks& creation)
{
    return {ProgressBegin(creation.progress),
            SpaceLock(lock::kSpace),
            ProgressEnd(),
            "KOVARAIDStripeCacheTune",
            "KOVARAIDResyncSpeedUpdate",
            End("Create", false, creation.entry),
            "KOVASpaceUnLock",
            "_exit 0"};
}

/// The record names the pool, which acts while the volume is made on it.
const Progress kOnPool{
    .task = task::kCreateOnPool, .kind = ref::kVolume, .path = "/volume1", .target = "/dev/vg1"};
const CreationProgress kOnUnusedSpace{.task = task::kDeployUnused,
                                      .devType = layout::kRaidDevice,
                                      .kind = ref::kVolume,
                                      .raidType = layout::kBasic,
                                      .count = 1,
                                      .path = "/volume1",
                                      .hostPath = "/dev/md2",
                                      .id = "pool_1"};

/// Without the lock a pool child's expansion changes nothing, whatever it was asked for.
const Texts kPoolChildUnchanged{ProgressBegin(OnVolume(task::kExpandUnalloc)),
                                SpaceLock(lock::kSpace),
                                "KOVARAIDResyncSpeedUpdate",
                                ProgressEnd(),
                                End("ExpandPoolChild", false, kOnVolume),
                                "_exit 0"};

const Job volumeJobs[] = {
    {
        .name = "Create",
        .api = kVolume,
        .method = "create",
        .params = {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}},
        .steps = {kForked, Created({kMirrorOnDisks})},
        .locked = {kForked, CreatedWithoutTheLock({kMirrorOnDisks})},
    },
    {
        // Beside another volume, the database's service is resumed instead of those that wait for a first
        // one.
        .name = "CreateASecondVolume",
        .api = kVolume,
        .method = "create",
        .params = {{"device_type", "basic"}, {"disk_id", Ids("sdb")}},
        .steps = {kForked, Created({.progress = {.task = task::kCreate,
                                                 .devType = layout::kRaidDevice,
                                                 .kind = ref::kVolume,
                                                 .raidType = layout::kBasic,
                                                 .count = 0,
                                                 .disks = Devices("sdb"),
                                                 .path = "/volume2",
                                                 .id = "pool_2"},
                                    .entry = {"/volume2", "pool_2", ref::kVolume},
                                    .services = "QLIBServiceResumeByReason pgsql no-volume"})},
        .prepare = [](Machine& machine) { NewVolume(machine, "basic", Ids("sda")); },
    },
    {
        .name = "CreateOnAPool",
        .api = kVolume,
        .method = "create_on_existing_pool",
        .params = {{"pool_path", "pool_1"}, {"allocate_size", "500"}},
        .steps = {kForked,
                  {ProgressBegin(kOnPool), Start("CreateOnPool", kCreatedOnPool), SpaceLock(lock::kSpace),
                   "KOVARAIDResyncSpeedMinimize", ProgressUpdate(step::kPoolChild),
                   ProgressUpdate(step::kPostCreate, "/volume1"), "KOVAServiceRestartfromVolumeNone",
                   "KOVARAIDResyncSpeedUpdate", "KOVASpaceUnLock", ProgressEnd(),
                   End("CreateOnPool", true, kCreatedOnPool), "_exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(kOnPool), Start("CreateOnPool", kCreatedOnPool), SpaceLock(lock::kSpace),
                    "KOVARAIDResyncSpeedUpdate", "KOVASpaceUnLock", ProgressEnd(),
                    End("CreateOnPool", false, kCreatedOnPool), "_exit 0"}},
        .prepare = [](Machine& machine) { NewPool(machine); },
    },
    {
        .name = "DeployUnused",
        .api = kVolume,
        .method = "deploy_unused",
        .params = {{"space_path", "/dev/md2"}},
        .steps = {kForked,
                  {ProgressBegin(kOnUnusedSpace), Start("CreateOnPool", kCreatedOnPool),
                   SpaceLock(lock::kSpace), "KOVARAIDResyncSpeedMinimize", "KOVAServiceRestartfromVolumeNone",
                   "KOVASpaceMapFileDump", End("CreateOnPool", true, kCreatedOnPool),
                   "KOVARAIDResyncSpeedUpdate", ProgressEnd(), "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(kOnUnusedSpace), Start("CreateOnPool", kCreatedOnPool),
                    SpaceLock(lock::kSpace), End("CreateOnPool", false, kCreatedOnPool),
                    "KOVARAIDResyncSpeedUpdate", ProgressEnd(), "KOVASpaceUnLock", "_exit 0"}},
        .prepare = NewUnusedSpace,
    },
    {
        // With no meta record the space has no id to show, so the job opens no record and writes no entry.
        .name = "DeployUnusedWithoutMetaRecord",
        .api = kVolume,
        .method = "deploy_unused",
        .params = {{"space_path", "/dev/md2"}},
        .steps = {kForked, {"KOVARAIDResyncSpeedUpdate", ProgressEnd(), "KOVASpaceUnLock", "_exit 0"}},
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
                  {ProgressBegin(OnVolume(task::kExpandByAddDisk, Devices("sdc"))), SpaceLock(lock::kSpace),
                   ProgressUpdate(step::kOperate), Start("ExpandByAddDisk", kOnVolume),
                   ProgressUpdate(step::kExpandFs), ProgressEnd(), "KOVARAIDStripeCacheTune",
                   End("ExpandByAddDisk", true, kOnVolume), "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(OnVolume(task::kExpandByAddDisk, Devices("sdc"))), SpaceLock(lock::kSpace),
                    ProgressEnd(), "KOVARAIDStripeCacheTune", End("ExpandByAddDisk", false, kOnVolume),
                    "_exit 0"}},
        .prepare = NewHybrid,
    },
    {
        .name = "ExpandUnallocated",
        .api = kVolume,
        .method = "expand_unallocated",
        .params = first,
        .steps = {kForked,
                  {ProgressBegin(OnVolume(task::kExpandUnalloc)), SpaceLock(lock::kSpace),
                   Start("ExpandUnalloc", kOnVolume), ProgressUpdate(step::kExpandSpace),
                   ProgressUpdate(step::kExpandFs), End("ExpandUnalloc", true, kOnVolume), ProgressEnd(),
                   "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(OnVolume(task::kExpandUnalloc)), SpaceLock(lock::kSpace),
                    End("ExpandUnalloc", false, kOnVolume), ProgressEnd(), "_exit 0"}},
        .prepare = NewSmallHybrid,
    },
    {
        // A pool's child has no room of its own to take: only its file system grows.
        .name = "ExpandUnallocatedOnAPool",
        .api = kVolume,
        .method = "expand_unallocated",
        .params = first,
        .steps = {kForked,
                  {ProgressBegin(OnVolume(task::kExpandUnalloc)), SpaceLock(lock::kSpace),
                   Start("ExpandUnalloc", kOnVolume), ProgressUpdate(step::kExpandFs),
                   End("ExpandUnalloc", true, kOnVolume), ProgressEnd(), "KOVASpaceUnLock", "_exit 0"}},
        .prepare = NewPoolChild,
    },
    {
        .name = "ExpandPoolChild",
        .api = kVolume,
        .method = "expand_pool_child",
        .params = {{"space_id", "volume_1"}, {"new_size", "2000"}},
        .steps = {kForked,
                  {ProgressBegin(OnVolume(task::kExpandUnalloc)), SpaceLock(lock::kSpace),
                   "KOVARAIDResyncSpeedMinimize", ProgressUpdate(step::kPoolChild),
                   Start("ExpandPoolChild", kOnVolume), ProgressUpdate(step::kExpandFs), "sleep 10",
                   "KOVARAIDResyncSpeedUpdate", ProgressEnd(), End("ExpandPoolChild", true, kOnVolume),
                   "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked, kPoolChildUnchanged},
        .prepare = NewPoolChild,
    },
    {
        .name = "ExpandPoolChildSettingsOnly",
        .api = kVolume,
        .method = "expand_pool_child",
        .params = {{"space_id", "volume_1"}, {"new_size", "0"}, {"desc", "Mail"}},
        .steps = {kForked,
                  {ProgressBegin(OnVolume(task::kExpandUnalloc)), SpaceLock(lock::kSpace),
                   "KOVARAIDResyncSpeedMinimize", "KOVARAIDResyncSpeedUpdate", ProgressEnd(),
                   "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked, kPoolChildUnchanged},
        .prepare = NewPoolChild,
    },
    {
        .name = "ExpandUnfinishedHybrid",
        .api = kVolume,
        .method = "expand_unfinished_vkz",
        .params = first,
        .steps = {kForked,
                  {ProgressBegin(OnVolume(task::kExpandUnfinished)), SpaceLock(lock::kSpace),
                   ProgressUpdate(step::kOperate), Start("ExpandUnfinishedVKZ", kVolumePath),
                   ProgressUpdate(step::kExpandFs), End("ExpandUnfinishedVKZ", true, kVolumePath),
                   "KOVASpaceUnLock", ProgressEnd(), "_exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(OnVolume(task::kExpandUnfinished)), SpaceLock(lock::kSpace),
                    End("ExpandUnfinishedVKZ", false, kVolumePath), ProgressEnd(), "_exit 0"}},
        .prepare = NewSmallHybrid,
    },
    {
        // Whatever the validator wrote, a volume's repair works on the volume kind.
        .name = "Repair",
        .api = kVolume,
        .method = "repair",
        .params = first.With({{"disk_id", Ids("sdc")}}),
        .steps = {kForked,
                  {ProgressBegin(OnVolume(task::kRepair, Devices("sdc"))), SpaceLock(lock::kSpace),
                   ProgressUpdate(step::kOperate), Start("Repair", kOnVolume), ProgressEnd(),
                   End("Repair", true, kOnVolume), "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(OnVolume(task::kRepair, Devices("sdc"))), SpaceLock(lock::kSpace),
                    ProgressEnd(), End("Repair", false, kOnVolume), "_exit 0"}},
        .prepare =
            [](Machine& machine) {
                NewHybrid(machine);
                LoseDisk(machine, "sdb");
            },
    },
    {
        // The task is the one that the validator chose for the new layout.
        .name = "Migrate",
        .api = kVolume,
        .method = "migrate",
        .params = first.With({{"disk_id", Ids("sdc", "sdd")}, {"device_type", "vkz_with_2_disk_protect"}}),
        .steps = {kForked,
                  {ProgressBegin(OnVolume(task::kMigrate, Devices("sdc", "sdd"))), SpaceLock(lock::kSpace),
                   ProgressUpdate(step::kOperate), Start("Migrate", kVolumePath), ProgressEnd(),
                   "KOVARAIDStripeCacheTune", End("Migrate", true, kVolumePath), "KOVASpaceUnLock",
                   "_exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(OnVolume(task::kMigrate, Devices("sdc", "sdd"))), SpaceLock(lock::kSpace),
                    ProgressEnd(), "KOVARAIDStripeCacheTune", End("Migrate", false, kVolumePath), "_exit 0"}},
        .prepare = NewHybrid,
    },
    {
        // The disks go to the library inside the input, not to the progress record.
        .name = "ConvertHybridToPool",
        .api = kVolume,
        .method = "convert_vkz_to_pool",
        .params = {{"space_id", "volume_1"}, {"disk_id", Ids("sdc")}},
        .steps = {kForked,
                  {ProgressBegin(OnVolume(task::kConvertToPool)), SpaceLock(lock::kSpace),
                   Start("ConvertVKZToPool", kVolumePath), "Space::ConvertVKZToPool",
                   End("ConvertVKZToPool", true, kVolumePath), ProgressEnd(), "KOVASpaceUnLock", "_exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(OnVolume(task::kConvertToPool)), SpaceLock(lock::kSpace),
                    End("ConvertVKZToPool", false, kVolumePath), ProgressEnd(), "_exit 0"}},
        .prepare = NewHybrid,
    },
    {
        // Each volume has a progress entry of its own, by its place in the sorted set; the services of all of
        // them stop once, before the first removal, and start again after the unlock.
        .name = "DeleteVolumes",
        .api = kVolume,
        .method = "delete",
        .params = {{"space_id", Ids("volume_2", "volume_1")}},
        .steps =
            {kForked,
             {ProgressBegin(
                  Progress{.task = task::kDeleteVolumeOnly, .kind = ref::kVolume, .path = "/volume1"}),
              ProgressBegin(Progress{
                  .task = task::kDeleteVolumeOnly, .kind = ref::kVolume, .path = "/volume2", .index = 1}),
              SpaceLock(lock::kSpace),
              "KOVARAIDResyncSpeedMinimize",
              ProgressUpdate(step::kStopServices, 0),
              Start("Delete", {"/volume1", ref::kVolume}),
              ProgressUpdate(step::kStopServices, 1),
              Start("Delete", {"/volume2", ref::kVolume}),
              "rename",
              StopAllServices({"/volume1", "/volume2"}),
              ProgressUpdate(step::kRemove, 0),
              "Volume::Delete false",
              ProgressUpdate(step::kRemove, 1),
              "Volume::Delete false",
              "KOVARAIDResyncSpeedUpdate",
              ProgressUpdate(step::kStartServices, 0),
              ProgressUpdate(step::kStartServices, 1),
              StartAllServices({"/volume1", "/volume2"}),
              "unlink",
              "KOVASpaceUnLock",
              ProgressEnd(0),
              ProgressEnd(1),
              End("Delete", true, {"/volume1", ref::kVolume}),
              End("Delete", true, {"/volume2", ref::kVolume}),
              "_exit 0"}},
        .locked =
            {kForked,
             {ProgressBegin(
                  Progress{.task = task::kDeleteVolumeOnly, .kind = ref::kVolume, .path = "/volume1"}),
              ProgressBegin(Progress{
                  .task = task::kDeleteVolumeOnly, .kind = ref::kVolume, .path = "/volume2", .index = 1}),
              SpaceLock(lock::kSpace), "KOVARAIDResyncSpeedUpdate", ProgressEnd(0), ProgressEnd(1),
              End("Delete", false, {"/volume1", ref::kVolume}),
              End("Delete", false, {"/volume2", ref::kVolume}), "_exit 0"}},
        .prepare =
            [](Machine& machine) {
                NewVolume(machine, "basic", Ids("sda"));
                NewVolume(machine, "basic", Ids("sdb"));
            },
    },
    {
        // With its space the volume's entries name the space by its id, as a pool.
        .name = "DeleteVolumeWithItsSpace",
        .api = kVolume,
        .method = "delete",
        .params = {{"space_id", "volume_1"}, {"delete_space", true}},
        .steps = {kForked,
                  {ProgressBegin(OnVolume(task::kDelete)), SpaceLock(lock::kSpace),
                   "KOVARAIDResyncSpeedMinimize", ProgressUpdate(step::kStopServices),
                   Start("Delete", {"pool_1", ref::kPool}), "rename", StopAllServices({"/volume1"}),
                   ProgressUpdate(step::kRemove), "Volume::Delete true", "KOVARAIDResyncSpeedUpdate",
                   ProgressUpdate(step::kStartServices), StartAllServices({"/volume1"}), "unlink",
                   "KOVASpaceUnLock", ProgressEnd(), End("Delete", true, {"pool_1", ref::kPool}), "_exit 0"}},
        .locked = {kForked,
                   {ProgressBegin(OnVolume(task::kDelete)), SpaceLock(lock::kSpace),
                    "KOVARAIDResyncSpeedUpdate", ProgressEnd(), End("Delete", false, {"pool_1", ref::kPool}),
                    "_exit 0"}},
        .prepare = [](Machine& machine) { NewVolume(machine, "basic", Ids("sda")); },
    },
};

INSTANTIATE_TEST_SUITE_P(Volumes, Jobs, ValuesIn(volumeJobs), JobName);
INSTANTIATE_TEST_SUITE_P(Volumes, JobsWithoutTheLock, ValuesIn(WithLockFailure(volumeJobs)), JobName);

const Object kConversion{{"convert_vkz_to_pool", true}};

/// The request of a creation whose volume becomes a pool's child: the pool's path is picked before the fork.
const Texts kPoolPathPicked = {"Pool::FindUnsedPoolPath", "fork", "sleep 5"};

/// The record of a creation as a pool's child names the pool path that the request picked.
const CreationProgress kPoolChildOnDisks = [] {
    CreationProgress progress = kMirrorOnDisks;
    progress.hostPath = "/dev/vg1";
    return progress;
}();

// Options that ask a job for more than its main work, each shown where it takes effect. An option that acts
// under the lock leaves the road without it to the row of its job above; one that acts in the request shows
// that road too.
const Job volumeOptionJobs[] = {
    {
        .name = "CreateAsAPoolChild",
        .api = kVolume,
        .method = "create",
        .params = {{"device_type", "raid_1"},
                   {"disk_id", Ids("sda", "sdb")},
                   {"is_pool_child", true},
                   {"allocate_size", "1000"}},
        .steps = {kPoolPathPicked, Created({kPoolChildOnDisks})},
        .locked = {kPoolPathPicked, CreatedWithoutTheLock({kPoolChildOnDisks})},
    },
    {
        // The disks are checked once the volume is made and its services are up, and the check decides the
        // end entry.
        .name = "CreateWithTheDiskCheck",
        .api = kVolume,
        .method = "create",
        .params = {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}, {"is_disk_check", true}},
        .steps = {kForked, Created({.progress = kMirrorOnDisks, .options = {"Space::DoBadSectorRemap"}})},
    },
    {
        // The conversion follows the growth of the file system.
        .name = "ExpandByAddDiskAndConvert",
        .api = kVolume,
        .method = "expand_by_add_disk",
        .params = first.With({{"disk_id", Ids("sdc")}}).With(kConversion),
        .steps = {kForked,
                  {ProgressBegin(OnVolume(task::kExpandByAddDisk, Devices("sdc"))), SpaceLock(lock::kSpace),
                   ProgressUpdate(step::kOperate), Start("ExpandByAddDisk", kOnVolume),
                   ProgressUpdate(step::kExpandFs), "Space::ConvertVKZToPool", ProgressEnd(),
                   "KOVARAIDStripeCacheTune", End("ExpandByAddDisk", true, kOnVolume), "KOVASpaceUnLock",
                   "_exit 0"}},
        .prepare = NewHybrid,
    },
    {
        .name = "ExpandUnallocatedAndConvert",
        .api = kVolume,
        .method = "expand_unallocated",
        .params = first.With(kConversion),
        .steps = {kForked,
                  {ProgressBegin(OnVolume(task::kExpandUnalloc)), SpaceLock(lock::kSpace),
                   Start("ExpandUnalloc", kOnVolume), ProgressUpdate(step::kExpandSpace),
                   ProgressUpdate(step::kExpandFs), "Space::ConvertVKZToPool",
                   End("ExpandUnalloc", true, kOnVolume), ProgressEnd(), "KOVASpaceUnLock", "_exit 0"}},
        .prepare = NewSmallHybrid,
    },
    {
        .name = "ExpandUnfinishedHybridAndConvert",
        .api = kVolume,
        .method = "expand_unfinished_vkz",
        .params = first.With(kConversion),
        .steps = {kForked,
                  {ProgressBegin(OnVolume(task::kExpandUnfinished)), SpaceLock(lock::kSpace),
                   ProgressUpdate(step::kOperate), Start("ExpandUnfinishedVKZ", kVolumePath),
                   ProgressUpdate(step::kExpandFs), "Space::ConvertVKZToPool",
                   End("ExpandUnfinishedVKZ", true, kVolumePath), "KOVASpaceUnLock", ProgressEnd(),
                   "_exit 0"}},
        .prepare = NewSmallHybrid,
    },
    {
        // A repair grows no file system of its own first: the conversion follows the mended space.
        .name = "RepairAndConvert",
        .api = kVolume,
        .method = "repair",
        .params = first.With({{"disk_id", Ids("sdc")}}).With(kConversion),
        .steps = {kForked,
                  {ProgressBegin(OnVolume(task::kRepair, Devices("sdc"))), SpaceLock(lock::kSpace),
                   ProgressUpdate(step::kOperate), Start("Repair", kOnVolume), "Space::ConvertVKZToPool",
                   ProgressEnd(), End("Repair", true, kOnVolume), "KOVASpaceUnLock", "_exit 0"}},
        .prepare =
            [](Machine& machine) {
                NewHybrid(machine);
                LoseDisk(machine, "sdb");
            },
    },
};

INSTANTIATE_TEST_SUITE_P(VolumeOptions, Jobs, ValuesIn(volumeOptionJobs), JobName);
INSTANTIATE_TEST_SUITE_P(VolumeOptions, JobsWithoutTheLock, ValuesIn(WithLockFailure(volumeOptionJobs)),
                         JobName);

} // namespace
