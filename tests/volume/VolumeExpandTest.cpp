#include "support/Test.h"

#include <future>

namespace {

class VolumeLayout : public MachineTest {
protected:
    Json::Value Size() { return machine.Volume("volume_1")["size"]["total"]; }
    void NewHybrid(const Object& more = {}) { NewVolume("vkz_with_1_disk_protect", Ids("sda", "sdb"), more); }

    const Object first{{"space_id", "volume_1"}, {"pool_path", "pool_1"}};
    /// Suits every method but repair.
    const Object any = first.With(
        {{"disk_id", Ids("sdc", "sdd")}, {"device_type", "vkz_with_2_disk_protect"}, {"new_size", "0"}});
};

TEST_F(VolumeLayout, AVolumeIsGrownRepairedMigratedAndConverted)
{
    NewHybrid({{"desc", "Photos"}});
    machine.Do(kVolume, "expand_by_add_disk", first.With({{"disk_id", Ids("sdc")}}));
    EXPECT_EQ(Size(), Bytes(2 * kHddSize));
    ExpectOrder({"StorageUtil::HAValidRemote", "Volume::IsFSError", "KOVASpaceLock",
                 "ActionLog::ExpandByAddDisk", "Space::Expand", "Volume::ExpandFSUnallocated",
                 "StorageUtil::ProgressEnd", "KOVARAIDStripeCacheTune", "ActionLog::ExpandByAddDisk",
                 "KOVASpaceUnLock"});

    LoseDisk("sdb");
    EXPECT_EQ(machine.Volume("volume_1")["status"], "degraded");
    machine.Forget();
    machine.Do(kVolume, "repair", first.With({{"disk_id", Ids("sdd")}}));
    EXPECT_EQ(machine.Volume("volume_1")["status"], "normal");
    EXPECT_THAT(machine.Actions("Repair"), ElementsAre(Began(), Ended(true)));
    EXPECT_EQ(machine.Args("KOVAFeasibilityCheck"), J(R"([38, 1, [], "/dev/md2", "/dev/sdd"])"));

    machine.Do(kVolume, "migrate", any.With({{"disk_id", Ids("sde", "sdf")}}));
    EXPECT_EQ(machine.Pool("pool_1")["device_type"], "vkz_with_2_disk_protect");
    EXPECT_EQ(Size(), Bytes(3 * kHddSize));

    machine.Do(kVolume, "convert_vkz_to_pool", first.With({{"disk_id", Ids("sdg")}}));
    EXPECT_EQ(machine.Pool("pool_1")["is_pool"], true);
    EXPECT_EQ(machine.Pool("pool_1")["size"]["total"], Bytes(4 * kHddSize));
    EXPECT_EQ(Size(), Bytes(3 * kHddSize));
    EXPECT_EQ(machine.Volume("volume_1")["desc"], "Photos");
}

TEST_F(VolumeLayout, UnallocatedRoomIsTakenAndOnlyABooleanAsksForTheConversion)
{
    for (const char* method : {"expand_unallocated", "expand_unfinished_vkz"}) {
        SCOPED_TRACE(method);
        Machine own;
        own.Do(
            kVolume, "create",
            {{"device_type", "vkz_without_disk_protect"}, {"disk_id", Ids("sda")}, {"allocate_size", "9"}});
        own.Do(kVolume, method, first.With({{"convert_vkz_to_pool", "true"}}));
        EXPECT_EQ(own.Volume("volume_1")["size"]["total"], Bytes(kHddSize));
        EXPECT_EQ(own.Pool("pool_1")["is_pool"], false);
        own.Do(kVolume, method, first.With({{"convert_vkz_to_pool", true}}));
        EXPECT_EQ(own.Pool("pool_1")["is_pool"], true);
    }
}

TEST_F(VolumeLayout, ACachedFileSystemKeepsItsSize)
{
    machine.Describe({{"caches", J(R"([{"path": "/dev/md9", "target": "/volume1", "attached": true}])")}});
    NewHybrid();
    machine.Do(kVolume, "expand_by_add_disk", any);
    EXPECT_THAT(machine.Actions("ExpandByAddDisk"), ElementsAre(Began(), Ended(true)));
    EXPECT_EQ(machine.Pool("pool_1")["size"]["total"], Bytes(3 * kHddSize));
    EXPECT_EQ(Size(), Bytes(kHddSize));
}

// The request does not look for a cache, and one may be stacked on the volume while the job waits for the
// lock: the job looks once it holds it, and changes nothing of a cached volume.
TEST_F(VolumeLayout, APoolChildThatGotACacheMeanwhileIsNotGrown)
{
    NewHybrid({{"is_pool_child", true}, {"allocate_size", "1000"}});
    const Object cache{{"cacheMode", "readCache"},     {"skipSeqIO", false},
                       {"raidType", "raid_1"},         {"size", "1073741824"},
                       {"disk_id", Ids("sdi", "sdj")}, {"reference_path", "volume_1"}};
    machine.Hold("KOVASpaceBlockAlloc");
    EXPECT_THAT(machine.Call(kCache, "create", cache), Succeeded());
    machine.Reached("KOVASpaceBlockAlloc");
    EXPECT_THAT(
        machine.Call(kVolume, "expand_pool_child", any.With({{"new_size", "5000"}, {"desc", "Mail"}})),
        Succeeded());
    machine.Release("KOVASpaceBlockAlloc");
    machine.Wait();
    EXPECT_THAT(machine.Actions("ExpandPoolChild"), ElementsAre(Ended(false)));
    EXPECT_THAT(machine.Log(), HasSubstr("Volume [/volume1] has an SSD cache attached"));
    EXPECT_EQ(Size(), "1000");
    EXPECT_EQ(machine.Volume("volume_1")["desc"], "");
    EXPECT_EQ(machine.Volume("volume_1")["cache"]["status"], "normal");
}

// The request's feasibility check is made again under the lock, with the request's force.
TEST_F(VolumeLayout, APoolChildIsNotGrownPastAReasonThatCameWhileItWaited)
{
    NewHybrid({{"is_pool_child", true}, {"allocate_size", "1000"}});
    const std::tuple<const char*, bool, const char*> rows[] = {
        {"hard", true, "1000"},
        {"soft", false, "1000"},
        {"soft", true, "5000"},
    };
    for (const auto& [level, force, size] : rows) {
        SCOPED_TRACE(level + std::string(force ? ", forced" : ""));
        machine.Forget();
        machine.Hold("KOVASpaceLock", 0, Machine::kForkedOnly);
        EXPECT_THAT(
            machine.Call(kVolume, "expand_pool_child", any.With({{"new_size", "5000"}, {"force", force}})),
            Succeeded());
        machine.Reached("KOVASpaceLock");
        machine.ClearFaults();
        machine.EditState([&, level = level](Json::Value& state) {
            state["feasibility"] = Ids(Object{{"type", 41}, {"level", level}, {"reason", "backup_running"}});
        });
        machine.Release("KOVASpaceLock");
        machine.Wait();
        machine.EditState([](Json::Value& state) { state["feasibility"] = Ids(); });
        EXPECT_THAT(machine.Actions("ExpandPoolChild").back(), Ended(std::string(size) != "1000"));
        EXPECT_EQ(Size(), size);
    }
}

TEST_F(VolumeLayout, ADamagedFileSystemIsNeverGrown)
{
    NewHybrid();
    machine.EditState([](Json::Value& state) { state["spaces"][0]["fs"]["damaged"] = true; });
    const std::pair<const char*, size_t> peerChecks[] = {{"expand_by_add_disk", 1},
                                                         {"expand_unallocated", 1},
                                                         {"expand_pool_child", 1},
                                                         {"expand_unfinished_vkz", 0},
                                                         {"migrate", 0}};
    for (const auto& [method, checks] : peerChecks) {
        SCOPED_TRACE(method);
        machine.Forget();
        const Answer answer = machine.Call(kVolume, method, any);
        EXPECT_THAT(answer, Refused(117));
        EXPECT_EQ(answer.Extra()["errinfo"]["key"], "volume_filesystem_error_deny");
        EXPECT_THAT(machine.Trace("StorageUtil::HAValidRemote"), SizeIs(checks));
    }
}

TEST_F(VolumeLayout, BadRequestsStartNoJob)
{
    NewHybrid({{"is_pool_child", true}, {"allocate_size", "1000"}});
    const std::tuple<const char*, Object, int> cases[] = {
        {"repair", any, 101},
        {"migrate", any.With({{"device_type", "raid_0"}}), 101},
        {"expand_by_add_disk", any.With({{"disk_id", Ids("sda")}}), 101},
        {"expand_by_add_disk", any.With({{"space_id", "pool_1"}}), 117},
        {"expand_pool_child", any.With({{"new_size", "999"}}), 101},
        {"expand_pool_child", any.With({{"desc", Ids(1)}}), 101},
        {"convert_vkz_to_pool", any.Without("space_id"), 101},
        {"convert_vkz_to_pool", any.Without("disk_id"), 101},
    };
    for (const auto& [method, params, code] : cases) {
        EXPECT_THAT(machine.Call(kVolume, method, params), Refused(code)) << method << Text(params);
    }
    EXPECT_THAT(machine.Trace("QLIBCProcFork"), IsEmpty());
}

TEST_F(VolumeLayout, WithoutTheLockEveryJobOnlyCloses)
{
    NewHybrid();
    machine.Fail("KOVASpaceLock");
    const std::pair<const char*, const char*> jobs[] = {{"expand_by_add_disk", "ExpandByAddDisk"},
                                                        {"expand_unallocated", "ExpandUnalloc"},
                                                        {"expand_pool_child", "ExpandPoolChild"},
                                                        {"expand_unfinished_vkz", "ExpandUnfinishedVKZ"},
                                                        {"migrate", "Migrate"},
                                                        {"convert_vkz_to_pool", "ConvertVKZToPool"}};
    const auto before = machine.State()["spaces"];
    for (const auto& [method, action] : jobs) {
        machine.Do(kVolume, method, any);
        EXPECT_THAT(machine.Actions(action), ElementsAre(Ended(false))) << method;
    }
    EXPECT_THAT(machine.Trace("StorageUtil::ProgressEnd"), SizeIs(std::size(jobs)));
    EXPECT_EQ(machine.State()["spaces"], before);
}

TEST_F(VolumeLayout, ASizeOfZeroChangesOnlyTheSettings)
{
    NewHybrid({{"is_pool_child", true}, {"allocate_size", "1000"}});
    machine.Fail("KOVASpaceMetaGet", 0x2200);
    machine.Do(kVolume, "expand_pool_child", any.With({{"desc", "Mail"}, {"atime_opt", "noatime"}}));
    EXPECT_EQ(machine.Volume("volume_1")["desc"], "Mail");
    EXPECT_EQ(machine.Volume("volume_1")["atime_opt"], "noatime");
    EXPECT_EQ(machine.Args("KOVAVolumeAtimeOptApply"), Ids("/volume1", 0));
    EXPECT_THAT(machine.Actions("ExpandPoolChild"), IsEmpty());

    machine.Do(kVolume, "expand_pool_child", any.With({{"new_size", Bytes(kHddSize + 1)}}));
    EXPECT_THAT(machine.Actions("ExpandPoolChild"), ElementsAre(Began(), Ended(false)));
    EXPECT_EQ(machine.Volume("volume_1")["atime_opt"], "noatime");
    EXPECT_EQ(Size(), "1000");
}

/// Where a conversion waits while its volume goes and another is made at its path: before its worker is
/// forked, or in the worker before its progress record, which keeps the path from then on, names the volume.
struct ConversionHeld {
    const char* call;
    bool forkedOnly;
};

void PrintTo(const ConversionHeld& row, std::ostream* out)
{
    *out << row.call;
}

class AConversionThatWaited : public VolumeLayout, public WithParamInterface<ConversionHeld> {};

TEST_P(AConversionThatWaited, LeavesTheVolumeThatTookThePath)
{
    const auto& [call, forkedOnly] = GetParam();
    NewHybrid();
    machine.Hold(call, 0, forkedOnly);
    auto convert = std::async(std::launch::async, [&] {
        return machine.Call(kVolume, "convert_vkz_to_pool", first.With({{"disk_id", Ids("sdg")}}));
    });
    machine.Reached(call);
    machine.ClearFaults();
    // Not waited for with the conversion's worker: each is waited for by its end entry.
    EXPECT_THAT(
        machine.Call(kVolume, "delete", {{"space_id", "volume_1"}, {"delete_space", true}, {"force", true}}),
        Succeeded());
    Await("the deletion", [&] { return machine.Actions("Delete").size() == 2; });
    EXPECT_THAT(machine.Call(kVolume, "create",
                             {{"device_type", "vkz_with_1_disk_protect"}, {"disk_id", Ids("sde", "sdf")}}),
                Succeeded());
    Await("the new volume", [&] { return machine.Actions("Create").size() == 2; });
    EXPECT_EQ(machine.Volume("volume_1")["status"], "normal");
    const Json::Value before = machine.State();
    machine.Release(call);
    EXPECT_THAT(convert.get(), Succeeded());
    machine.Wait();
    EXPECT_THAT(machine.Actions("ConvertVKZToPool"), Contains(Ended(false)));
    EXPECT_THAT(machine.Actions("ConvertVKZToPool"), Not(Contains(Began())));
    EXPECT_THAT(machine.Log(), HasSubstr("is another since the request"));
    EXPECT_EQ(machine.State()["spaces"], before["spaces"]) << "the new volume stays as it was made";
    EXPECT_EQ(machine.Disk("sdg")["used_by"], "");
}

INSTANTIATE_TEST_SUITE_P(Holds, AConversionThatWaited,
                         Values(ConversionHeld{"QLIBCProcFork", false},
                                ConversionHeld{"StorageUtil::ProgressBegin", Machine::kForkedOnly}));

} // namespace
