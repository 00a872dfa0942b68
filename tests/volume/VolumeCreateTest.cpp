#include "support/Test.h"
#include "whole/WarmHost.h"

namespace {

class VolumeCreation : public MachineTest {
protected:
    Answer Create(const Object& changes = {}) { return machine.Call(kVolume, "create", raid5.With(changes)); }

    const Object raid5{{"device_type", "raid_5"}, {"disk_id", Ids("sda", "sdb", "sdc")}};
};

TEST_F(VolumeCreation, ShowsWhileItIsBuiltAndEndsIdleOnItsDisks)
{
    machine.Hold("Volume::CreateWithFsType");
    EXPECT_THAT(Create({{"fs_type", "btrfs"}, {"desc", "Photos"}, {"vol_attr", "cold_storage"}}),
                Succeeded());
    machine.Reached("Volume::CreateWithFsType");
    EXPECT_EQ(machine.Args("sleep"), Ids(5));
    EXPECT_EQ(machine.Volume("volume_1")["status"], "creating");
    EXPECT_EQ(machine.Overview()["env"]["is_space_actioning"], true);

    machine.Release("Volume::CreateWithFsType");
    machine.Wait();
    const auto volume = machine.Volume("volume_1");
    EXPECT_EQ(volume["is_actioning"], false);
    EXPECT_EQ(volume["status"], "normal");
    EXPECT_EQ(volume["size"]["total"], Bytes(2 * kHddSize));
    EXPECT_EQ(volume["fs_type"], "btrfs");
    EXPECT_EQ(volume["desc"], "Photos");
    EXPECT_EQ(volume["vol_attr"], "cold_storage");
    EXPECT_EQ(machine.Disk("sdc")["used_by"], volume["pool_path"]);
    EXPECT_EQ(machine.Disk("sdd")["used_by"], "");
    EXPECT_THAT(machine.Actions("Create"), ElementsAre(Began(), Ended(true)));
    ExpectOrder({"StorageUtil::HAValidRemote", "QLIBCProcFork", "setsid", "StorageUtil::ProgressBegin",
                 "KOVASpaceLock", "KOVARAIDResyncSpeedMinimize", "StorageUtil::IsDiskUnused",
                 "ActionLog::Create", "Space::Create", "Volume::CreateWithFsType", "KOVAVolFSCacheDump",
                 "StorageUtil::ProgressEnd", "KOVARAIDStripeCacheTune", "KOVARAIDResyncSpeedUpdate",
                 "ActionLog::Create", "KOVASpaceUnLock", "_exit"});
}

TEST_F(VolumeCreation, CapacityFollowsTheLayout)
{
    const std::pair<const char*, uint64_t> layouts[] = {{"jbod", 1000},
                                                        {"raid_0", 1000},
                                                        {"raid_1", 100},
                                                        {"raid_5", 300},
                                                        {"raid_6", 200},
                                                        {"raid_10", 200},
                                                        {"vkz_with_1_disk_protect", 600},
                                                        {"vkz_with_2_disk_protect", 300}};
    for (const auto& [layout, size] : layouts) {
        Machine own;
        own.Describe({{"disks", J(R"([{"name": "a", "size": 100}, {"name": "b", "size": 400},
                                      {"name": "c", "size": 300}, {"name": "d", "size": 200}])")}});
        own.Do(kVolume, "create", {{"device_type", layout}, {"disk_id", Ids("a", "b", "c", "d")}});
        EXPECT_EQ(own.Volume("volume_1")["size"]["total"], Bytes(size)) << layout;
    }
}

TEST_F(VolumeCreation, APoolChildGetsItsShareOfANewPool)
{
    const auto id =
        NewVolume("raid_1", Ids("sda", "sdb"), {{"is_pool_child", true}, {"allocate_size", "1000"}});
    const auto pool = machine.Pool(machine.Volume(id)["pool_path"].asString());
    EXPECT_EQ(pool["size"]["total"], Bytes(kHddSize));
    EXPECT_EQ(pool["size"]["used"], "1000");
}

TEST_F(VolumeCreation, BadRequestsChangeNothing)
{
    NewVolume("basic", Ids("sdh"));
    const auto before = machine.State();
    const Object changes[] = {
        {{"fs_type", "xfs"}},
        {{"fs_type", 3}},
        {{"device_type", "raid_6"}},
        {{"disk_id", "sda"}},
        {{"disk_id", Ids("sda", "sdb", "sda")}},
        {{"disk_id", Ids("sda", "sdb", "sdz")}},
        {{"disk_id", Ids("sda", "sdb", "sdh")}},
        {{"allocate_size", Bytes(2 * kHddSize + 1)}},
        {{"spare_disk_count", "4"}},
    };
    for (const auto& change : changes) {
        EXPECT_THAT(Create(change), Refused(101, {})) << Text(change);
    }
    EXPECT_THAT(machine.Log(), HasSubstr("Bad request"));
    EXPECT_EQ(machine.State(), before);
}

TEST_F(VolumeCreation, WithoutAFileSystemTypeTheSystemDefaultIsCheckedAndMade)
{
    machine.Describe({{"conf", Object{{"defaultfs", "btrfs"}}}});
    machine.Do(kVolume, "create", raid5);
    EXPECT_EQ(machine.Args("KOVAFeasibilityCheck")[3], "btrfs");
    EXPECT_EQ(machine.Volume("volume_1")["fs_type"], "btrfs");
}

TEST_F(VolumeCreation, ForcePassesSoftReasonsOnly)
{
    machine.Describe({{"feasibility", J(R"([{"type": 22, "level": "soft", "reason": "backup_running"},
                                  {"type": 22, "level": "hard", "reason": "no_btrfs", "argument": "btrfs"}])")}});
    EXPECT_THAT(Create(), Refused(117, J(R"({"feasibility": {"soft": ["backup_running"]}})")));
    EXPECT_THAT(Create({{"fs_type", "btrfs"}, {"force", true}}),
                Refused(117, J(R"({"feasibility": {"hard": ["no_btrfs"]}})")));

    machine.Fault("KOVAFeasibilityCheck", {{"fail", true}, {"skip", 1}});
    EXPECT_THAT(Create({{"fs_type", "btrfs"}}), Refused(117, Object()));
    EXPECT_THAT(machine.Log(), HasSubstr("Fail to check feasibility, type:22"));
    EXPECT_THAT(Create({{"force", true}}), Succeeded());
}

TEST_F(VolumeCreation, ThePeersRefusalComesBackWithItsDetails)
{
    machine.Describe({{"peer", Object{{"refusal", "disks_differ"}}}});
    const Answer answer = Create();
    EXPECT_THAT(answer, Refused(117));
    EXPECT_EQ(answer.Extra()["errinfo"]["key"], "disks_differ");
    EXPECT_THAT(machine.Trace("QLIBCProcFork"), IsEmpty());
}

TEST_F(VolumeCreation, EveryFailureOfTheJobStillClosesIt)
{
    const Object fail{{"fail", true}};
    const std::tuple<const char*, Object, size_t, const char*> faults[] = {
        {"KOVASpaceLock", fail.With({{"error", 1024}}), 1, "failed to lock volume delete, kovaerr=[0x0400 "},
        {"Space::Create", fail, 2, ""},
        {"Space::Create", {{"throw", "out of luck"}}, 2, "out of luck"},
        {"Space::DoBadSectorRemap", fail, 2, ""},
    };
    for (const auto& [call, fault, entries, logged] : faults) {
        SCOPED_TRACE(call);
        machine.ClearFaults();
        machine.Forget();
        machine.Fault(call, fault);
        machine.Do(kVolume, "create", raid5.With({{"is_disk_check", true}}));
        ASSERT_THAT(machine.Actions("Create"), SizeIs(entries));
        EXPECT_THAT(machine.Actions("Create").back(), Ended(false));
        EXPECT_THAT(machine.Log(), HasSubstr(logged));
        ExpectOrder({"StorageUtil::ProgressEnd", "KOVARAIDResyncSpeedUpdate", "KOVASpaceUnLock", "_exit"});
    }
}

TEST_F(VolumeCreation, OnlyTheFirstVolumeRestartsTheServices)
{
    machine.Describe({{"peer", Object()}});
    machine.Do(kVolume, "create", raid5);
    machine.Do(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdd")}});
    ExpectOrder({"KOVAServiceRestartfromVolumeNone", "KOVAiSCSIEpJournalRootPathChange",
                 "KOVADatabaseStoreCreate", "QLIBServiceResumeByReason"});
}

TEST_F(VolumeCreation, APlainDiskIsMappedAndNotRemapped)
{
    machine.Describe({{"conf", Object{{"supportraid", "no"}}}});
    EXPECT_THAT(Create(), Refused(101));
    machine.Do(kVolume, "create",
               {{"device_type", "basic"}, {"disk_id", Ids("sda")}, {"is_disk_check", true}});
    EXPECT_THAT(
        machine.Order({"Volume::FindUnusedPathFor1bay", "KOVASpaceMapFileDump", "Space::DoBadSectorRemap"}),
        ElementsAre("Volume::FindUnusedPathFor1bay", "KOVASpaceMapFileDump"));
}

TEST_F(VolumeCreation, JobsAtOnceNeverShareADiskOrAPath)
{
    machine.Hold("KOVASpaceLock");
    EXPECT_THAT(Create(), Succeeded());
    // The first creation's job holds the disks, so the second is refused as one on disks in use.
    EXPECT_THAT(Create(), Refused(101));
    EXPECT_THAT(Create({{"disk_id", Ids("sdd", "sde", "sdf")}}), Succeeded());
    machine.Reached("KOVASpaceLock", 2);
    machine.Release("KOVASpaceLock");
    machine.Wait();

    EXPECT_THAT(machine.Actions("Create"), UnorderedElementsAre(Began(), Ended(true), Began(), Ended(true)));
    const auto paths = Column(machine.Overview()["volumes"], "vol_path");
    ASSERT_THAT(paths, SizeIs(2));
    EXPECT_NE(paths[0], paths[1]);
}

TEST_F(VolumeCreation, JobsAtOnceFromAHostThatKeepsTheModuleLoadedNeverShareAPath)
{
    machine.Hold("KOVASpaceLock", 0, Machine::kForkedOnly);
    whole::WarmHost host;
    for (const auto& disks : {Ids("sda", "sdb", "sdc"), Ids("sdd", "sde", "sdf")}) {
        const Texts create{"call", kVolume, "create", Text(raid5.With({{"disk_id", disks}}))};
        EXPECT_THAT(AnswerIn(host.Run(create, machine.Variables())), Succeeded());
    }
    machine.Reached("KOVASpaceLock", 2);
    machine.Release("KOVASpaceLock");
    EXPECT_EQ(host.Run({"wait"}, machine.Variables()).status, 0);
    host.EndProcess();

    EXPECT_THAT(machine.Actions("Create"), UnorderedElementsAre(Began(), Began(), Ended(true), Ended(true)));
    EXPECT_THAT(Column(machine.Overview()["volumes"], "vol_path"),
                UnorderedElementsAre("/volume1", "/volume2"));
}

TEST_F(VolumeCreation, AKilledJobLeavesNeitherLockNorProgress)
{
    machine.Hold("Volume::CreateWithFsType");
    Create();
    const int holder = machine.Reached("Volume::CreateWithFsType");
    machine.ClearFaults();
    Create({{"disk_id", Ids("sdd", "sde", "sdf")}});
    Await("the second job to queue",
          [&] { return machine.Overview()["env"]["batchtask"]["remain_task"] == 62; });

    machine.Kill(holder);
    machine.Wait();
    const auto overview = machine.Overview();
    EXPECT_THAT(Column(overview["volumes"], "status"), ElementsAre("crashed", "normal"));
    EXPECT_EQ(overview["env"]["is_space_actioning"], false);
    EXPECT_EQ(overview["env"]["batchtask"]["remain_task"], 64);
}

} // namespace
