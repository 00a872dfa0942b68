#include "flashcache/CacheTest.h"

#include <future>

namespace {

class CacheRepair : public CacheTest {
protected:
    static constexpr const char* kFlag = "/tmp/qolvd-stop-handle-degrade-md3";
    const Object repair = named.With({{"disk_id", Ids("sdk")}});
};

TEST_F(CacheRepair, TheWriteBackStopsAndTheFlagIsUpWhileTheSsdIsAdded)
{
    NewCachedVolume();
    LoseDisk("sdj");
    EXPECT_EQ(Cache()["status"], "degraded");
    machine.Hold("KOVAVSpaceWrapperRepairFCache");
    EXPECT_THAT(machine.Call(kCache, "repair", repair), Succeeded());
    machine.Reached("KOVAVSpaceWrapperRepairFCache");
    EXPECT_TRUE(machine.Exists(kFlag));
    EXPECT_EQ(Cache()["status"], "repairing");
    Texts settings;
    for (const auto& call : machine.Trace("KOVAFlashCacheDoSysctlSet")) {
        settings.push_back(call["args"][0].asString() + '=' + call["args"][1].asString());
    }
    EXPECT_THAT(settings, ElementsAre("3=0", "13=1", "11=0", "10=2", "14=0"));

    machine.Release("KOVAVSpaceWrapperRepairFCache");
    machine.Wait();
    EXPECT_FALSE(machine.Exists(kFlag));
    EXPECT_EQ(Cache()["status"], "normal");
    EXPECT_EQ(Cache()["disks"], Ids("sdi", "sdk"));
    EXPECT_THAT(machine.Actions("RepairFlashcache"), ElementsAre(Began(), Ended(true)));
    EXPECT_THAT(machine.Trace("KOVASpaceLock"), SizeIs(1));
}

// A cache that stopped writing back for its repair would stay so for good.
TEST_F(CacheRepair, AFailedRepairPutsBackTheSettingsThatItChanged)
{
    NewCachedVolume();
    LoseDisk("sdj");
    const Json::Value before = machine.State()["caches"];
    machine.Fail("KOVAVSpaceWrapperRepairFCache");
    machine.Do(kCache, "repair", repair);
    EXPECT_THAT(machine.Trace("KOVAFlashCacheDoSysctlSet"), SizeIs(10));
    EXPECT_EQ(machine.State()["caches"], before);
    EXPECT_FALSE(machine.Exists(kFlag));
    EXPECT_THAT(machine.Actions("RepairFlashcache"), ElementsAre(Began(), Ended(false)));
}

// A repair waits for a conversion of its target, which moves the volume onto a space of the new pool, and
// then repairs the cache of the volume as it is.
TEST_F(CacheRepair, ARepairBesideItsTargetsConversionWaitsForItAndFindsTheTargetAgain)
{
    NewVolume("vkz_with_1_disk_protect", Ids("sda", "sdb"));
    machine.Do(kCache, "create", creation);
    LoseDisk("sdj");
    machine.Hold("ActionLog::RepairFlashcache");
    EXPECT_THAT(machine.Call(kCache, "repair", repair), Succeeded());
    machine.Reached("ActionLog::RepairFlashcache");
    EXPECT_THAT(
        machine.Call(kVolume, "convert_vkz_to_pool", {{"space_id", "volume_1"}, {"disk_id", Ids("sdc")}}),
        Succeeded());
    Await("the conversion", [&] { return machine.Actions("ConvertVKZToPool").size() == 2; });
    machine.Release("ActionLog::RepairFlashcache");
    machine.Wait();
    EXPECT_THAT(machine.Actions("ConvertVKZToPool").back(), Ended(true));
    EXPECT_THAT(machine.Actions("RepairFlashcache"), ElementsAre(Began(), Ended(true)));
    EXPECT_EQ(Cache()["status"], "normal");
    EXPECT_EQ(Cache()["disks"], Ids("sdi", "sdk"));
    EXPECT_FALSE(machine.State()["caches"][0]["sysctls"].isMember("14"));
}

// The cache's device and its SSD id go to the next cache once its RAID has gone.
TEST_F(CacheRepair, ARepairWhoseCacheWasReplacedMeanwhileChangesNothing)
{
    NewCachedVolume();
    LoseDisk("sdj");
    machine.Hold("setsid");
    EXPECT_THAT(machine.Call(kCache, "repair", repair), Succeeded());
    machine.Reached("setsid");
    for (const auto& [method, params] :
         {std::pair{"remove", named}, std::pair{"create", creation.With({{"disk_id", Ids("sdi", "sdl")}})}}) {
        EXPECT_THAT(machine.Call(kCache, method, params), Succeeded());
        Await(method, [&, method = std::string(method)] {
            const auto ends = machine.Actions(method == "remove" ? "UnmountFlashcache" : "MountFlashcache");
            return ends.size() == 2;
        });
    }
    ASSERT_EQ(Cache()["disks"], Ids("sdi", "sdl"));
    const Json::Value before = machine.State();
    machine.Forget();
    machine.Release("setsid");
    machine.Wait();
    EXPECT_THAT(machine.Actions("RepairFlashcache"), ElementsAre(Began(), Ended(false)));
    EXPECT_THAT(machine.Log(), HasSubstr("Space [/dev/md3] is another since the request"));
    EXPECT_EQ(machine.State(), before);
    EXPECT_THAT(machine.Trace("QLIBCExec"), IsEmpty());
    EXPECT_THAT(machine.Trace("KOVAVSpaceWrapperRepairFCache"), IsEmpty());
}

TEST_F(CacheRepair, NoFailureLeavesTheFlagUp)
{
    NewCachedVolume({{"cacheMode", "readCache"}});
    LoseDisk("sdj");
    for (const char* call : {"KOVAFlashCacheConfigTmpGet", "KOVAVSpaceWrapperRepairFCache"}) {
        machine.Forget();
        machine.ClearFaults();
        machine.Fault(call, {{"throw", "broken"}});
        machine.Do(kCache, "repair", repair);
        EXPECT_FALSE(machine.Exists(kFlag));
        EXPECT_THAT(machine.Actions("RepairFlashcache"), ElementsAre(Began(), Ended(false)));
    }
    EXPECT_THAT(machine.Log(), HasSubstr("Cache is not synchronizing to disk"));

    // The repair goes on without the flag, and has no end entry while its volume is not mounted.
    machine.EditState([](Json::Value& state) { state["spaces"][0]["fs"]["mounted"] = false; });
    machine.Forget();
    machine.ClearFaults();
    machine.Fail("KOVAFlashCacheConfigTmpGet");
    machine.Do(kCache, "repair", repair);
    EXPECT_FALSE(machine.Exists(kFlag));
    EXPECT_EQ(Cache()["status"], "normal");
    EXPECT_THAT(machine.Actions("RepairFlashcache"), ElementsAre(Began()));
}

TEST_F(CacheRepair, OnlyTheCacheOfTheTargetIsRepairedOrConfigured)
{
    NewCachedVolume();
    const std::string other = NewVolume("basic", Ids("sdb"));
    machine.Do(kCache, "create", creation.With({{"reference_path", other}, {"disk_id", Ids("sdk", "sdl")}}));
    LoseDisk("sdj");
    LoseDisk("sdl");
    const Json::Value otherPath = Cache("ssd_2")["ssd_path"];
    const Json::Value before = machine.State();
    machine.Forget();
    const Object cases[] = {{{"ssd_id", "ssd_2"}, {"ssd_path", otherPath}},
                            {{"ssd_id", "ssd_1"}, {"ssd_path", otherPath}},
                            {{"ssd_id", "ssd_2"}, {"ssd_path", "/dev/md3"}}};
    for (const Object& change : cases) {
        EXPECT_THAT(machine.Call(kCache, "repair", repair.With(change).With({{"disk_id", Ids("sdj")}})),
                    Refused(101))
            << Text(change);
    }
    EXPECT_THAT(machine.Call(kCache, "configure",
                             {{"skipSeqIO", true}, {"ssdPath", otherPath}, {"mountSpaceId", "volume_1"}}),
                Refused(117));
    machine.Wait();
    EXPECT_EQ(machine.State(), before);
    EXPECT_THAT(machine.Trace("QLIBCProcFork"), IsEmpty());
    EXPECT_THAT(machine.Trace("QLIBCExec"), IsEmpty());
}

TEST_F(CacheRepair, OnlyACacheIsRepairedOrConfigured)
{
    NewCachedVolume();
    EXPECT_THAT(machine.Call(kCache, "repair", repair.With({{"ssd_path", "/dev/md2"}})), Refused(101));
    const Object configure{{"skipSeqIO", true}, {"ssdPath", "/dev/md2"}, {"mountSpaceId", "volume_1"}};
    EXPECT_THAT(machine.Call(kCache, "configure", configure), Refused(117));
    EXPECT_THAT(machine.Call(kCache, "configure", configure.With({{"skipSeqIO", "true"}})), Refused(114));
    EXPECT_THAT(machine.Trace("KOVAFlashCacheDoSysctlSet"), IsEmpty());
}

} // namespace

namespace {

/// Makes the request and waits until the job that it started has written its end entry, without waiting for
/// every process of the machine: another request may be held meanwhile.
void DoBeside(Machine& machine, const char* api, const char* method, const Object& params, const char* action)
{
    const size_t entries = machine.Actions(action).size();
    ASSERT_THAT(machine.Call(api, method, params), Succeeded()) << machine.Log();
    Await(method, [&] { return machine.Actions(action).size() >= entries + 2; });
}

/// volume_1 on those disks with a read-write cache ssd_1 on sdi and `lost`, which it has lost.
void DegradedCachedVolume(Machine& machine, const Json::Value& disks, const char* lost)
{
    DoBeside(machine, kVolume, "create", {{"disk_id", disks}, {"device_type", "basic"}}, "Create");
    DoBeside(machine, kCache, "create",
             {{"cacheMode", "writeCache"},
              {"skipSeqIO", false},
              {"raidType", "raid_1"},
              {"size", "1073741824"},
              {"disk_id", Ids("sdi", lost)},
              {"reference_path", "/volume1"}},
             "MountFlashcache");
    LoseDisk(machine, lost);
}

} // namespace

// An id goes to the next volume once its own has gone, and with the volume its cache's device and SSD id: a
// removal or a repair that names the target by its id acts on the cache of the volume that the id named when
// it was asked, and on no other.
TEST(CacheNamedById, NeitherARemovalNorARepairTouchesTheCacheOfAVolumeThatTookTheId)
{
    const Object byId{{"ssd_id", "ssd_1"}, {"ssd_path", "/dev/md3"}, {"reference_path", "volume_1"}};
    const struct {
        const char* method;
        Object params;
        const char* call;
        const char* action;
    } rows[] = {
        {"remove", byId, "KOVASpaceInfoFilter", "UnmountFlashcache"},
        {"remove", byId, "KOVASpaceUUIDGet", "UnmountFlashcache"},
        {"repair", byId.With({{"disk_id", Ids("sdk")}}), "KOVASpaceInfoFilter", "RepairFlashcache"},
        {"repair", byId.With({{"disk_id", Ids("sdk")}}), "KOVASpaceUUIDGet", "RepairFlashcache"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " held at " + row.call);
        Machine machine;
        DegradedCachedVolume(machine, Ids("sda"), "sdj");
        machine.Forget();
        machine.Hold(row.call);
        auto answer =
            std::async(std::launch::async, [&] { return machine.Call(kCache, row.method, row.params); });
        machine.Reached(row.call);
        machine.ClearFaults();
        DoBeside(machine, kCache, "remove", byId.With({{"reference_path", "/volume1"}}), "UnmountFlashcache");
        DoBeside(machine, kVolume, "delete",
                 {{"space_id", "volume_1"}, {"delete_space", true}, {"force", true}}, "Delete");
        DegradedCachedVolume(machine, Ids("sdb"), "sdl");
        ASSERT_EQ(Entry(machine.Overview()["ssdCaches"], "id", "ssd_1")["ssd_path"], "/dev/md3");
        // The lock's queue is left out: the jobs, beside and held, may still be letting go of it after their
        // last entries.
        const auto lasting = [&machine] {
            Json::Value state = machine.State();
            state.removeMember("lock_users");
            return state;
        };
        const Json::Value before = lasting();
        const size_t entries = machine.Actions(row.action).size();
        machine.Release(row.call);
        const Answer answered = answer.get();
        machine.Wait();
        EXPECT_EQ(lasting(), before);
        const Entries ends = machine.Actions(row.action);
        if (answered.json["success"].asBool()) {
            ASSERT_THAT(ends, SizeIs(entries + 2));
            EXPECT_THAT(ends.back(), Ended(false));
        } else {
            EXPECT_THAT(answered, Refused(101));
            EXPECT_THAT(ends, SizeIs(entries));
        }
        EXPECT_THAT(machine.Log(), HasSubstr("is another since the request"));
    }
}
