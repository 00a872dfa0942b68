// A machine with one volume, and the requests that give it a cache and take it away.
#pragma once

#include "support/Test.h"

class CacheTest : public MachineTest {
protected:
    static constexpr uint64_t kGiB = uint64_t{1} << 30;

    void NewCachedVolume(const Object& more = {})
    {
        NewVolume("basic", Ids("sda"));
        machine.Do(kCache, "create", creation.With(more));
        ASSERT_EQ(Cache()["status"], "normal") << machine.Log();
        machine.Forget();
    }

    Json::Value Cache(const char* id = "ssd_1") { return Entry(machine.Overview()["ssdCaches"], "id", id); }

    void ExpectNoCache()
    {
        const Json::Value overview = machine.Overview();
        const Json::Value state = machine.State();
        EXPECT_EQ(overview["ssdCaches"], Ids());
        EXPECT_EQ(Entry(overview["disks"], "id", "sdi")["used_by"], "");
        EXPECT_TRUE(state["caches"].empty());
        EXPECT_TRUE(state["cache_system"]["infos"].empty());
        EXPECT_FALSE(machine.Exists("/dev/md3"));
    }

    const Object creation{{"cacheMode", "writeCache"},    {"skipSeqIO", false},
                          {"raidType", "raid_1"},         {"size", Bytes(kGiB)},
                          {"disk_id", Ids("sdi", "sdj")}, {"reference_path", "/volume1"}};
    const Object named{{"ssd_id", "ssd_1"}, {"ssd_path", "/dev/md3"}, {"reference_path", "/volume1"}};
};
