#include "support/Test.h"

namespace {

/// A mirrored pool, pool_1, whose first 1000 bytes are volume_1.
class VolumeOnSpace : public MachineTest {
protected:
    void SetUp() override
    {
        NewVolume("raid_1", Ids("sda", "sdb"), {{"is_pool_child", true}, {"allocate_size", "1000"}});
    }

    Json::Value PoolUsed() { return machine.Pool("pool_1")["size"]["used"]; }
    std::string NewUnusedSpace()
    {
        machine.Do(kVolume, "delete", {{"space_id", NewVolume("basic", Ids("sdc"))}});
        machine.Forget();
        return machine.Pool("pool_2")["space_path"].asString();
    }

    const Object onPool{{"pool_path", "pool_1"}, {"allocate_size", "500"}};
};

TEST_F(VolumeOnSpace, VolumesShareAPoolGrowAndGiveTheirRoomBack)
{
    machine.Do(kVolume, "create_on_existing_pool",
               onPool.With({{"vol_path", "/volume7"}, {"vol_desc", "Mail"}, {"fs_type", "btrfs"}}));
    ExpectOrder({"ActionLog::CreateOnPool", "Space::Allocate", "KOVASpaceLock", "Volume::CreateWithFsType",
                 "KOVAVolFSCacheDump", "KOVARAIDResyncSpeedUpdate", "KOVASpaceUnLock",
                 "StorageUtil::ProgressEnd", "ActionLog::CreateOnPool"});
    EXPECT_EQ(machine.Volume("volume_7")["desc"], "Mail");
    EXPECT_EQ(machine.Volume("volume_7")["fs_type"], "btrfs");
    EXPECT_EQ(PoolUsed(), "1500");

    machine.Do(kVolume, "expand_pool_child", {{"space_id", "volume_7"}, {"new_size", "800"}});
    EXPECT_EQ(machine.Volume("volume_7")["size"]["total"], "800");
    EXPECT_THAT(machine.Actions("ExpandPoolChild"), ElementsAre(Began(), Ended(true)));

    machine.Do(kVolume, "delete", {{"space_id", "volume_1"}, {"delete_space", true}});
    EXPECT_THAT(Column(machine.Overview()["volumes"], "id"), ElementsAre("volume_7"));
    EXPECT_EQ(PoolUsed(), "800");
}

TEST_F(VolumeOnSpace, AFailedCreationLeavesNothingAllocated)
{
    const std::tuple<Object, const char*, Object> cases[] = {
        {{{"allocate_size", Bytes(kHddSize)}}, "", {}},
        {{{"vol_path", "/volume1"}}, "", {}},
        {{}, "KOVASpaceLock", {{"fail", true}}},
        {{}, "Volume::CreateWithFsType", {{"fail", true}}},
        {{}, "Volume::CreateWithFsType", {{"throw", "out of luck"}}},
    };
    const auto before = machine.State()["spaces"];
    for (const auto& [change, call, fault] : cases) {
        SCOPED_TRACE(Text(change) + call);
        machine.ClearFaults();
        machine.Forget();
        if (!fault.empty()) {
            machine.Fault(call, fault);
        }
        machine.Do(kVolume, "create_on_existing_pool", onPool.With(change));
        EXPECT_THAT(machine.Actions("CreateOnPool"), ElementsAre(Began(), Ended(false)));
        EXPECT_EQ(machine.State()["spaces"], before);
    }
}

TEST_F(VolumeOnSpace, BothCreationsRefuseABadMountPointOrFileSystem)
{
    const auto unused = NewUnusedSpace();
    const Object params = onPool.With({{"space_path", unused}});
    const Object changes[] = {{{"vol_path", "/etc"}},
                              {{"vol_path", "/volume"}},
                              {{"vol_path", "/volume2/../etc"}},
                              {{"vol_path", "/volume02"}},
                              {{"vol_path", std::string("/volume2\0", 9)}},
                              {{"fs_type", "xfs"}}};
    for (const auto& change : changes) {
        for (const char* method : {"create_on_existing_pool", "deploy_unused"}) {
            EXPECT_THAT(machine.Call(kVolume, method, params.With(change)), Refused(101, {})) << Text(change);
        }
    }
    EXPECT_THAT(machine.Call(kVolume, "deploy_unused"), Refused(114, {}));
    EXPECT_THAT(machine.Call(kVolume, "deploy_unused", {{"space_path", "/dev/md9"}}), Refused(117));
    machine.Fail("StorageUtil::HAValidRemote");
    EXPECT_THAT(machine.Call(kVolume, "create_on_existing_pool", onPool), Refused(117));
    EXPECT_THAT(machine.Log(), HasSubstr("Fail to create volume on pool: [pool_1]"));
    EXPECT_THAT(machine.Call(kVolume, "deploy_unused", params), Refused(117));
    EXPECT_THAT(machine.Trace("QLIBCProcFork"), IsEmpty());
    // Both ask the peer about the space that the volume is to go on, and about no disks.
    Texts asked;
    for (const auto& check : machine.Trace("StorageUtil::HAValidRemote")) {
        const Json::Value& args = check["args"];
        asked.push_back(Text(args[1]) + ' ' + Text(args[2]) + ' ' + args[3].asString());
    }
    EXPECT_THAT(asked, ElementsAre("4 null /dev/vg1", "4 null " + unused));
}

TEST_F(VolumeOnSpace, AnUnusedSpaceTakesAVolumeAndNoOtherSpaceDoes)
{
    const auto unused = NewUnusedSpace();
    machine.Do(kVolume, "deploy_unused", {{"space_path", unused}, {"vol_desc", "Again"}, {"vol_path", 5}});
    ExpectOrder({"setsid", "ActionLog::CreateOnPool", "KOVASpaceLock", "Volume::DeployUnusedWithFsType",
                 "KOVASpaceMetaSet", "KOVASpaceMapFileDump", "ActionLog::CreateOnPool",
                 "KOVARAIDResyncSpeedUpdate", "StorageUtil::ProgressEnd", "KOVASpaceUnLock"});
    const auto volume = machine.Volume("volume_2");
    EXPECT_EQ(volume["desc"], "Again");
    EXPECT_EQ(volume["fs_type"], "ext4");
    EXPECT_EQ(volume["pool_path"], "pool_2");

    const auto before = machine.State()["spaces"];
    for (const std::string& path : Texts{unused, "/volume1", "/dev/vg1"}) {
        machine.Do(kVolume, "deploy_unused", {{"space_path", path}, {"vol_desc", "Lost"}});
        EXPECT_THAT(machine.Actions("CreateOnPool").back(), Ended(false)) << path;
        EXPECT_EQ(machine.State()["spaces"], before) << path;
    }
}

TEST_F(VolumeOnSpace, ACancelTakesBackWhatARunningCreationHasBuilt)
{
    const std::tuple<const char*, Object, const char*> creations[] = {
        {"create", {{"device_type", "basic"}, {"disk_id", Ids("sdd")}}, "Volume::CreateWithFsType"},
        {"create_on_existing_pool", onPool, "Volume::CreateWithFsType"},
        {"deploy_unused", {{"space_path", NewUnusedSpace()}}, "Volume::DeployUnusedWithFsType"},
    };
    const auto before = machine.State()["spaces"];
    for (const auto& [method, params, call] : creations) {
        SCOPED_TRACE(method);
        machine.Forget();
        machine.Hold(call);
        machine.Call(kVolume, method, params);
        machine.Reached(call);
        EXPECT_THAT(machine.Call(kVolume, "cancel_create", {{"space_id", "volume_2"}}), Succeeded());
        machine.Release(call);
        machine.Wait();
        EXPECT_THAT(machine.Actions("CancelCreate"), ElementsAre(Began(), Ended(true)));
        EXPECT_EQ(machine.State()["spaces"], before);
    }
}

TEST_F(VolumeOnSpace, ALateCancelKeepsAVolumeWhoseCreationEndedWhateverBefellItLater)
{
    const Object first{{"space_id", "volume_1"}};
    EXPECT_THAT(machine.Call(kVolume, "cancel_create"), Refused(114, {}));
    EXPECT_THAT(machine.Call(kVolume, "cancel_create", {{"space_id", "volume_9"}}), Refused(101, {}));

    machine.SetTimeScale(1000);
    machine.Do(kVolume, "defrag", {{"vol_path", "/volume1"}});
    EXPECT_THAT(machine.Call(kVolume, "cancel_create", first), Refused(117, {}));
    EXPECT_THAT(machine.Log(), HasSubstr("user failed to cancel [/volume1] creation"));
    machine.Do(kVolume, "cancel_defrag", {{"vol_path", "/volume1"}});

    struct Later {
        bool mounted;
        bool damaged;
        Texts lostDisks;
        Texts failingLookUps;
        const char* status;
    };
    const Later cases[] = {
        {true, false, {}, {}, "normal"},
        {false, false, {}, {}, "unmounted"},
        {true, true, {}, {}, "normal"},
        {false, true, {}, {}, "unmounted"},
        {true, false, {"sda"}, {}, "degraded"},
        {false, true, {"sda"}, {}, "unmounted"},
        {true, false, {"sda", "sdb"}, {}, "crashed"},
        {false, true, {"sda", "sdb"}, {}, "unmounted"},
        // A look-up that fails tells nothing about whose the volume is.
        {true, false, {}, {"FSInfoGet", "Space::GetCurrent"}, "normal"},
        {true, false, {}, {"FSInfoGet", "KOVASpaceInfoFilter", "KOVASpaceInfoGet"}, "normal"},
        {false, true, {}, {"KOVAVolumeFSTypeGet"}, "unmounted"},
        {true, false, {"sda", "sdb"}, {"KOVAVolumeFSTypeGet"}, "crashed"},
    };
    const auto original = machine.State();
    for (const auto& later : cases) {
        std::string failing;
        for (const auto& call : later.failingLookUps) {
            failing += ' ' + call;
        }
        SCOPED_TRACE(Text(Ids(later.mounted, later.damaged, later.lostDisks.size(), later.status)) + failing);
        machine.EditState([&](Json::Value& state) {
            state = original;
            // Only what differs from the defaults, as the machine writes its state.
            Json::Value& fs = state["spaces"][1]["fs"];
            if (!later.mounted) {
                fs["mounted"] = false;
            }
            if (later.damaged) {
                fs["damaged"] = true;
            }
        });
        for (const auto& disk : later.lostDisks) {
            LoseDisk(disk);
        }
        EXPECT_EQ(machine.Volume("volume_1")["status"], later.status);
        const auto before = machine.State()["spaces"];
        machine.Forget();
        machine.ClearFaults();
        for (const auto& call : later.failingLookUps) {
            machine.Fail(call);
        }
        EXPECT_THAT(machine.Call(kVolume, "cancel_create", first), Refused(117, {}));
        EXPECT_THAT(machine.Log(), HasSubstr("user failed to cancel [/volume1] creation"));
        EXPECT_THAT(machine.Log(), HasSubstr("Fail to cancel volume create"));
        EXPECT_THAT(machine.Actions("CancelCreate"), ElementsAre(Began(), Ended(false)));
        EXPECT_THAT(machine.Trace("Volume::Unmount"), IsEmpty());
        EXPECT_EQ(machine.State()["spaces"], before);
    }
}

TEST_F(VolumeOnSpace, ALateCancelTakesBackAVolumeThatNeverGotItsFileSystem)
{
    machine.Hold("Volume::CreateWithFsType");
    machine.Call(kVolume, "create_on_existing_pool", onPool);
    machine.Kill(machine.Reached("Volume::CreateWithFsType"));
    machine.ClearFaults();
    EXPECT_EQ(machine.Volume("volume_2")["status"], "crashed");
    const Object second{{"space_id", "volume_2"}};

    // Unless the module can tell that the volume never got its file system, it keeps it.
    const auto before = machine.State()["spaces"];
    machine.Fail("KOVAVolumeFSTypeGet");
    EXPECT_THAT(machine.Call(kVolume, "cancel_create", second), Refused(117, {}));
    EXPECT_THAT(machine.Log(), HasSubstr("user failed to cancel [/volume2] creation"));
    EXPECT_EQ(machine.State()["spaces"], before);

    // What became of the pool since, or of the look-ups that tell a crash, does not matter.
    machine.ClearFaults();
    LoseDisk("sda");
    LoseDisk("sdb");
    machine.Fail("FSInfoGet");
    machine.Fail("Space::GetCurrent");
    machine.Forget();
    EXPECT_THAT(machine.Call(kVolume, "cancel_create", second), Succeeded());
    EXPECT_THAT(machine.Log(), HasSubstr("success to cancel [/volume2] creation"));
    EXPECT_THAT(machine.Actions("CancelCreate"), ElementsAre(Began(), Ended(true)));
    EXPECT_THAT(Column(machine.Overview()["volumes"], "id"), ElementsAre("volume_1"));
    EXPECT_EQ(PoolUsed(), "1000");
}

TEST_F(VolumeOnSpace, AfterAJobKilledOrFailedAtAnyStepACancelTakesBackOnlyAVolumeWithoutItsFileSystem)
{
    // What the job left of volume_2, as the machine holds it.
    enum class Left {
        Nothing,
        NoFileSystem,
        FileSystem
    };
    const auto left = [&] {
        const auto state = machine.State();
        for (const auto& space : state["spaces"]) {
            if (space["reference"] == "/volume2") {
                return space.isMember("fs") ? Left::FileSystem : Left::NoFileSystem;
            }
        }
        return Left::Nothing;
    };
    const std::tuple<const char*, Object, bool> creations[] = {
        {"create", {{"device_type", "basic"}, {"disk_id", Ids("sdd")}}, false},
        {"create_on_existing_pool", onPool, true},
        {"deploy_unused", {{"space_path", NewUnusedSpace()}}, false},
    };
    const auto original = machine.State();
    std::set<Left> seen;
    const auto restore = [&] {
        machine.ClearFaults();
        machine.EditState([&](Json::Value& state) { state = original; });
        machine.Forget();
    };
    for (const auto& [method, params, onAPool] : creations) {
        restore();
        machine.Do(kVolume, method, params);
        const auto trace = machine.Trace();
        const auto request = trace.front()["pid"];
        std::set<std::string> requestCalls;
        std::vector<std::pair<std::string, unsigned>> steps;
        std::map<std::string, unsigned> made;
        for (const auto& line : trace) {
            const std::string call = line["call"].asString();
            if (line["pid"] == request) {
                requestCalls.insert(call);
            } else {
                steps.emplace_back(call, made[call]++);
            }
        }
        // A call that the request makes as well would be held or failed there.
        std::erase_if(steps, [&](const auto& step) { return requestCalls.contains(step.first); });

        for (const auto& [call, skip] : steps) {
            for (const bool killed : {true, false}) {
                SCOPED_TRACE(std::string(method) + (killed ? " killed at " : " failing at ") + call + ' ' +
                             std::to_string(skip));
                restore();
                if (killed) {
                    machine.Hold(call, skip);
                } else {
                    machine.Fault(call, {{"fail", true}, {"skip", skip}, {"times", 1}});
                }
                machine.Call(kVolume, method, params);
                if (killed) {
                    machine.Kill(machine.Reached(call, skip + 1));
                }
                machine.ClearFaults();
                machine.Wait();

                const Left found = left();
                seen.insert(found);
                const auto before = machine.State()["spaces"];
                const Answer answer = machine.Call(kVolume, "cancel_create", {{"space_id", "volume_2"}});
                if (found == Left::Nothing) {
                    EXPECT_THAT(answer, Refused(101, {}));
                } else if (found == Left::NoFileSystem) {
                    EXPECT_THAT(answer, Succeeded());
                    // Only a pool's child goes; a space of its own stays for the delete.
                    EXPECT_EQ(left(), onAPool ? Left::Nothing : Left::NoFileSystem);
                } else {
                    EXPECT_THAT(answer, Refused(117, {}));
                    EXPECT_EQ(machine.State()["spaces"], before);
                }
            }
        }
    }
    EXPECT_THAT(seen, ElementsAre(Left::Nothing, Left::NoFileSystem, Left::FileSystem));
}

TEST_F(VolumeOnSpace, TheEstimateKnowsNewSpacesAndWhatAFileSystemCanGrowTo)
{
    const auto estimate = [&](const Object& params) { return machine.Do(kVolume, "estimate_size", params); };
    const Object fresh{{"size", Bytes(2 * kHddSize)},
                       {"stop_service_type", "none"},
                       {"online_resize_limit", machine.Overview()["env"]["max_fs_bytes"]},
                       {"ignore_resize_limit", false}};
    EXPECT_EQ(estimate({{"device_type", "raid_5"}, {"disk_id", Ids("sdc", "sdd", "sde")}}), fresh);
    EXPECT_THAT(machine.Call(kVolume, "estimate_size", {{"space_id", "volume_9"}}), Refused(101, {}));

    const Object full{{"space_id", NewVolume("raid_0", Ids("sdc"), {{"fs_type", "btrfs"}})}};
    EXPECT_EQ(estimate(full)["size"], "0");
    machine.Fail("Volume::ExpandFSUnallocated");
    machine.Do(kVolume, "expand_by_add_disk", full.With({{"disk_id", Ids("sdd")}}));
    EXPECT_EQ(estimate(full), fresh.With({{"stop_service_type", "volume"},
                                          {"online_resize_limit", "0"},
                                          {"ignore_resize_limit", true}}));
}

} // namespace
