#include "support/RootSections.h"

namespace {

void FsckFlags(Machine& machine)
{
    for (const char* flag : {"/.trigger_remind_fsck_dialog", "/.do_fsck", "/.trigger_fsck_dialog"}) {
        machine.WriteFile(flag, "");
    }
}

/// A method that deletes its one flag: the test and the deletion both run as root.
Sections Removal(const char* method, const std::string& flag)
{
    return {kCheck, method,
            {},     {"QLIBCFileExist " + flag, "unlink " + flag},
            {},     [flag](Machine& machine) { machine.WriteFile(flag, ""); }};
}

void ScrubbingFlag(Machine& machine)
{
    machine.WriteFile("/tmp/.data_scrubbing_dev-md2", "");
}

/// A mirror whose scrubbing runs, and a flag that asks for it to start again.
void RunningScrubbing(Machine& machine)
{
    machine.Do(kVolume, "create", {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}});
    machine.SetTimeScale(1000);
    ScrubbingFlag(machine);
    machine.Do(kCheck, "do_data_scrubbing");
    ScrubbingFlag(machine);
}

const Sections checkFlags[] = {
    {kCheck, "do_disk_scan", {}, {"QLIBCFileTouch /.vscan_confirmed"}, {}},
    Removal("remove_ask_for_remap_scan", "/.trigger_vscan_dialog"),
    Removal("remove_ask_for_raid_force_scan", "/.trigger_force_dialog"),
    Removal("remove_ask_for_wcache_lost_data_scrubbing", "/.trigger_wcache_dialog"),
    Removal("remove_ask_for_fsck_scan", "/.trigger_fsck_dialog"),
    Removal("ignore_ebox_reassemble_notification", "/tmp/space/.notify_crashed_space_disk_enough"),
    {kCheck,
     "remove_ask_for_fsck",
     {},
     {"QLIBCFileExist /.trigger_remind_fsck_dialog", "unlink /.trigger_remind_fsck_dialog",
      "QLIBCFileExist /.do_fsck", "unlink /.do_fsck"},
     {},
     FsckFlags},
    {kCheck, "is_data_scrubbing", {}, {"RAIDBuildStatusAllNormal"}, {"QLIBCFileExist /.do_fsck"}},
    {kCheck, "is_building", {}, {"RAIDBuildStatusAllNormal"}, {}},
    {kCheck, "reboot_after_rebuild", {}, {}, {"QLIBCFileTouch /tmp/.reboot_after_rebuild"}},
    {kCheck, "should_ask_for_fsck_scan", {}, {}, {"access /.trigger_fsck_dialog"}, FsckFlags},
    {kCheck,
     "do_data_scrubbing",
     {},
     {"open /run/kovastorage/data_scrubbing.lock", "flock", "KOVASpaceInfoGet",
      "KOVASpaceDataScrubbingIsRunning", "KOVACancelDataScrubbingEntry", "KOVADoDataScrubbingEntry",
      "unlink /tmp/.data_scrubbing_dev-md2", "QLIBCFileTouch /.doing_data_scrubbing"},
     {"glob", "KOVASpaceInfoFree"},
     RunningScrubbing},
    {kCheck,
     "ignore_data_scrubbing",
     {},
     {"open /run/kovastorage/data_scrubbing.lock", "flock", "unlink /tmp/.data_scrubbing_dev-md2"},
     {"glob"},
     ScrubbingFlag},
};

INSTANTIATE_TEST_SUITE_P(CheckFlags, RootSections, ValuesIn(checkFlags), MethodName);

} // namespace
