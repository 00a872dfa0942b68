/*
 * Lists disk requests that hand their work to a forked process, with the calls expected from each
 * side, and feeds them to the shared Jobs suite. In `steps`, the first list belongs to the request
 * and ends its part around the fork; the second belongs to the worker and closes with its exit
 * status. A row may bring a `prepare` that puts the machine into the state the request needs, such
 * as a planned firmware upgrade or a volume that occupies the disk.
 */
#include "support/Jobs.h"

namespace {

// The defaults suit a plain disk. Only the lone SSD row passes true, and its worker then takes the
// disk out with KOVADiskMd1Remove before measuring and puts it back with KOVADiskMd1Recover.
Object TestOf(const char* device, const char* type, bool ssdAlone = false)
{
    return {{"device", device}, {"type", type}, {"isSsdAlone", ssdAlone}, {"utilization", 1}};
}

/// sda has new firmware, and an upgrade of it is prepared.
void PreparedUpgrade(Machine& machine)
{
    // The disk has to be described first: the request below picks the drive by the same id and
    // serial, sda and A1.
    machine.Describe({{"disks", J(R"([{"name": "sda", "serial": "A1",
        "drive": {"new_firmware": "2.0", "new_firmware_required": true}}])")}});
    // The start_upgrade rows name no drive in their parameters, so the choice of sda is made here.
    machine.Do(kFirmware, "prepare",
               {{"drives", Ids(Object{{"id", "sda"}, {"serial", "A1"}, {"ui_json", Object{{"bay", 1}}}})}});
}

// The program is part of the step, because QLIBCExecl alone would not tell this notification from
// the log import that runs just before it.
constexpr const char* kNotify = "QLIBCExecl /usr/kova/bin/kovapxmnotify";
// A secure erase runs this program twice, one run after the other. For a disk in use the worker
// exits with -1 before either run.
constexpr const char* kHdparm = "QLIBCExecl /usr/bin/hdparm";
// The request sets the mark to 1 before it forks, so that the worker starts with the mark already
// held.
constexpr const char* kStarting = "KOVADriveBundleFWUpgradeStateGoingToStartChange 1";
// Appears on both sides of an upgrade: the request clears its mark after the fork, the worker once
// the upgrade is over.
constexpr const char* kStarted = "KOVADriveBundleFWUpgradeStateGoingToStartChange 0";

// None of these jobs keeps progress, takes the space lock or writes the action log, and no request waits for
// its child.
const Job diskJobs[] = {
    {
        .name = "QuickPerformanceTest",
        .api = kDisk,
        .method = "do_performance_test",
        .params = TestOf("/dev/sda", "quick"),
        .steps = {{"fork"}, {"KOVADiskPerformanceTest 1 1", "_exit 0"}},
    },
    {
        .name = "QuickPerformanceTestOfALoneSsd",
        .api = kDisk,
        .method = "do_performance_test",
        .params = TestOf("/dev/sdi", "quick", true),
        .steps = {{"fork"},
                  {"KOVADiskMd1Remove", "KOVADiskPerformanceTest 1 1", "KOVADiskPerformanceTest 2 2",
                   "KOVADiskMd1Recover", "_exit 0"}},
    },
    {
        .name = "ExtendedPerformanceTest",
        .api = kDisk,
        .method = "do_performance_test",
        .params = TestOf("/dev/sda", "extend"),
        .steps = {{"fork"},
                  {"KOVAStgRaidRemoveDiskFromSystem", "KOVADiskPerformanceTest 1 1",
                   "KOVADiskPerformanceTest 2 1", "KOVASpaceDiskSysPartitionCreateAndJoin", "_exit 0"}},
    },
    {
        .name = "ImportOfTheTestLog",
        .api = kDisk,
        .method = "import_previous_log",
        .params = {{"type", "test"}},
        .steps = {{"fork"},
                  {"QLIBCExecl /usr/kova/bin/kova_disk_test_log_import_from_xml", kNotify, "_exit 0"}},
    },
    {
        .name = "ImportOfTheDiskLog",
        .api = kDisk,
        .method = "import_previous_log",
        .params = {{"type", "log"}},
        .steps = {{"fork"}, {"QLIBCExecl /usr/kova/bin/kova_disk_log_import_from_xml", kNotify, "_exit 0"}},
    },
    {
        .name = "FirmwareUpgrade",
        .api = kFirmware,
        .method = "start_upgrade",
        // The request lets go of its mark once the worker holds the one that it was forked with.
        .steps = {{kStarting, "fork", kStarted},
                  {"KOVADriveBundleFWUpgradeByConfig", kNotify, kStarted, "_exit 0"}},
        .prepare = PreparedUpgrade,
    },
    {
        // The file only delays the start, and a deferred notification is not sent.
        .name = "DelayedFirmwareUpgradeWithoutNotification",
        .api = kFirmware,
        .method = "start_upgrade",
        .params = {{"defer_send_notification", true}},
        .steps = {{kStarting, "fork", kStarted},
                  {"sleep 5", "KOVADriveBundleFWUpgradeByConfig", kStarted, "_exit 0"}},
        .prepare =
            [](Machine& machine) {
                PreparedUpgrade(machine);
                // Adds the "sleep 5" at the head of the worker's steps. It must exist before the
                // request is made, which is why it belongs to the preparation.
                machine.WriteFile("/tmp/firmware_upgrade_deley_starting", "");
            },
    },
    {
        .name = "SecureErase",
        .api = kSmart,
        .method = "secure_erase",
        .params = {{"device", "/dev/sdb"}},
        .steps = {{"fork without wait"}, {"KOVAStgRaidRemoveDiskFromSystem", kHdparm, kHdparm, "_exit 0"}},
    },
    {
        .name = "SecureEraseOfADiskInUse",
        .api = kSmart,
        .method = "secure_erase",
        .params = {{"device", "/dev/sda"}},
        .steps = {{"fork without wait"}, {"KOVAStgRaidRemoveDiskFromSystem", "_exit -1"}},
        .prepare = [](Machine& machine) { NewVolume(machine, "basic", Ids("sda")); },
    },
};

// JobName supplies the test names, so a new row needs a `name` that no other row here has.
INSTANTIATE_TEST_SUITE_P(Disks, Jobs, ValuesIn(diskJobs), JobName);

} // namespace
