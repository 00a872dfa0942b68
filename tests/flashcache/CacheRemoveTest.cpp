/*
 * Checks how a cache is removed, by the form that names its target and flushes first, and by the
 * old form that names only the cache. Calls are held or made to fail on the way, and the tests
 * then compare the order of calls, the action entries and the state. A removal that is cancelled,
 * fails or names the wrong cache has to leave everything as it was, and a later correct one must
 * still work. Since entries and traces add up, a test forgets them before it judges a further
 * removal.
 */
#include "flashcache/CacheTest.h"

namespace {

class CacheRemove : public CacheTest {
protected:
    // Gives whether the cancellation took hold, which it does while the flush is running, but not
    // before a removal starts or after its flush is over.
    Json::Value Cancel() { return machine.Call(kCache, "remove_cancel", named).Data()["isCancelingRemove"]; }

    // The logged result is passed in because a cancelled removal is logged as a success although
    // the cache stays, while a failed one is logged as a failure.
    void ExpectKept(bool loggedResult)
    {
        EXPECT_THAT(machine.Actions("UnmountFlashcache"), ElementsAre(Began(), Ended(loggedResult)));
        EXPECT_EQ(machine.State()["caches"][0]["attached"], true);
        EXPECT_EQ(Cache()["is_actioning"], false);
        EXPECT_THAT(machine.Trace("KOVAVSpaceWrapperDelete"), IsEmpty());
    }
};

TEST_F(CacheRemove, TheFlushComesFirstAndCannotBeCancelledOnceItIsOver)
{
    NewCachedVolume();
    // No removal is running yet, so there is nothing to cancel.
    EXPECT_EQ(Cancel(), false);
    machine.Hold("KOVAVSpaceWrapperDelete");
    machine.Call(kCache, "remove", named);
    machine.Reached("KOVAVSpaceWrapperDelete");
    EXPECT_EQ(Cancel(), false);
    machine.Release("KOVAVSpaceWrapperDelete");
    machine.Wait();
    // The target's record goes before the layer does, the event is sent only after the layer is
    // gone, and the end entry is written while the lock is still held.
    ExpectOrder({"ActionLog::UnmountFlashcache", "KOVASpaceLock", "KOVAFlashCacheFlush",
                 "KOVAFlashCachePinDeleteVolumeBitmap", "QLIBSpaceCacheInfoDelete", "KOVAVSpaceWrapperDelete",
                 "KOVALogSet1", "StorageUtil::ProgressEnd", "StorageUtil::ProgressEnd",
                 "ActionLog::UnmountFlashcache", "KOVASpaceUnLock", "KOVAFlashCacheConfigFree"});
    EXPECT_EQ(machine.Args("KOVALogSet1"), Ids(1, 1, 0x11600102, "1", "", "", ""));
    ExpectNoCache();
}

TEST_F(CacheRemove, ALayerThatStaysIsNotToldOfAsRemoved)
{
    NewCachedVolume();
    // The removal clears this record before it deletes the layer, so when the delete fails the
    // record has to be back as it was.
    const Json::Value records = machine.State()["cache_system"]["infos"];
    machine.Fail("KOVAVSpaceWrapperDelete");
    machine.Do(kCache, "remove", named);
    EXPECT_THAT(machine.Actions("UnmountFlashcache"), ElementsAre(Began(), Ended(false)));
    EXPECT_EQ(machine.State()["caches"][0]["attached"], true);
    EXPECT_EQ(machine.State()["cache_system"]["infos"], records);
    EXPECT_THAT(machine.Trace("KOVALogSet1"), IsEmpty());
}

TEST_F(CacheRemove, ACancelledOrFailedFlushKeepsTheCacheWhole)
{
    NewCachedVolume();
    machine.Hold("KOVAFlashCacheFlush");
    machine.Call(kCache, "remove", named);
    machine.Reached("KOVAFlashCacheFlush");
    EXPECT_EQ(Cancel(), true);
    machine.Release("KOVAFlashCacheFlush");
    machine.Wait();
    ExpectKept(true);
    EXPECT_EQ(machine.Actions("UnmountFlashcache").back()["target"], "");

    machine.Forget();
    machine.Fail("KOVAFlashCacheFlush");
    machine.Do(kCache, "remove", named);
    ExpectKept(false);

    // Neither the cancelled nor the failed removal may leave anything that hinders this one.
    machine.ClearFaults();
    machine.Do(kCache, "remove", named);
    ExpectNoCache();
}

TEST_F(CacheRemove, AnotherSpacesCacheIsNeverTakenInItsPlace)
{
    NewCachedVolume({{"cacheMode", "readCache"}});
    const std::string other = NewVolume("basic", Ids("sdb"));
    machine.Do(kCache, "create", creation.With({{"reference_path", other}, {"disk_id", Ids("sdk", "sdl")}}));
    const Json::Value before = machine.State();
    // Each change mixes the names of the two caches: first the other volume with this cache's id
    // and device, then another id with this cache's device and volume. Neither may remove
    // anything.
    for (const Object& change : {Object{{"reference_path", other}}, Object{{"ssd_id", "ssd_2"}}}) {
        SCOPED_TRACE(Text(change));
        machine.Forget();
        machine.Do(kCache, "remove", named.With(change));
        ExpectKept(false);
        EXPECT_EQ(machine.State(), before);
    }
}

TEST_F(CacheRemove, TheOldStyleTakesNoWriteBackCacheInUseAndTellsOnlyOfRemovalsThatHappened)
{
    NewCachedVolume();
    machine.Do(kCache, "remove", named.Without("reference_path"));
    ExpectKept(false);
    EXPECT_THAT(machine.Log(), HasSubstr("Failed to destory flashcache on /dev/md3"));
    EXPECT_THAT(machine.Log(), Not(HasSubstr("event 0x116001")));

    machine.EditState([](Json::Value& state) { state["caches"][0]["mode"] = 4; });
    machine.Forget();
    // The id given here is not the cache's own, so it is the device path that leads to it.
    machine.Do(kCache, "remove", named.Without("reference_path").With({{"ssd_id", "cache"}}));
    ExpectOrder({"KOVAFlashCacheDestroy", "KOVAFlashCacheConfigDelete", "KOVASpaceSSDCacheDelete"});
    // This message does not stop the removal: the cache is gone from the overview all the same.
    EXPECT_THAT(machine.Log(), HasSubstr("Failed to log remove cache with syncing data"));
    EXPECT_EQ(machine.Overview()["ssdCaches"], Ids());

    // Once its target has crashed, the cache goes without its data, and only then is that told.
    machine.Do(kCache, "create", creation);
    const Json::Value cache = machine.Overview()["ssdCaches"][0];
    LoseDisk("sda");
    machine.Forget();
    machine.Do(kCache, "remove", {{"ssd_id", cache["id"]}, {"ssd_path", cache["ssd_path"]}});
    ExpectOrder({"KOVAFlashCacheDestroy", "KOVALogSet1", "KOVASpaceSSDCacheDelete"});
    EXPECT_EQ(machine.Args("KOVALogSet1")[2], 0x11600103);
    EXPECT_EQ(machine.Overview()["ssdCaches"], Ids());
}

TEST_F(CacheRemove, ACrashForcesTheRemovalAndAFailureTakesTheForceBack)
{
    NewCachedVolume();
    // With both SSDs lost the cache itself has crashed, while its volume is still whole.
    LoseDisk("sdi");
    LoseDisk("sdj");
    machine.Fail("KOVAFlashCacheFlush");
    machine.Do(kCache, "remove", named);
    ExpectKept(false);
    // The attribute is set before the flush to force the removal, and set again after the unlock
    // to take the force back, because the flush failed.
    ExpectOrder({"KOVAFlashCacheAttributeSet", "KOVAFlashCacheFlush", "KOVASpaceUnLock",
                 "KOVAFlashCacheAttributeSet"});
    // A missing attribute counts as 0, so both ways of having no force pass.
    EXPECT_EQ(machine.State()["caches"][0].get("attribute", 0), 0);

    machine.ClearFaults();
    machine.Do(kCache, "remove", named);
    EXPECT_THAT(machine.Log(), HasSubstr("Detect target crash = 0, cache crash = 1, do force remove"));
    EXPECT_EQ(machine.Args("KOVALogSet1")[2], 0x11600103);
    ExpectNoCache();
}

TEST_F(CacheRemove, NeitherAPoolNorAVolumeDeletionTakesACacheAway)
{
    NewCachedVolume();
    // The pool's deletion is tried with the cache's id and with its device, and must accept
    // neither.
    for (const char* id : {"ssd_1", "/dev/md3"}) {
        EXPECT_THAT(machine.Call(kPool, "delete", {{"space_id", id}}), Not(Succeeded()));
    }
    const Object volume{{"space_id", Ids("volume_1")}};
    EXPECT_THAT(machine.Call(kVolume, "delete", volume),
                Refused(117, J(R"({"feasibility": {"hard": ["ssd_cache_mounted"]}})")));

    // A crashed volume skips that check, but its cache must still go first.
    LoseDisk("sda");
    machine.Do(kVolume, "delete", volume);
    // The job ran but left the volume and its cache in place. The same request works below, once
    // the cache has been removed.
    EXPECT_EQ(machine.Volume("volume_1")["cache"]["id"], "ssd_1");
    machine.Do(kCache, "remove", named);
    ExpectNoCache();
    machine.Do(kVolume, "delete", volume);
    EXPECT_EQ(machine.Overview()["volumes"], Ids());
}

TEST_F(CacheRemove, BothChecksGiveTheirReasons)
{
    machine.Describe({{"feasibility", J(R"([{"type": 34, "level": "soft", "reason": "in_use"},
                                            {"type": 43, "level": "soft", "reason": "hot", "argument": "/dev/md3"}])")}});
    NewCachedVolume({{"force", true}});
    EXPECT_THAT(machine.Call(kCache, "remove", named),
                Refused(117, J(R"({"feasibility": {"soft": ["in_use", "hot"]}})")));
    // Without a target only the reason tied to the device /dev/md3 is given.
    EXPECT_THAT(machine.Call(kCache, "remove", named.Without("reference_path")),
                Refused(117, J(R"({"feasibility": {"soft": ["hot"]}})")));
    // A null target is not the same as none: it is refused as a bad request and not taken for the
    // old form.
    EXPECT_THAT(machine.Call(kCache, "remove", named.With({{"reference_path", Json::nullValue}})),
                Refused(101));
    // Both reasons are soft, so force gets past them.
    machine.Do(kCache, "remove", named.With({{"force", true}}));
    ExpectNoCache();
}

} // namespace
