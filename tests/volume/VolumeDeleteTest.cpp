#include "support/Test.h"

#include <future>

namespace {

class VolumeDeletion : public MachineTest {
protected:
    /// Two volumes with a share each, and a file LUN on the first.
    void Make(const Object& more = {})
    {
        machine.Describe(more);
        NewVolume("basic", Ids("sda"));
        NewVolume("basic", Ids("sdb"));
        machine.EditState([](Json::Value& state) {
            state["services"]["shares"] =
                J(R"([{"name": "home", "volume": "/volume1"}, {"name": "web", "volume": "/volume2"}])");
            state["iscsi"]["luns"] =
                J(R"([{"lid": 7, "name": "db", "uuid": "u7", "size": 1, "location": "/volume1"}])");
        });
    }
    Texts Volumes() { return Column(machine.Overview()["volumes"], "id"); }

    const Object first{{"space_id", "volume_1"}};
    const Object both{{"space_id", Ids("volume_2", "volume_1")}};
};

TEST_F(VolumeDeletion, AVolumeTakesWhatLivesOnItAndNothingElse)
{
    Make({{"peer", Object()}});
    machine.Do(kVolume, "delete", first);
    ExpectOrder({"KOVASpaceLock", "ActionLog::Delete", "Volume::RemoveConfigThirdParty",
                 "StorageUtil::StopAllServices", "Volume::CheckAndMovePgSQL", "Volume::CheckAndMoveEPJournal",
                 "Volume::Delete", "KOVARAIDResyncSpeedUpdate", "StorageUtil::StartAllServices",
                 "KOVASpaceUnLock", "StorageUtil::ProgressEnd", "ActionLog::Delete"});
    EXPECT_THAT(Volumes(), ElementsAre("volume_2"));
    EXPECT_EQ(machine.Disk("sda")["used_by"], "pool_1");
    EXPECT_EQ(machine.State()["services"]["database_volume"], "/volume2");

    ASSERT_EQ(NewVolume("basic", Ids("sdc")), "volume_1");
    EXPECT_EQ(machine.Do(kVolume, "enum_resource", first),
              J(R"({"services": [], "shares": [], "iscsiluns": [], "pkgs": []})"));
    EXPECT_THAT(Column(machine.Do(kVolume, "enum_resource", both)["shares"], "name"), ElementsAre("web"));
}

TEST_F(VolumeDeletion, WithTheSpaceOneFailureDoesNotStopTheOthers)
{
    Make();
    machine.Fault("Volume::Delete", {{"throw", "busy"}, {"skip", 1}});
    machine.Do(kVolume, "delete", both.With({{"delete_space", true}}));
    EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Began(), Began(), Ended(true), Ended(false)));
    EXPECT_THAT(machine.Args("ActionLog::Delete"), J(R"([{"result": false, "stage": 1}, "pool_1", 4])"));
    EXPECT_THAT(Volumes(), ElementsAre("volume_2"));
    EXPECT_EQ(machine.Disk("sda")["used_by"], "");
    EXPECT_THAT(machine.Trace("StorageUtil::StartAllServices"), SizeIs(1));
}

TEST_F(VolumeDeletion, AnEarlyFailureKeepsEveryVolumeAndRestartsOnlyStoppedServices)
{
    Make({{"peer", Object()}});
    const std::pair<const char*, size_t> restarts[] = {{"KOVASpaceMetaGet", 0},
                                                       {"KOVASpaceLock", 0},
                                                       {"Volume::RemoveConfigThirdParty", 0},
                                                       {"StorageUtil::StopAllServices", 0},
                                                       {"Volume::CheckAndMovePgSQL", 1},
                                                       {"Volume::CheckAndMoveEPJournal", 1}};
    for (const auto& [call, restarted] : restarts) {
        SCOPED_TRACE(call);
        machine.ClearFaults();
        machine.Forget();
        machine.Fail(call);
        machine.Do(kVolume, "delete", both.With({{"delete_space", true}}));
        EXPECT_THAT(Volumes(), SizeIs(2));
        EXPECT_THAT(machine.Trace("StorageUtil::StartAllServices"), SizeIs(restarted));
        EXPECT_THAT(machine.Actions("Delete"), Contains(Ended(false)).Times(2));
        EXPECT_EQ(machine.Trace("StorageUtil::ProgressEnd").size(),
                  machine.Trace("StorageUtil::ProgressBegin").size());
    }
}

TEST_F(VolumeDeletion, ReasonsRefuseUnlessForcedOrTheVolumeHasCrashed)
{
    Make({{"feasibility", J(R"([{"type": 4, "level": "soft", "reason": "backup", "argument": "/volume1"},
                                {"type": 34, "level": "hard", "reason": "in_use", "argument": "/volume2"}])")}});
    EXPECT_THAT(machine.Call(kVolume, "delete", {{"space_id", Ids("volume_1", "volume_9")}}),
                Refused(114, {}));
    EXPECT_THAT(machine.Call(kVolume, "delete", both),
                Refused(117, J(R"({"feasibility": {"soft": ["backup"]}})")));
    EXPECT_THAT(machine.Call(kVolume, "delete", both.With({{"force", true}})),
                Refused(117, J(R"({"feasibility": {"hard": ["in_use"]}})")));
    // A volume whose file system cannot be looked up is not taken for crashed.
    machine.Fail("FSInfoGet");
    EXPECT_THAT(machine.Call(kVolume, "delete", both.With({{"force", true}})),
                Refused(117, J(R"({"feasibility": {"hard": ["in_use"]}})")));
    machine.ClearFaults();
    LoseDisk("sdb");
    machine.Do(kVolume, "delete", both.With({{"force", true}}));
    EXPECT_THAT(Volumes(), IsEmpty());
}

TEST_F(VolumeDeletion, PackagesBlockIt)
{
    Make({{"services", J(R"({"packages": [{"name": "Notes", "volume": "/volume2"}]})")}});
    const Answer answer = machine.Call(kVolume, "delete", both.With({{"force", true}}));
    EXPECT_THAT(answer, Refused(101));
    EXPECT_EQ(answer.Extra()["errinfo"]["key"], "error_remove_vol_dep_packages");
    EXPECT_EQ(answer.Extra()["errinfo"]["params"], Ids("/volume2", "Notes"));
}

TEST_F(VolumeDeletion, TheResourceCheckNamesWhatBlocksAndNeverHidesAFailure)
{
    Make({{"feasibility", J(R"([{"type": 0, "level": "hard", "reason": "open", "argument": "home"},
                                {"type": 0, "level": "soft", "reason": "synced"},
                                {"type": 3, "level": "soft", "reason": "mapped", "argument": "u7"},
                                {"type": 4, "level": "hard", "reason": "a", "argument": "/volume2"},
                                {"type": 4, "level": "hard", "reason": "b", "argument": "/volume2"},
                                {"type": 34, "level": "soft", "reason": "c", "argument": "/volume2"}])")}});
    EXPECT_EQ(machine.Do(kVolume, "enum_resource", both)["check"], J(R"({
        "shares": {"home": {"hard": ["open"]}, "web": {"soft": ["synced"]}},
        "iscsiluns": {"db": {"soft": ["mapped"]}},
        "volumes": {"/volume2": {"hard": ["a", "b"], "soft": ["c"]}}})"));

    // The unmount check fails after the deletion check has found two reasons.
    machine.Fault("KOVAFeasibilityCheck", {{"fail", true}, {"skip", 3}});
    EXPECT_THAT(machine.Call(kVolume, "enum_resource", {{"space_id", "volume_2"}}), Refused(117, {}));
}

TEST(Deletions, ACacheMadeWhileTheyWaitKeepsTheServicesAndTheDatabase)
{
    const Object cache{{"cacheMode", "writeCache"},    {"skipSeqIO", false},
                       {"raidType", "raid_1"},         {"size", Bytes(uint64_t{1} << 30)},
                       {"disk_id", Ids("sdi", "sdj")}, {"reference_path", "/volume1"}};
    const auto volume = [](Machine& own) {
        own.Do(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sda")}});
    };
    const auto pool = [](Machine& own) {
        own.Do(kPool, "create", {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}});
        own.Do(kVolume, "create_on_existing_pool", {{"pool_path", "pool_1"}, {"allocate_size", "1000"}});
    };
    // /volume1, which holds the database, and /volume2 beside it.
    const std::tuple<const char*, std::function<void(Machine&)>, Object> deletions[] = {
        {kVolume, volume, {{"space_id", "volume_1"}}},
        {kPool, pool, {{"space_id", "pool_1"}}},
    };
    for (const auto& [api, prepare, deletion] : deletions) {
        SCOPED_TRACE(api);
        Machine own;
        prepare(own);
        own.Do(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdc")}});
        own.Forget();
        own.Hold("KOVAVSpaceWrapperCreate");
        EXPECT_THAT(own.Call(kCache, "create", cache), Succeeded());
        own.Reached("KOVAVSpaceWrapperCreate");
        EXPECT_THAT(own.Call(api, "delete", deletion), Succeeded());
        own.Release("KOVAVSpaceWrapperCreate");
        own.Wait();
        EXPECT_THAT(own.Actions("Delete"), ElementsAre(Began(), Ended(false)));
        EXPECT_THAT(own.Trace("StorageUtil::StopAllServices"), IsEmpty());
        EXPECT_THAT(own.Trace("Volume::CheckAndMovePgSQL"), IsEmpty());
        EXPECT_EQ(own.State()["services"]["database_volume"], "/volume1");
        EXPECT_EQ(own.Volume("volume_1")["status"], "normal");
    }
}

TEST_F(VolumeDeletion, AStaleDeletionOfACrashedVolumeLeavesTheOneMadeInItsPlace)
{
    for (const Texts& back : {Texts{"bootup"}, Texts{"hot-add", "sdb"}}) {
        SCOPED_TRACE(back[0]);
        Machine own;
        // The first boot of a virtual machine is killed as it makes the file system of sdb's volume.
        own.Describe({{"conf", Object{{"edition", "virtual"}}},
                      {"disks", J(R"([{"name": "sda", "size": 10}, {"name": "sdb", "size": 100}])")}});
        own.Hold("Volume::CreateForVPXM");
        Process boot(OurProgram("kova-autovolume", {"bootup"}), own.Variables());
        own.Kill(own.Reached("Volume::CreateForVPXM"));
        own.Release("Volume::CreateForVPXM");
        own.ClearFaults();
        boot.Finish();
        ASSERT_EQ(own.Volume("volume_1")["status"], "crashed");

        own.Hold("StorageUtil::ProgressBegin", 0, Machine::kForkedOnly);
        EXPECT_THAT(own.Call(kVolume, "delete", first), Succeeded());
        own.Reached("StorageUtil::ProgressBegin");
        own.ClearFaults();
        EXPECT_EQ(own.Run("kova-autovolume", back).status, 0);
        ASSERT_EQ(own.Volume("volume_1")["status"], "normal");
        own.Release("StorageUtil::ProgressBegin");
        own.Wait();
        EXPECT_EQ(own.Volume("volume_1")["status"], "normal");
        EXPECT_EQ(own.State()["services"]["database_volume"], "/volume1");
        EXPECT_THAT(own.Actions("Delete").back(), Ended(false));
    }
}

/// The space that a volume stands on, which no later volume gets.
std::string SpaceUuid(Machine& machine, const std::string& reference)
{
    return Entry(machine.State()["spaces"], "reference", reference)["uuid"].asString();
}

/// Where a deletion waits while the same deletion runs and the next volume gets the path.
struct StaleHold {
    const char* call;
    bool deleteSpace;
    bool forkedOnly;
};

class StaleVolumeDeletion : public VolumeDeletion, public WithParamInterface<StaleHold> {};

TEST_P(StaleVolumeDeletion, LeavesTheVolumeThatTookItsPath)
{
    const auto& [call, deleteSpace, forkedOnly] = GetParam();
    const Object coreCreation{{"allocate_size", "0"},    {"disk_id", Ids("sdc", "sdd")},
                              {"device_type", "raid_1"}, {"is_pool_child", false},
                              {"is_disk_check", false},  {"spare_disk_count", "0"}};
    NewVolume("raid_1", Ids("sda", "sdb"));
    const Object deletion = first.With({{"delete_space", deleteSpace}});
    machine.Hold(call, 0, forkedOnly);
    auto stale = std::async(std::launch::async, [&] { return machine.Call(kVolume, "delete", deletion); });
    machine.Reached(call);
    machine.ClearFaults();
    // The held one is still in the background, so these are awaited by what they leave.
    EXPECT_THAT(machine.Call(kVolume, "delete", deletion), Succeeded());
    Await("the deletion's end", [&] { return machine.Actions("Delete").size() == 2; });
    EXPECT_THAT(machine.Call(kCoreVolume, "create", coreCreation), Succeeded());
    Await("the new volume", [&] { return machine.Volume("volume_1")["status"] == "normal"; });
    const auto uuid = SpaceUuid(machine, "/volume1");
    machine.Release(call);
    EXPECT_THAT(stale.get(), Succeeded());
    machine.Wait();

    EXPECT_EQ(machine.Volume("volume_1")["status"], "normal");
    EXPECT_EQ(SpaceUuid(machine, "/volume1"), uuid);
    EXPECT_THAT(machine.Actions("Delete").back(), Ended(false));
    EXPECT_THAT(machine.Log(), HasSubstr("is another since the request"));
    EXPECT_THAT(machine.Trace("StorageUtil::StopAllServices"), SizeIs(1));
    EXPECT_EQ(machine.State()["services"]["database_volume"], "/volume1");
}

INSTANTIATE_TEST_SUITE_P(Holds, StaleVolumeDeletion,
                         Values(StaleHold{"Space::GetCurrent", true, true},
                                StaleHold{"StorageUtil::ProgressBegin", false, true},
                                StaleHold{"QLIBCProcFork", true, false}),
                         [](const TestParamInfo<StaleHold>& row) {
                             std::string name = row.param.call;
                             std::erase(name, ':');
                             return name;
                         });

} // namespace
