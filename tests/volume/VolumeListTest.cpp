#include "support/Test.h"

namespace {

class VolumeListing : public MachineTest {
protected:
    VolumeListing()
    {
        machine.Describe(J(R"({
            "spaces": [
              {"path": "/dev/vg1", "id": "pool_1", "kind": 4, "layout": "jbod", "members": [{"disk": "sda"}]},
              {"path": "/dev/vg1/volume_4", "id": "volume_4", "kind": 1, "reference": "/volume4",
               "pool": "/dev/vg1", "size": 1000, "desc": "Photos", "fs": {"type": "btrfs", "used": 300}},
              {"path": "/dev/vg1/volume_2", "id": "volume_2", "kind": 1, "reference": "/volume2",
               "pool": "/dev/vg1", "size": 1000, "fs": {"cold_storage": true}},
              {"path": "/dev/vg1/volume_3", "id": "volume_3", "kind": 1, "reference": "/volume3",
               "pool": "/dev/vg1", "size": 1000, "fs": {"used_by_gluster": true}},
              {"path": "/dev/md3", "id": "pool_2", "kind": 1, "reference": "/volume1", "layout": "basic",
               "members": [{"disk": "sdb"}], "fs": {"mounted": false}}],
            "iscsi": {"luns": [{"lid": 1, "name": "file", "size": 50, "location": "/volume4"}]},
            "external_volumes": [{"bus": "usb", "fs_type": "ntfs", "size": 90, "used": 20, "writable": false},
                                 {"bus": "esata", "id": 2}]})"));
    }

    Answer List(const Object& changes = {})
    {
        const Object all{{"offset", 0}, {"limit", 0}, {"location", "all"}};
        return machine.Call(kCoreVolume, "list", all.With(changes));
    }
    Json::Value Listed(const char* path) { return Entry(List().Data()["volumes"], "volume_path", path); }
    Answer Get(const Json::Value& path) { return machine.Call(kCoreVolume, "get", {{"volume_path", path}}); }
};

TEST_F(VolumeListing, IsFilteredSortedAndPaged)
{
    const Object internal{{"location", "internal"}};
    const std::pair<Object, Texts> rows[] = {
        {{}, {"/volume1", "/volume4", "/volumeSATA2", "/volumeUSB1"}},
        {{{"location", "external"}, {"limit", -7}}, {"/volumeSATA2", "/volumeUSB1"}},
        {internal.With({{"option", "include_cold_storage"}}), {"/volume1", "/volume2", "/volume4"}},
        {internal.With({{"option", "include_glusterfs_used"}}), {"/volume1", "/volume3", "/volume4"}},
        {{{"offset", 1}, {"limit", 1}}, {"/volume4"}},
        {{{"offset", 3}, {"limit", INT_MAX}}, {"/volumeUSB1"}},
    };
    for (const auto& [params, paths] : rows) {
        EXPECT_EQ(Column(List(params).Data()["volumes"], "volume_path"), paths) << Text(params);
    }
    const auto pastTheEnd = List({{"offset", 4}, {"limit", 1}}).Data();
    EXPECT_EQ(pastTheEnd["offset"], 0);
    EXPECT_EQ(pastTheEnd["total"], 4);
    EXPECT_THAT(Column(pastTheEnd["volumes"], "volume_path"), ElementsAre("/volume1"));
}

TEST_F(VolumeListing, ListAndGetDescribeAVolume)
{
    const Object common = J(R"({"display_name": "Volume 4", "container": "internal", "location": "internal",
        "raid_type": "jbod", "volume_path": "/volume4", "volume_id": 4, "single_volume": false,
        "size_total_byte": "1000", "size_free_byte": "650", "readonly": false, "fs_type": "btrfs",
        "status": "normal", "volume_attribute": "generic"})");
    EXPECT_EQ(Listed("/volume4"), common.With(J(R"({"crashed": false, "description": "Photos",
        "atime_opt": "relatime", "atime_checked": false, "pool_path": "pool_1"})")));
    EXPECT_EQ(Get("/volume4").Data()["volume"], common.With({{"eppool_used_byte", "50"}}));

    const Object unmounted = Listed("/volume1");
    EXPECT_EQ(unmounted, unmounted.With(J(R"({"status": "crashed", "readonly": true, "fs_type": "unknown",
        "single_volume": true, "pool_path": "pool_2"})")));

    const auto usb = J(R"({"display_name": "USB Disk 1", "container": "external", "location": "usb",
        "raid_type": "-", "volume_path": "/volumeUSB1", "volume_id": 1, "single_volume": false,
        "size_total_byte": "90", "size_free_byte": "70", "readonly": true, "fs_type": "ntfs",
        "description": ""})");
    EXPECT_EQ(Listed("/volumeUSB1"), usb);
    EXPECT_EQ(Get("/volumeUSB1").Data()["volume"], usb);
}

TEST_F(VolumeListing, RefusalsAndFailedLookUps)
{
    for (const Object& bad : {Object{{"location", "usb"}}, Object{{"offset", -1}}, Object{{"option", 2}}}) {
        EXPECT_THAT(List(bad), Refused(101, {})) << Text(bad);
    }
    EXPECT_THAT(Get(1), Refused(101, {}));
    for (const char* path : {"/volume9", "/volumeUSB9", "/etc"}) {
        EXPECT_THAT(Get(path), Refused(117, {})) << path;
    }
    machine.Fail("VolumePathParse");
    EXPECT_EQ(Listed("/volume4")["volume_id"], -1);
    machine.Fail("Volume::GetVolumeFSInfo");
    EXPECT_EQ(List().Data()["total"], 2);
    machine.Fail("KOVASpaceInfoEnum");
    EXPECT_THAT(List(), Refused(117, {}));
}

TEST_F(VolumeListing, SettingsAreAppliedFieldByFieldAndPastABadEntry)
{
    const auto set = [&](const char* entries) {
        return machine.Call(kCoreVolume, "conf_set", {{"volumes", J(entries)}});
    };
    EXPECT_THAT(set(R"([{"vol_path": "/volume9"}, {"vol_path": "/volume4", "atime_opt": "noatime"}])"),
                Refused(117));
    EXPECT_THAT(set(R"([7, {"vol_path": "/volume4", "atime_checked": true}])"), Refused(117));
    // Each entry starts with no fields of its own, whatever the one before it set.
    EXPECT_THAT(set(R"([{"vol_path": "/volume1", "atime_opt": "strictatime", "atime_checked": false},
                        {"vol_path": "/volume4"}])"),
                Succeeded());
    EXPECT_THAT(set("{}"), Refused(114));
    EXPECT_EQ(Listed("/volume4")["atime_opt"], "noatime");
    EXPECT_EQ(Listed("/volume4")["atime_checked"], true);
}

} // namespace
