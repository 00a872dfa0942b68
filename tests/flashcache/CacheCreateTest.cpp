#include "flashcache/CacheTest.h"

#include <future>

namespace {

using CacheCreate = CacheTest;

TEST_F(CacheCreate, BothModesAreCreatedShownConfiguredAndRemoved)
{
    NewVolume("basic", Ids("sda"));
    for (const char* mode : {"readCache", "writeCache"}) {
        SCOPED_TRACE(mode);
        machine.Forget();
        EXPECT_EQ(machine.Do(kCache, "create", creation.With({{"cacheMode", mode}})),
                  J(R"({"feasibility": null})"));
        ExpectOrder({"QLIBSpaceSsdCacheSizeEvaluate", "StorageUtil::ProgressBegin",
                     "StorageUtil::ProgressBegin", "ActionLog::MountFlashcache", "KOVASpaceLock",
                     "QLIBSpaceSsdCacheSizeEvaluate", "KOVASpaceSSDCacheCreate", "KOVAFlashCacheConfigSet",
                     "QLIBSpaceCacheInfoSet", "KOVAVSpaceWrapperCreate", "StorageUtil::ProgressEnd",
                     "StorageUtil::ProgressEnd", "ActionLog::MountFlashcache", "KOVAFlashCacheConfigFree",
                     "KOVASpaceUnLock"});
        EXPECT_EQ(Cache()["path"], "/volume1");
        EXPECT_EQ(Cache()["cacheMode"], mode);
        EXPECT_EQ(machine.Volume("volume_1")["cache"], J(R"({"id": "ssd_1", "status": "normal"})"));
        EXPECT_EQ(machine.Disk("sdj")["used_by"], "ssd_1");
        EXPECT_EQ(machine.State()["caches"][0]["locations"], "0-9,0-10");

        machine.Do(kCache, "configure",
                   {{"skipSeqIO", true}, {"ssdPath", "/dev/md3"}, {"mountSpaceId", "volume_1"}});
        EXPECT_EQ(machine.Args("KOVAFlashCacheDoSysctlSet"), J(R"([16, 1024, "/dev/md3", "/dev/md2"])"));
        EXPECT_EQ(Cache()["skipSeqIO"], true);

        machine.Do(kCache, "remove", named);
        const size_t flushes = mode == std::string("writeCache") ? 1 : 0;
        EXPECT_EQ(machine.Trace("KOVAFlashCacheFlush").size(), flushes);
        EXPECT_EQ(machine.Trace("KOVALogSet1").size(), flushes);
        ExpectNoCache();
    }
}

TEST_F(CacheCreate, AVolumeNamedByItsIdIsToldInTheLookThatResolvesIt)
{
    NewVolume("basic", Ids("sda"));
    // Held at its first look at a uuid, once the id has given it the path.
    EXPECT_THAT(WhileVolumeIsReplaced(kCache, "create", creation.With({{"reference_path", "volume_1"}}),
                                      "KOVASpaceUUIDGet", "sdb"),
                Refused(101));
    machine.Wait();
    EXPECT_EQ(machine.Overview()["ssdCaches"], Ids());
}

TEST_F(CacheCreate, ItIsListedWhileItWaitsForTheLock)
{
    NewVolume("basic", Ids("sda"));
    machine.Hold("KOVASpaceLock");
    machine.Call(kCache, "create", creation.With({{"reference_path", "volume_1"}}));
    machine.Reached("KOVASpaceLock");
    EXPECT_EQ(machine.Volume("volume_1")["status"], "mounting_cache");
    EXPECT_EQ(machine.Volume("volume_1")["cache"], J(R"({"id": "ssd_1", "status": "creating"})"));

    // A second request passes the same checks, and must not take the first cache with it when it fails.
    machine.Call(kCache, "create", creation.With({{"disk_id", Ids("sdk", "sdl")}}));
    machine.Reached("KOVASpaceLock", 2);
    machine.Release("KOVASpaceLock");
    machine.Wait();
    EXPECT_THAT(machine.Actions("MountFlashcache"), ElementsAre(Began(), Began(), Ended(true), Ended(false)));
    EXPECT_EQ(machine.Overview()["ssdCaches"].size(), 1);
    EXPECT_EQ(machine.State()["cache_system"]["infos"].size(), 1);
}

TEST_F(CacheCreate, NoFailedStepLeavesAnythingBehind)
{
    NewVolume("basic", Ids("sda"));
    for (const char* call :
         {"KOVAVSpaceLayerNumGet", "KOVASpacePathUnusedGet", "KOVASpaceLock", "KOVASpaceSSDCacheCreate",
          "open", "RAIDIoctlSize", "DiskPathParse", "DiskGetLocation", "KOVAFlashCacheConfigSet",
          "QLIBSpaceCacheInfoSet", "KOVAVSpaceWrapperCreate"}) {
        for (const Object& fault : {Object{{"fail", true}}, Object{{"throw", "broken"}}}) {
            SCOPED_TRACE(call + Text(fault));
            machine.Forget();
            machine.ClearFaults();
            machine.Fault(call, fault);
            machine.Do(kCache, "create", creation.With({{"isMax", true}}));
            EXPECT_THAT(machine.Actions("MountFlashcache"),
                        AllOf(Contains(Ended(false)), Not(Contains(Ended(true)))));
            ExpectNoCache();
        }
    }
}

TEST_F(CacheCreate, TheJobChecksLayersMemoryAndDisks)
{
    machine.Describe({{"cache_system", J(R"({"memory_kb": 800, "tarvix": ["/volume1"]})")}});
    NewVolume("basic", Ids("sda"));
    const Object readOnly = creation.With({{"cacheMode", "other"}, {"size", Bytes(2 * kGiB)}});
    const auto expectStop = [&](const Object& params, const char* line) {
        machine.Forget();
        machine.Do(kCache, "create", params);
        EXPECT_THAT(machine.Log(), HasSubstr(line));
        EXPECT_THAT(machine.Actions("MountFlashcache"), Contains(Ended(false)));
    };
    expectStop(creation, "Tarvix is enabled");
    expectStop(readOnly.With({{"size", Bytes(2 * kGiB + 1)}}), "Illegal cache size [2147483649 Byte]");
    expectStop(readOnly.With({{"size", "18446744073709551617"}}), "Illegal cache size");
    // What stands for the whole RAID is measured once the RAID is there, which then goes again.
    for (const char* size : {"0", "abc", "-1"}) {
        expectStop(readOnly.With({{"size", size}}), "Illegal cache size [480103981056 Byte]");
        EXPECT_THAT(machine.Trace("KOVASpaceSSDCacheDelete"), SizeIs(1)) << size;
    }
    expectStop(readOnly.With({{"raidType", "raid_5"}}), "failed to create ssd cache space of /dev/md2");
    ExpectNoCache();

    machine.Do(kCache, "create", readOnly);
    expectStop(readOnly, "SSD cache is already mounted on space [/dev/md2]");
    const std::string second = NewVolume("basic", Ids("sdb"));
    expectStop(readOnly.With({{"reference_path", second}}), "Not enough memory for SSD cache");
    EXPECT_EQ(Cache()["cacheMode"], "readCache");
}

// The memory that a cache may take is what the caches that exist leave, so two creations at once are held
// against it one after the other, each once it holds the lock.
TEST_F(CacheCreate, TwoCachesAtOnceShareTheMemoryForCaches)
{
    machine.Describe({{"cache_system", J(R"({"memory_kb": 300000})")}});
    NewVolume("basic", Ids("sda"));
    const std::string second = NewVolume("basic", Ids("sdb"));
    const Object readOnly = creation.With({{"cacheMode", "readCache"}, {"size", Bytes(400 * kGiB)}});
    machine.Hold("KOVASpaceSSDCacheCreate");
    EXPECT_THAT(machine.Call(kCache, "create", readOnly), Succeeded());
    machine.Reached("KOVASpaceSSDCacheCreate");
    EXPECT_THAT(machine.Call(kCache, "create",
                             readOnly.With({{"reference_path", second}, {"disk_id", Ids("sdk", "sdl")}})),
                Succeeded());
    machine.Reached("KOVASpaceLock", 2);
    machine.Release("KOVASpaceSSDCacheCreate");
    machine.Wait();
    EXPECT_THAT(machine.Actions("MountFlashcache"), ElementsAre(Began(), Began(), Ended(true), Ended(false)));
    EXPECT_THAT(machine.Log(), HasSubstr("Illegal cache size [429496729600 Byte]"));
    EXPECT_EQ(machine.Overview()["ssdCaches"].size(), 1);
    EXPECT_EQ(machine.Disk("sdk")["used_by"], "");
    EXPECT_THAT(machine.Trace("KOVASpaceSSDCacheCreate"), SizeIs(1));
}

// A volume's path goes to the next volume once its own has gone: a request that looked the volume up before
// it was replaced puts its cache on neither.
TEST_F(CacheCreate, NoCacheGoesOnAVolumeThatTookThePathAfterTheRequestFoundIt)
{
    NewVolume("basic", Ids("sda"));
    for (const char* call : {"StorageUtil::ValidSpacePath", "KOVASpaceInfoFilter"}) {
        SCOPED_TRACE(call);
        machine.Forget();
        machine.Hold(call);
        auto answer =
            std::async(std::launch::async, [this] { return machine.Call(kCache, "create", creation); });
        machine.Reached(call);
        machine.ClearFaults();
        // Each once the one before has ended: the held request is a process of the machine, so no Wait.
        for (const auto& [method, params] :
             {std::pair{"delete", Object{{"space_id", "volume_1"}, {"delete_space", true}, {"force", true}}},
              std::pair{"create", Object{{"disk_id", Ids("sda")}, {"device_type", "basic"}}}}) {
            const std::string action = method == std::string("delete") ? "Delete" : "Create";
            EXPECT_THAT(machine.Call(kVolume, method, params), Succeeded());
            Await(method, [&] { return machine.Actions(action).size() == 2; });
        }
        ASSERT_EQ(machine.Volume("volume_1")["status"], "normal");
        const Json::Value before = machine.State();
        machine.Release(call);
        EXPECT_THAT(answer.get(), Refused(101));
        machine.Wait();
        EXPECT_EQ(machine.State(), before);
        EXPECT_THAT(machine.Log(), HasSubstr("Space [/volume1] is another since the request"));
    }
}

TEST_F(CacheCreate, TheLargestCacheIsCutToItsRaidAndTheFlagFileChoosesTheOldVersion)
{
    machine.WriteFile("/tmp/flashcache-create-ori", "");
    NewCachedVolume({{"isMax", true}, {"size", Bytes(2 * kSsdSize)}});
    EXPECT_EQ(Cache()["size"]["used"], Bytes(kSsdSize));
    EXPECT_EQ(machine.Do(kCache, "statistics_check", {{"volumeId", "volume_1"}})["cache_mem_ratio"], 800);
    EXPECT_TRUE(machine.Exists("/tmp/flashcache-create-ori"));

    machine.Do(kCache, "remove", named);
    machine.Do(kCache, "create", creation.With({{"size", "0"}}));
    EXPECT_EQ(Cache()["size"]["used"], Bytes(kSsdSize));
    EXPECT_EQ(machine.State()["caches"][0]["size"].asUInt64(), kSsdSize);
}

TEST_F(CacheCreate, RefusalsStartNoJob)
{
    machine.Describe({{"feasibility", J(R"([{"type": 34, "level": "soft", "reason": "in_use"},
                                            {"type": 42, "level": "soft", "reason": "slow", "argument": "/dev/sdi,/dev/sdj"}])")}});
    NewVolume("basic", Ids("sda"));
    const std::pair<Object, int> cases[] = {{{{"cacheMode", 1}}, 114},
                                            {{{"skipSeqIO", "true"}}, 114},
                                            {{{"size", 5}}, 114},
                                            {{{"isMax", "yes"}}, 114},
                                            {{{"raidType", "raid_10"}}, 101},
                                            {{{"disk_id", Ids("sdb", "sdi")}}, 101},
                                            {{{"reference_path", "/volume2"}}, 101}};
    for (const auto& [change, code] : cases) {
        EXPECT_THAT(machine.Call(kCache, "create", creation.With(change)), Refused(code, Object()))
            << Text(change);
    }
    EXPECT_THAT(machine.Call(kCache, "create", creation),
                Refused(117, J(R"({"feasibility": {"soft": ["in_use", "slow"]}})")));
    machine.Fail("QLIBCSzListJoin");
    EXPECT_THAT(machine.Call(kCache, "create", creation.With({{"force", true}})), Refused(117));
    EXPECT_THAT(machine.Trace("QLIBCProcFork"), IsEmpty());
}

TEST_F(CacheCreate, ThePeerIsAskedFirstAndToldAfterwards)
{
    machine.Describe({{"peer", Object()}, {"cache_system", J(R"({"peer_ssds_differ": true})")}});
    NewVolume("basic", Ids("sda"));
    machine.Do(kCache, "create", creation);
    EXPECT_THAT(machine.Log(), HasSubstr("ssd disks on passive are not identical"));
    ExpectNoCache();

    machine.EditState([](Json::Value& state) { state.removeMember("cache_system"); });
    machine.Forget();
    machine.Fail("KOVAHAFlashcacheCreateDL");
    machine.Do(kCache, "create", creation);
    EXPECT_THAT(machine.Actions("MountFlashcache"), ElementsAre(Began(), Ended(true)));
    machine.Do(kCache, "configure",
               {{"skipSeqIO", false}, {"ssdPath", "/dev/md3"}, {"mountSpaceId", "/volume1"}});
    machine.Do(kCache, "remove", named);
    ExpectOrder({"StorageUtil::HAValidRemote", "KOVAVSpaceWrapperCreate", "KOVAHAFlashcacheCreateDL",
                 "KOVAHAFlashcacheDoSysctlSetDL", "KOVAHAFlashcacheRemoveDL", "KOVAVSpaceWrapperDelete"});

    machine.EditState([](Json::Value& state) { state["peer"]["online"] = false; });
    EXPECT_EQ(machine.Call(kCache, "create", creation).Extra()["errinfo"]["key"], "passive_offline");
}

TEST_F(CacheCreate, ACachedVolumeOrLunKeepsItsSizeUntilTheCacheIsGone)
{
    NewVolume("raid_5", Ids("sda", "sdb", "sdc"));
    machine.Do(kLun, "create_block_lun",
               {{"iscsi_lun", Object{{"name", "db"}}},
                {"device_type", "raid_5"},
                {"disk_id", Ids("sde", "sdf", "sdg")}});
    const auto check = [&](const char* api, const char* list, const char* id, const char* disk) {
        SCOPED_TRACE(id);
        const auto size = [&] {
            const Json::Value value = Entry(machine.Overview()[list], "id", id)["size"];
            return value.isObject() ? value["total"] : value;
        };
        machine.Do(kCache, "create", creation.With({{"reference_path", id}}));
        machine.Do(api, "expand_by_add_disk", {{"space_id", id}, {"disk_id", Ids(disk)}});
        EXPECT_NE(machine.Disk(disk)["used_by"], "");
        EXPECT_EQ(size(), Bytes(2 * kHddSize));
        machine.Do(kCache, "remove",
                   named.With({{"ssd_path", Cache()["ssd_path"]}, {"reference_path", Cache()["path"]}}));
        EXPECT_EQ(machine.Overview()["ssdCaches"], Ids());
        machine.Do(api, "expand_unallocated", {{"space_id", id}});
        EXPECT_EQ(size(), Bytes(3 * kHddSize));
    };
    check(kVolume, "volumes", "volume_1", "sdd");
    check(kLun, "iscsiLuns", "iscsilun_db", "sdh");
}

} // namespace
