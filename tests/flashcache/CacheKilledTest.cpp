/*
 * Kills a cache job at a chosen call and checks what later jobs make of its remains. A test first
 * builds a volume, and a cache where it needs one, then stops a creation, removal or repair at a
 * named call and sends a further request to the same machine. The action entries, the machine's
 * state and a fresh cache on the same disks then tell whether the remains were found and cleared.
 * Tests that loop over a table save the state once and put it back at the start of a round, so
 * that rows do not build on one another.
 */
#include "flashcache/CacheTest.h"

#include <filesystem>

namespace {

class KilledCacheJobs : public CacheTest {
protected:
    /// Starts the request, holds its job at the call once it has made `skip` of them, and kills it there.
    void KillAt(const char* call, const char* method, const Object& params, unsigned skip = 0)
    {
        // The hold has to be in place before the request, or the job could run past the call.
        // Holds skip and Reached counts: with skip 1 the first call passes, the second is held,
        // and Reached waits for number 2.
        machine.Hold(call, skip);
        machine.Call(kCache, method, params);
        machine.Kill(machine.Reached(call, skip + 1));
        // The next job often makes the same call, as when a removal killed at its flush is sent
        // again, so no hold may be left to stop it.
        machine.ClearFaults();
    }

    /// The cache's SSDs and its target take a new cache.
    void ExpectANewCache()
    {
        // This check leaves a normal cache of its own on sdi and sdj, so a loop that uses it has
        // to restore the saved state before its next round.
        EXPECT_THAT(machine.Overview()["ssdCaches"], IsEmpty());
        EXPECT_EQ(machine.Disk("sdi")["used_by"], "");
        EXPECT_EQ(machine.Disk("sdj")["used_by"], "");
        machine.Do(kCache, "create", creation);
        EXPECT_EQ(Cache()["status"], "normal");
        EXPECT_EQ(Cache()["path"], "/volume1");
    }

    // With size 0 the creation calls RAIDIoctlSize, which gives the tests a point where the array
    // exists but no cache is on the volume yet.
    const Object wholeRaid = creation.With({{"size", "0"}});
};

TEST_F(KilledCacheJobs, TheRaidOfACreationKilledWhileItWasBuiltIsRemovedAndItsSsdsServeAgain)
{
    NewVolume("raid_1", Ids("sda", "sdb"));
    // The target is given here by the volume's id, not by its mount path, and the removal below
    // names it in the same way.
    KillAt("RAIDIoctlSize", "create", wholeRaid.With({{"reference_path", "volume_1"}}));
    const Json::Value left = Cache();
    // The remains are listed as a cache with a device but no path: the array has been built, yet
    // it serves no volume, and it still claims both SSDs.
    EXPECT_EQ(left["ssd_path"], "/dev/md3");
    EXPECT_EQ(left["path"], "");
    EXPECT_EQ(machine.Disk("sdj")["used_by"], "ssd_1");

    machine.Do(kCache, "remove",
               {{"ssd_id", left["id"]}, {"ssd_path", left["ssd_path"]}, {"reference_path", "volume_1"}});
    EXPECT_THAT(machine.Actions("UnmountFlashcache"), ElementsAre(Began(), Ended(true)));
    ExpectNoCache();
    // A new mirror over both SSDs can only be made if the removal has really released them.
    machine.Do(kVolume, "create", {{"disk_id", Ids("sdi", "sdj")}, {"device_type", "raid_1"}});
    EXPECT_EQ(machine.Volume("volume_2")["status"], "normal");
}

TEST_F(KilledCacheJobs, WhatACreationKilledAtAnyCallLeftGoesWithEitherFormOfRemoval)
{
    // What the killed creation leaves decides how a removal ends. With nothing left it ends as a
    // failure, since there is nothing to take away. An array that is not yet a cache in use goes
    // with either form of removal. A finished read-write cache goes only when the target is named.
    enum Left {
        kNothing,
        kUnstacked,
        kStacked
    };
    // A row holds the call, how many of these calls pass first, and what is left. The job stops
    // before the call does its work: killed at KOVASpaceSSDCacheCreate it leaves nothing, and
    // killed at KOVAVSpaceWrapperCreate it leaves an array without a working cache. From
    // StorageUtil::ProgressEnd on, the cache is complete.
    const std::tuple<const char*, unsigned, Left> kills[] = {
        {"ActionLog::MountFlashcache", 0, kNothing},
        {"KOVASpaceSSDCacheCreate", 0, kNothing},
        {"RAIDIoctlSize", 0, kUnstacked},
        {"DiskGetLocation", 1, kUnstacked},
        {"KOVAFlashCacheConfigSet", 0, kUnstacked},
        {"QLIBSpaceCacheInfoSet", 0, kUnstacked},
        {"KOVAVSpaceWrapperCreate", 0, kUnstacked},
        {"StorageUtil::ProgressEnd", 0, kStacked},
        {"KOVASpaceUnLock", 0, kStacked},
    };
    NewVolume("basic", Ids("sda"));
    const Json::Value before = machine.State();
    for (const auto& [call, skip, left] : kills) {
        for (const bool withTarget : {true, false}) {
            SCOPED_TRACE(std::string("killed at ") + call +
                         (withTarget ? ", removed with" : ", removed without") + " its target");
            machine.EditState([&](Json::Value& state) { state = before; });
            // The entries are compared as a whole list, so those of earlier rounds have to be
            // dropped first.
            machine.Forget();
            KillAt(call, "create", wholeRaid, skip);
            machine.Do(kCache, "remove", withTarget ? named : named.Without("reference_path"));
            if (left == kStacked && !withTarget) {
                // A read-write cache in use goes only with its flush.
                EXPECT_THAT(machine.Actions("UnmountFlashcache"), ElementsAre(Began(), Ended(false)));
                EXPECT_EQ(Cache()["status"], "normal");
                // The cache is still in use here, so the check for a new one below would fail.
                continue;
            }
            EXPECT_THAT(machine.Actions("UnmountFlashcache"), ElementsAre(Began(), Ended(left != kNothing)));
            EXPECT_THAT(machine.State()["caches"], IsEmpty());
            ExpectANewCache();
        }
    }
}

TEST_F(KilledCacheJobs, ARemovalWaitsForACreationThatStillBuildsItsRaidAndLeavesItsWorkWhole)
{
    NewVolume("basic", Ids("sda"));
    const Json::Value before = machine.State();
    for (const bool withTarget : {true, false}) {
        SCOPED_TRACE(withTarget ? "with its target" : "without its target");
        machine.EditState([&](Json::Value& state) { state = before; });
        machine.Forget();
        // The creation is held but not killed, so it still has the lock while the removal is sent.
        machine.Hold("RAIDIoctlSize");
        machine.Call(kCache, "create", wholeRaid);
        machine.Reached("RAIDIoctlSize");
        machine.Call(kCache, "remove", withTarget ? named : named.Without("reference_path"));
        // The first call for the lock is the creation's and the second the removal's. Once the
        // second is reached, the removal is running and has to wait, and the half-built array must
        // still have both its disks.
        machine.Reached("KOVASpaceLock", 2);
        EXPECT_EQ(Cache()["disks"], Ids("sdi", "sdj"));
        machine.Release("RAIDIoctlSize");
        machine.Wait();
        EXPECT_THAT(machine.Actions("MountFlashcache"), ElementsAre(Began(), Ended(true)));
        // Then the cache that the creation made goes as any other: with its flush, or not at all.
        EXPECT_THAT(machine.Actions("UnmountFlashcache"), ElementsAre(Began(), Ended(withTarget)));
        EXPECT_THAT(machine.Trace("KOVAFlashCacheFlush"), SizeIs(withTarget ? 1 : 0));
        EXPECT_THAT(machine.Overview()["ssdCaches"], SizeIs(withTarget ? 0 : 1));
    }
}

TEST_F(KilledCacheJobs, WhatACreationLeftIsKeptForAnotherNameAndWhileAStepOfItsRemovalFails)
{
    NewVolume("basic", Ids("sda"));
    const Json::Value before = machine.State();
    KillAt("RAIDIoctlSize", "create", wholeRaid);
    // The array that the killed creation left is part of this list, so comparing the list shows
    // that a removal with other names did not touch it.
    const Json::Value left = machine.State()["spaces"];
    // Three of these change one of the two names and the last changes both. A removal that matches
    // only the id or only the device must leave the remains alone.
    for (const Object& other :
         {Object{{"ssd_id", "ssd_2"}}, Object{{"ssd_path", "/dev/md2"}}, Object{{"ssd_path", "/dev/md4"}},
          Object{{"ssd_id", "pool_1"}, {"ssd_path", "/dev/md2"}}}) {
        SCOPED_TRACE(Text(other));
        machine.Do(kCache, "remove", named.Without("reference_path").With(other));
        EXPECT_EQ(machine.State()["spaces"], left);
    }

    // The call that fails, after the creation was killed at a call, and whether the removal then has work
    // left.
    const std::tuple<const char*, const char*, bool> failures[] = {
        {"RAIDIoctlSize", "KOVASpaceInfoFilter", true},
        {"RAIDIoctlSize", "KOVASpaceMetaGet", true},
        {"RAIDIoctlSize", "KOVASpaceSSDCacheDelete", true},
        {"QLIBSpaceCacheInfoSet", "KOVAVSpaceLayerNumGet", true},
        {"QLIBSpaceCacheInfoSet", "KOVAFlashCacheDestroy", true},
        {"QLIBSpaceCacheInfoSet", "KOVASpaceSSDCacheDelete", true},
        {"QLIBSpaceCacheInfoSet", "KOVAFlashCacheConfigDelete", true},
        {"QLIBSpaceCacheInfoSet", "QLIBSpaceCacheInfoDelete", true},
    };
    for (const auto& [killed, failing, workLeft] : failures) {
        SCOPED_TRACE(std::string("killed at ") + killed + ", failing " + failing);
        machine.EditState([&](Json::Value& state) { state = before; });
        machine.Forget();
        // A creation killed at the later call has more to undo than its array, so the rows with
        // QLIBSpaceCacheInfoSet can also fail the steps that take down the cache and its settings.
        KillAt(killed, "create", wholeRaid);
        // Without its target, the handler makes no call that fails here.
        const Object params =
            std::string(failing) == "KOVASpaceInfoFilter" ? named.Without("reference_path") : named;
        machine.Fail(failing);
        machine.Do(kCache, "remove", params);
        machine.ClearFaults();
        EXPECT_THAT(machine.Actions("UnmountFlashcache"), ElementsAre(Began(), Ended(false)));
        // The same request is sent again without the fault. It can end well only if the failed one
        // left enough behind for the rest to be found.
        machine.Do(kCache, "remove", params);
        EXPECT_THAT(machine.Actions("UnmountFlashcache").back(), Ended(workLeft));
        ExpectANewCache();
    }
}

TEST_F(KilledCacheJobs, TheFlagOfAKilledRepairGoesWithItsCacheAndLeavesNoNewCacheUnwatched)
{
    constexpr const char* kFlag = "/tmp/qolvd-stop-handle-degrade-md3";
    NewCachedVolume({{"cacheMode", "readCache"}});
    LoseDisk("sdj");
    KillAt("KOVAVSpaceWrapperRepairFCache", "repair", named.With({{"disk_id", Ids("sdk")}}));
    // If the kill had come before the flag was written, the checks below would pass without
    // proving anything.
    ASSERT_TRUE(machine.Exists(kFlag));

    machine.Do(kCache, "remove", named);
    EXPECT_THAT(machine.Actions("UnmountFlashcache"), ElementsAre(Began(), Ended(true)));
    EXPECT_FALSE(machine.Exists(kFlag));
    machine.Do(kCache, "create", creation.With({{"disk_id", Ids("sdi", "sdk")}}));
    // The new cache gets the device name of the old one. That is what makes a leftover flag
    // matter: its name ends in md3 and would match the new cache too.
    EXPECT_EQ(Cache()["ssd_path"], "/dev/md3");
    EXPECT_FALSE(machine.Exists(kFlag));
}

// A repair stops the cache's write-back while the SSD is added. One killed before it put the settings back
// leaves them noted: the next job that ends puts them back, and a repair first of all, so that it reads them
// as the cache has them of itself and ends as a repair that was never killed.
TEST_F(KilledCacheJobs, TheSettingsThatAKilledRepairChangedGoBackWithTheNextJob)
{
    const Object repair = named.With({{"disk_id", Ids("sdk")}});
    // A second machine goes through the same steps without a kill. Its caches are the measure for
    // the repair that follows a killed one.
    Machine unkilled;
    unkilled.Do(kVolume, "create", {{"disk_id", Ids("sda")}, {"device_type", "basic"}});
    unkilled.Do(kCache, "create", creation);
    ::LoseDisk(unkilled, "sdj");
    unkilled.Do(kCache, "repair", repair);
    const Json::Value repaired = unkilled.State()["caches"];

    NewCachedVolume();
    LoseDisk("sdj");
    const Json::Value degraded = machine.State()["caches"];
    KillAt("KOVAVSpaceWrapperRepairFCache", "repair", repair);
    // Shows that the kill came while the settings were changed. Otherwise the next check would
    // hold even if no job put anything back.
    ASSERT_NE(machine.State()["caches"], degraded);
    // This job has nothing to do with the cache, and it still restores the settings when it ends.
    machine.Do(kVolume, "create", {{"disk_id", Ids("sdb")}, {"device_type", "basic"}});
    EXPECT_EQ(machine.State()["caches"], degraded);

    machine.Forget();
    // Now the next job is a repair. It has to restore the settings before it reads them, or it
    // would take the stopped write-back for the cache's own and keep it.
    KillAt("KOVAVSpaceWrapperRepairFCache", "repair", repair);
    machine.Do(kCache, "repair", repair);
    EXPECT_THAT(machine.Actions("RepairFlashcache").back(), Ended(true));
    EXPECT_EQ(machine.State()["caches"], repaired);
    // The note of the old settings must be gone as well, or a later job would apply it again.
    EXPECT_TRUE(std::filesystem::is_empty(machine.Root() + "/run/kovastorage/services"));
}

TEST_F(KilledCacheJobs, ARemovalKilledAtAnyCallIsFinishedByTheNextOne)
{
    struct Kill {
        const char* mode;
        bool withTarget;
        const char* call;
        bool workLeft; ///< for the next removal, which then ends well
    };
    // The last field is false where the kill came after the cache was already gone: at KOVALogSet1
    // for a removal with its target, and at StorageUtil::ProgressEnd for one without. The next
    // removal then finds nothing and ends as a failure.
    const Kill kills[] = {
        {"writeCache", true, "KOVASpaceLock", true},
        {"writeCache", true, "KOVAFlashCacheFlush", true},
        {"writeCache", true, "KOVAVSpaceWrapperDelete", true},
        {"writeCache", true, "KOVALogSet1", false},
        {"writeCache", true, "QLIBSpaceCacheInfoDelete", true},
        {"readCache", false, "KOVAFlashCacheDestroy", true},
        {"readCache", false, "KOVASpaceSSDCacheDelete", true},
        {"readCache", false, "KOVAFlashCacheConfigDelete", true},
        {"readCache", false, "StorageUtil::ProgressEnd", false},
    };
    NewVolume("basic", Ids("sda"));
    const Json::Value before = machine.State();
    for (const auto& [mode, withTarget, call, workLeft] : kills) {
        SCOPED_TRACE(std::string(mode) + " removal killed at " + call);
        machine.EditState([&](Json::Value& state) { state = before; });
        machine.Do(kCache, "create", creation.With({{"cacheMode", mode}}));
        machine.Forget();
        const Object params = withTarget ? named : named.Without("reference_path");
        KillAt(call, "remove", params);
        machine.Do(kCache, "remove", params);
        // The killed removal wrote its begin entry but never its end, hence two begins and one
        // end.
        EXPECT_THAT(machine.Actions("UnmountFlashcache"), ElementsAre(Began(), Began(), Ended(workLeft)));
        // Nor does the target record a cache that has gone, also when the removal was not told the target.
        EXPECT_FALSE(machine.State()["cache_system"].isMember("infos"))
            << Text(machine.State()["cache_system"]);
        ExpectANewCache();
    }
}

TEST_F(KilledCacheJobs, ARemovalKilledAtAnyCallLeavesNothingThatANewCacheOnItsDeviceTakesForItsOwn)
{
    constexpr const char* kFlagPrefix = "/tmp/qolvd-stop-handle-degrade-";
    struct Kill {
        const char* mode;
        bool withTarget;
        const char* call;
    };
    // Each call with which a removal clears what names the cache, and the one after the last.
    const Kill kills[] = {
        {"writeCache", true, "QLIBSpaceCacheInfoDelete"},
        {"writeCache", true, "QLIBCExec"},
        {"writeCache", true, "KOVAVSpaceWrapperDelete"},
        {"writeCache", true, "KOVALogSet1"},
        {"readCache", true, "KOVAVSpaceWrapperDelete"},
        {"readCache", true, "StorageUtil::ProgressEnd"},
        {"readCache", false, "KOVAFlashCacheDestroy"},
        {"readCache", false, "QLIBSpaceCacheInfoDelete"},
        {"readCache", false, "QLIBCExec"},
        {"readCache", false, "KOVAFlashCacheConfigDelete"},
        {"readCache", false, "KOVASpaceSSDCacheDelete"},
        {"readCache", false, "StorageUtil::ProgressEnd"},
    };
    NewVolume("basic", Ids("sda"));
    // The second volume takes the new cache, so that its records can be told from those of the
    // first.
    NewVolume("basic", Ids("sdb"));
    const Json::Value before = machine.State();
    for (const auto& [mode, withTarget, call] : kills) {
        SCOPED_TRACE(std::string(mode) + (withTarget ? " removal with its target" : " removal without it") +
                     ", killed at " + call);
        machine.EditState([&](Json::Value& state) { state = before; });
        machine.Do(kCache, "create", creation.With({{"cacheMode", mode}}));
        const Json::Value old = Cache();
        // The flag is named after the last part of the device path, so /dev/md3 gives md3.
        const std::string device = old["ssd_path"].asString();
        // What a killed repair of the cache left.
        machine.WriteFile(kFlagPrefix + device.substr(device.rfind('/') + 1), "");
        machine.Forget();
        // Built from the old cache's own names, because the same request is sent again once the
        // new cache exists and must then still mean the old one.
        const Object removal{{"ssd_id", old["id"]}, {"ssd_path", device}, {"reference_path", "/volume1"}};
        const Object params = withTarget ? removal : removal.Without("reference_path");
        KillAt(call, "remove", params);

        machine.Do(kCache, "create",
                   creation.With({{"disk_id", Ids("sdk", "sdl")}, {"reference_path", "/volume2"}}));
        // Looked up by its volume, since the old cache may still be listed beside it.
        const Json::Value fresh = Entry(machine.Overview()["ssdCaches"], "path", "/volume2");
        ASSERT_EQ(fresh["status"], "normal") << machine.Log();
        const std::string freshDevice = fresh["ssd_path"].asString();
        EXPECT_FALSE(machine.Exists(kFlagPrefix + freshDevice.substr(freshDevice.rfind('/') + 1)));

        // The new cache may have taken over the old device name, and even then this removal must
        // not touch it.
        machine.Do(kCache, "remove", params);
        // Only the new cache is left, and only its volume records one.
        const Json::Value overview = machine.Overview();
        ASSERT_THAT(overview["ssdCaches"], SizeIs(1));
        EXPECT_EQ(overview["ssdCaches"][0], fresh);
        for (const char* ssd : {"sdi", "sdj"}) {
            EXPECT_EQ(Entry(overview["disks"], "id", ssd)["used_by"], "");
        }
        const Json::Value state = machine.State();
        const std::string second = Entry(state["spaces"], "reference", "/volume2")["uuid"].asString();
        // The records map a volume's uuid to its cache device. Exactly one pair may be left, that
        // of the second volume.
        EXPECT_EQ(state["cache_system"]["infos"], Json::Value(Object{{second.c_str(), freshDevice}}));
        EXPECT_FALSE(machine.Exists(kFlagPrefix + device.substr(device.rfind('/') + 1)));
        machine.Do(kCache, "remove",
                   {{"ssd_id", fresh["id"]}, {"ssd_path", freshDevice}, {"reference_path", "/volume2"}});
        EXPECT_THAT(machine.Actions("UnmountFlashcache").back(), Ended(true));
        EXPECT_THAT(machine.Overview()["ssdCaches"], IsEmpty());
    }
}

} // namespace
