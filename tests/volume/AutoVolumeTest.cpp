/*
 * Runs the kova-autovolume program on simulated machines and checks which volumes its install,
 * bootup, hot-add and resize commands make or grow, and what exit status, log and action log they
 * leave. A test describes the disks and the edition, runs a command and reads the volumes back by
 * their sizes. For a race, it holds a process at a named call, waits until that call is reached,
 * lets other runs or requests act meanwhile and then releases it. Tests that go through a table
 * build a new Machine for each row, so that no row starts from what another left.
 */
#include "support/Test.h"

namespace {

// The operand is widened before the shift, since a 32-bit int cannot be shifted by 40.
constexpr uint64_t kTiB = uint64_t{1} << 40;

// The plain helpers work on the fixture's own machine. The static ones take a Machine, so that the
// tests with a table can use them on the machine of each row.
class AutoVolume : public MachineTest {
protected:
    // The status is the program's own. The wait after it lets the jobs that it left behind end, so
    // that volumes and logs read next are settled. A test that holds a job calls machine.Run
    // itself instead, as this wait would not end.
    int Run(const Texts& arguments)
    {
        const int status = machine.Run("kova-autovolume", arguments).status;
        machine.Wait();
        return status;
    }
    /// Virtual disks of these sizes, from sda on.
    void Edition(const char* edition, const std::vector<uint64_t>& sizes = {10, 100, 200, 300})
    {
        Json::Value disks;
        for (const uint64_t size : sizes) {
            // The letter comes from the number of disks before this one is appended: the four
            // default sizes give sda with 10, sdb with 100, sdc with 200 and sdd with 300.
            disks.append(Object{{"name", "sd" + std::string(1, 'a' + disks.size())}, {"size", size}});
        }
        machine.Describe({{"conf", Object{{"edition", edition}}}, {"disks", disks}});
    }
    // Index 1 is sdb because the disks are described from sda on, so at least two must have been
    // described. Forgetting the calls afterwards makes later checks of the trace and of the action
    // log cover just what follows the growth.
    void GrowSdb(int size)
    {
        machine.EditState([&](Json::Value& state) { state["disks"][1]["size"] = size; });
        machine.Forget();
    }
    /// The first boot of a virtual machine with sda and sdb, killed as it reaches the call.
    static void KilledBoot(Machine& own, const std::string& call)
    {
        own.Describe({{"conf", Object{{"edition", "virtual"}}},
                      {"disks", J(R"([{"name": "sda", "size": 10}, {"name": "sdb", "size": 100}])")}});
        own.Hold(call);
        Process boot(OurProgram("kova-autovolume", {"bootup"}), own.Variables());
        // The process is killed while it still stands at the call, so the call's work is not done.
        // The hold is lifted after that, or the next run would stop at the same place.
        own.Kill(own.Reached(call));
        own.Release(call);
        own.ClearFaults();
        boot.Finish();
    }
    /// The sizes of the volumes, which tell the disks that they are on.
    Texts Sizes() { return SizesOn(machine); }
    static Texts SizesOn(Machine& own)
    {
        Texts sizes;
        // Kept in a local variable: a loop over a part of the temporary answer would go on reading
        // it after it was destroyed.
        const auto overview = own.Overview();
        for (const auto& volume : overview["volumes"]) {
            sizes.push_back(volume["size"]["total"].asString());
        }
        return sizes;
    }
};

TEST_F(AutoVolume, InstallationMakesOneHybridVolumeOverDisksOfOneSectorSize)
{
    // Each row gives the disks, the layout expected and the disks expected in it. One disk gives a
    // volume without protection, two give one with a protecting disk. In the third row the two
    // disks with 4096-byte sectors win over the single b; in the last, the disk in the expansion
    // unit is used with the internal one.
    const std::tuple<const char*, const char*, Json::Value> cases[] = {
        {R"([{"name": "a"}])", "vkz_without_disk_protect", Ids("a")},
        {R"([{"name": "a", "sector_size": 4096}, {"name": "b"}])", "vkz_without_disk_protect", Ids("b")},
        {R"([{"name": "a", "sector_size": 4096}, {"name": "b"}, {"name": "c", "sector_size": 4096}])",
         "vkz_with_1_disk_protect", Ids("a", "c")},
        {R"([{"name": "a"}, {"name": "b", "container": "ebox", "unit": 1}])", "vkz_with_1_disk_protect",
         Ids("a", "b")},
    };
    for (const auto& [disks, layout, members] : cases) {
        SCOPED_TRACE(disks);
        Machine own;
        own.Describe(
            {{"disks", J(disks)}, {"enclosures", J("[{}]")}, {"conf", Object{{"supportraidcross", "yes"}}}});
        EXPECT_EQ(own.Run("kova-autovolume", {"install"}).status, 0);
        own.Wait();
        EXPECT_EQ(own.Pool("pool_1")["device_type"], layout);
        EXPECT_EQ(own.Pool("pool_1")["disks"], members);
        EXPECT_EQ(own.Volume("volume_1")["desc"], "VKZ, ext4");
    }
}

TEST_F(AutoVolume, InstallationLeavesAMachineAloneThatIsInUseOrTooLarge)
{
    // The limit is the size of one hard disk, which a volume over the default machine's disks
    // passes. It stays set for the rest of the test, so each later refusal is told apart by its
    // own message.
    machine.Describe({{"conf", Object{{"max_fs_bytes", Bytes(kHddSize)}}}});
    EXPECT_EQ(Run({"install"}), 1);
    EXPECT_THAT(machine.Log(), HasSubstr("larger than system volume size limit"));

    machine.Hold("KOVASpaceLock");
    machine.Call(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdc")}});
    machine.Reached("KOVASpaceLock");
    // Run directly and not through the fixture's Run, whose wait would last as long as the
    // creation is held at the lock.
    EXPECT_EQ(machine.Run("kova-autovolume", {"install"}).status, 1);
    EXPECT_THAT(machine.Log(), HasSubstr("used by a batch job"));
    machine.Release("KOVASpaceLock");
    machine.Wait();

    EXPECT_EQ(Run({"install"}), 1);
    EXPECT_THAT(machine.Log(), HasSubstr("1 of disk has data volume"));
    EXPECT_EQ(Run({"bootup"}), 1);
    // The one volume is the one that the request made on sdc, so none of the installs nor the
    // bootup added another.
    EXPECT_THAT(Sizes(), SizeIs(1));
}

TEST_F(AutoVolume, BootupUsesEveryEmptyDiskButTheSystemsAndGrowsAGrownOne)
{
    Edition("virtual");
    // sda, with 10, is the system's disk and gets no volume, so three sizes are expected from four
    // disks.
    EXPECT_EQ(Run({"bootup"}), 0);
    EXPECT_THAT(Sizes(), ElementsAre("100", "200", "300"));
    // One job makes them all; the start's look at whether a job runs does not wait.
    const auto waits = [](const Json::Value& call) { return call["args"][1] == -1; };
    EXPECT_EQ(std::ranges::count_if(machine.Trace("KOVASpaceLock"), waits), 1);

    GrowSdb(150);
    // The same command now finds no empty disk, but a volume on sdb that is smaller than its disk:
    // it grows from 100 to 150 and the other two stay as they were.
    EXPECT_EQ(Run({"bootup"}), 0);
    EXPECT_THAT(Sizes(), ElementsAre("150", "200", "300"));
    EXPECT_THAT(machine.Actions("ExpandUnalloc"), ElementsAre(Began(), Ended(true)));
}

TEST_F(AutoVolume, AFailingDiskEndsTheRunAndKeepsTheEarlierVolumes)
{
    Edition("virtual");
    // Skipping one call lets the volume on sdb be made and fails the one on sdc.
    machine.Fault("Space::CreateForVPXM", {{"fail", true}, {"skip", 1}});
    EXPECT_EQ(Run({"bootup"}), 1);
    EXPECT_THAT(Sizes(), ElementsAre("100"));
    // Two creations began, the second of which failed. There is no third, so the run did not go on
    // to sdd.
    EXPECT_THAT(machine.Actions("Create"), ElementsAre(Began(), Ended(true), Began(), Ended(false)));
}

TEST_F(AutoVolume, HotAddTakesOnlyDisksThatAreKnownToBeEmpty)
{
    Edition("virtual");
    NewVolume("basic", Ids("sdd"));
    // In turn: the system's disk by name and by path, a disk that has a volume, a path that leads
    // out of the device directory, and a disk that does not exist. The last two lists also name
    // the empty sdb, which gets no volume either: one bad entry spoils the whole list. None of
    // this counts as an error, hence status 0.
    for (const char* disks : {"sda,/dev/sda", "sdd", "sdb,../dev/sdc", "sdb,sdz"}) {
        EXPECT_EQ(Run({"hot-add", disks}), 0) << disks;
    }
    EXPECT_THAT(machine.Trace("sleep"), SizeIs(15));
    // sdb is empty, but the look at it now fails. What cannot be found out is taken as in use, so
    // nothing is made.
    machine.Fail("KOVASpaceDiskBlockExist");
    EXPECT_EQ(Run({"hot-add", "sdb"}), 0);
    EXPECT_THAT(machine.Actions("Create"), IsEmpty());

    machine.ClearFaults();
    EXPECT_EQ(Run({"hot-add", "sdc,/dev/sdb"}), 0);
    // The volumes stand in the order of their making: 300 on sdd from the start of the test, then
    // sdc and sdb as the argument lists them. The entry given as a path works like a plain name.
    EXPECT_THAT(Sizes(), ElementsAre("300", "200", "100"));
}

TEST_F(AutoVolume, HotAddAndASpareWaitForEachOther)
{
    Edition("virtual");
    const Object spare{{"spares", Ids(Object{{"path", "/dev/sdc"}})}};
    // A spare being set holds its disk, so a hot-add of it makes nothing.
    machine.Hold("Spare::SetSpares");
    // Set in a process of its own, so that the test can go on while the request is held.
    Process set(OurProgram("kova-webapi", {"call", kSpare, "set", Text(spare)}), machine.Variables());
    machine.Reached("Spare::SetSpares");
    EXPECT_EQ(Run({"hot-add", "sdc"}), 1);
    machine.Release("Spare::SetSpares");
    set.Finish();
    EXPECT_THAT(machine.Actions("Create"), IsEmpty());

    // The other way round: the hot-add's volume is made while no spare takes its disk.
    machine.ClearFaults();
    // The first half ended with sdc set as a spare once it was released. The list is emptied so
    // that the hot-add below finds the disk free.
    machine.Do(kSpare, "set", {{"spares", Json::Value(Json::arrayValue)}});
    machine.Forget();
    machine.Hold("Space::CreateForVPXM");
    Process add(OurProgram("kova-autovolume", {"hot-add", "sdc"}), machine.Variables());
    machine.Reached("Space::CreateForVPXM");
    // The hot-add has its disk from before the creation, so the request is turned down at once and
    // does not wait for it.
    EXPECT_THAT(machine.Call(kSpare, "set", spare), Refused(117));
    machine.Release("Space::CreateForVPXM");
    EXPECT_EQ(add.Finish().status, 0);
    EXPECT_THAT(Sizes(), ElementsAre("200"));
    EXPECT_THAT(machine.Trace("ClaimedDiskChanged"), IsEmpty());
}

TEST_F(AutoVolume, TheCloudEditionMakesOneVolumeWithinItsLimit)
{
    Edition("cloud", {10, 2 * kTiB, kTiB, 512});
    EXPECT_EQ(Run({"hot-add", "sdd"}), 0);
    // The second boot finds the volume of the first and adds none, although other disks are still
    // empty. The hot-add before them made nothing, as the single size shows.
    for (int boot = 0; boot < 2; ++boot) {
        EXPECT_EQ(Run({"bootup"}), 0);
        EXPECT_THAT(Sizes(), ElementsAre(Bytes(kTiB)));
    }
}

TEST_F(AutoVolume, AProvidersLimitDoesNotWrap)
{
    Edition("cloud", {10, 2 * kTiB});
    // In bytes this limit is 2^64 + 2^30, which 64 bits would cut down to 1 GiB. The 2 TiB disk
    // would then seem too large and get no volume.
    machine.Describe({{"cloud_max_volume_gib", (uint64_t{1} << 34) + 1}});
    EXPECT_EQ(Run({"bootup"}), 0);
    EXPECT_THAT(Sizes(), ElementsAre(Bytes(2 * kTiB)));
}

TEST_F(AutoVolume, AResizeLeavesAVolumeThatIsNotMountedAlone)
{
    Edition("virtual", {10, 100});
    Run({"bootup"});
    machine.EditState([](auto& state) { state["spaces"][0]["fs"]["mounted"] = false; });
    GrowSdb(150);
    EXPECT_EQ(Run({"resize", "sdb"}), 1);
    // The volume is looked up by its mount, so the run ends before a grow begins, and the action
    // log has no entry for one.
    EXPECT_THAT(machine.Log(), HasSubstr("Cannot find volume of device: [/dev/sdb]"));
    EXPECT_THAT(machine.Actions("ExpandUnalloc"), IsEmpty());
}

TEST_F(AutoVolume, AResizeThatCannotBeDoneInPlaceStopsAndRestartsTheServices)
{
    Edition("virtual", {10, 100});
    Run({"bootup"});
    // A share on /volume1 keeps the volume in use, which is what sends the grow the long way,
    // through stopped services and an unmount.
    machine.EditState(
        [](auto& state) { state["services"]["shares"] = J(R"([{"name": "a", "volume": "/volume1"}])"); });
    GrowSdb(150);
    // sda holds the system and no volume, so there is nothing to resize on it and the run fails.
    EXPECT_EQ(Run({"resize", "sda"}), 1);
    EXPECT_EQ(Run({"resize", "sdb"}), 0);
    EXPECT_THAT(Sizes(), ElementsAre("150"));
    EXPECT_EQ(machine.Volume("volume_1")["status"], "normal");
    // The unmount has to come after the services have stopped, and their start after the file
    // system has grown, or they would meet a volume that is away.
    ExpectOrder({"StorageUtil::StopAllServices", "VolumeUnmount", "VolumeMount", "KOVAFSExpand",
                 "StorageUtil::StartAllServices"});

    GrowSdb(170);
    // Without a count the fault hits both tries at the partition: the one in place and the one
    // after the unmount.
    machine.Fail("PartitionCreateForVPXM");
    EXPECT_EQ(Run({"resize", "/dev/sdb"}), 1);
    // The services start again although the grow failed, and the lock is given back last, after
    // the result is logged. Calls that are not named here, such as VolumeMount, are not checked by
    // this list.
    ExpectOrder({"ActionLog::ExpandUnalloc", "KOVASpaceLock", "PartitionCreateForVPXM",
                 "StorageUtil::StopAllServices", "VolumeUnmount", "PartitionCreateForVPXM",
                 "StorageUtil::StartAllServices", "ActionLog::ExpandUnalloc", "StorageUtil::ProgressEnd",
                 "KOVASpaceUnLock"});
    EXPECT_THAT(machine.Actions("ExpandUnalloc"), ElementsAre(Began(), Ended(false)));
}

TEST_F(AutoVolume, ABootKilledBeforeTheServicesCameToItsFirstVolumeLeavesThemToTheNextBoot)
{
    KilledBoot(machine, "KOVAServiceRestartfromVolumeNone");
    // Makes sure that the kill came early enough: the volume is there, but no database has been
    // put on it.
    ASSERT_EQ(machine.State()["services"]["database_volume"].asString(), "");

    EXPECT_EQ(Run({"bootup"}), 0);
    EXPECT_EQ(machine.State()["services"]["database_volume"], "/volume1");
    machine.Forget();
    // With the services settled on the volume, a further boot must not restart them again.
    EXPECT_EQ(Run({"bootup"}), 0);
    EXPECT_THAT(machine.Trace("KOVAServiceRestartfromVolumeNone"), IsEmpty());
}

TEST_F(AutoVolume, ACreationKilledBeforeItsFileSystemLeavesTheDiskToTheNextRun)
{
    for (const char* next : {"bootup", "hot-add"}) {
        SCOPED_TRACE(next);
        Machine own;
        KilledBoot(own, "Volume::CreateForVPXM");
        // The space was made before the kill and its file system was not, so the disk no longer
        // looks empty to the next run.
        ASSERT_THAT(own.State()["spaces"], SizeIs(1));

        // One side is made a std::string, since comparing two character pointers would compare
        // addresses and not the words.
        const Texts arguments = next == std::string("bootup") ? Texts{"bootup"} : Texts{"hot-add", "sdb"};
        EXPECT_EQ(own.Run("kova-autovolume", arguments).status, 0);
        EXPECT_EQ(own.Volume("volume_1")["status"], "normal");
        EXPECT_EQ(own.Volume("volume_1")["size"]["total"], "100");
    }
}

TEST_F(AutoVolume, AGrowThatFailsOnceItsVolumeIsAwayMountsItAgainAndSaysSo)
{
    // The second try at the partition, or the mount after it.
    const std::tuple<const char*, int> faults[] = {{"PartitionCreateForVPXM", 1}, {"VolumeMount", 0}};
    // Both commands can grow a volume, and each must recover from each fault.
    for (const char* command : {"resize", "bootup"}) {
        for (const auto& [call, skip] : faults) {
            SCOPED_TRACE(std::string(command) + " with " + call + " failing");
            Machine own;
            own.Describe({{"conf", Object{{"edition", "virtual"}}},
                          {"disks", J(R"([{"name": "sda", "size": 10}, {"name": "sdb", "size": 100}])")}});
            own.Run("kova-autovolume", {"bootup"});
            own.EditState([](Json::Value& state) {
                state["services"]["shares"] = J(R"([{"name": "a", "volume": "/volume1"}])");
                state["disks"][1]["size"] = 150;
            });
            // For the partition, one skipped call leaves the first try alone and fails the one
            // after the unmount. For the mount, the first one fails. As the fault strikes once,
            // the mount that follows can bring the volume back.
            own.Fault(call, {{"fail", true}, {"skip", skip}, {"times", 1}});
            const Texts arguments =
                command == std::string("resize") ? Texts{"resize", "sdb"} : Texts{"bootup"};
            // The run reports failure even though the volume is back and the services run, as the
            // disk's new room is still unused. The resize below then takes it, from 100 to 150.
            EXPECT_EQ(own.Run("kova-autovolume", arguments).status, 1);
            EXPECT_EQ(own.Volume("volume_1")["status"], "normal");
            EXPECT_FALSE(own.State()["services"]["stopped"].asBool());

            own.ClearFaults();
            EXPECT_EQ(own.Run("kova-autovolume", {"resize", "sdb"}).status, 0);
            EXPECT_EQ(own.Volume("volume_1")["size"]["total"], "150");
        }
    }
}

TEST_F(AutoVolume, AGrowLeavesAloneTheVolumeThatTookThePathOfTheOneItFound)
{
    // Held after it found /volume1 on sdb: the bootup at the lock of its grow, the resize before its lock.
    const std::tuple<Texts, const char*, size_t, int> runs[] = {
        {{"bootup"}, "KOVASpaceLock", 2, 0},
        {{"resize", "sdb"}, "StorageUtil::ProgressBegin", 1, 1},
    };
    for (const auto& [arguments, call, reached, status] : runs) {
        SCOPED_TRACE(arguments.front());
        Machine own;
        // The other sector size of sdc keeps it out of the first bootup's volumes, so that it is
        // still empty for the hot-add below. Its size, 150, tells its volume from the one on sdb.
        own.Describe({{"conf", Object{{"edition", "virtual"}}},
                      {"disks", J(R"([{"name": "sda", "size": 10}, {"name": "sdb", "size": 100},
                                      {"name": "sdc", "size": 150, "sector_size": 4096}])")}});
        own.Run("kova-autovolume", {"bootup"});
        own.EditState([](Json::Value& state) {
            state["services"]["shares"] = J(R"([{"name": "a", "volume": "/volume1"}])");
        });
        own.Forget();
        // The number skipped is one less than the arrival wanted: for the bootup, the first call
        // of the lock passes and the second is held, while the resize is held at its first.
        own.Hold(call, reached - 1);
        Process held(OurProgram("kova-autovolume", arguments), own.Variables());
        own.Reached(call, reached);
        // The process already held stays where it is until the release. Clearing the faults lets
        // the deletion and the hot-add pass the same call.
        own.ClearFaults();

        // Meanwhile the volume goes, and another disk's volume takes its path and the database.
        EXPECT_THAT(
            own.Call(kVolume, "delete", {{"space_id", "volume_1"}, {"delete_space", true}, {"force", true}}),
            Succeeded());
        own.Wait();
        EXPECT_EQ(own.Run("kova-autovolume", {"hot-add", "sdc"}).status, 0);
        // The new volume has the id and the path of the old one, so neither can tell the held run
        // that its volume has gone.
        ASSERT_EQ(own.State()["services"]["database_volume"], "/volume1");
        // From here on the trace shows what the released run does, without the unmount that the
        // deletion may have needed.
        own.Forget();
        own.Release(call);
        // For the bootup a volume that has gone is no error, but the resize was asked for that one
        // disk and reports that it did nothing.
        EXPECT_EQ(held.Finish().status, status);

        EXPECT_EQ(own.Volume("volume_1")["status"], "normal");
        EXPECT_EQ(own.Volume("volume_1")["size"]["total"], "150");
        EXPECT_EQ(own.State()["services"]["database_volume"], "/volume1");
        EXPECT_FALSE(own.State()["services"]["stopped"].asBool());
        EXPECT_THAT(own.Trace("StorageUtil::StopAllServices"), IsEmpty());
        EXPECT_THAT(own.Trace("VolumeUnmount"), IsEmpty());
        EXPECT_EQ(own.Run("kova-autovolume", {"bootup"}).status, 0);
    }
}

TEST_F(AutoVolume, ABootupLooksAgainUnderItsLockAtTheDisksThatItSorted)
{
    // The arguments are captured by value because the function returned is kept in the table and
    // called long after the list given here has gone.
    const auto run = [](const Texts& arguments) {
        return [arguments](Machine& own) { EXPECT_EQ(own.Run("kova-autovolume", arguments).status, 0); };
    };
    // sdb carries the system's storage as it is sorted, and is freed before the lock.
    const auto freeSdb = [](Machine& own) {
        EXPECT_THAT(own.Call(kPool, "delete", {{"space_id", "pool_1"}}), Succeeded());
        own.Wait();
    };
    // Held after it sorted the disks, while another run makes a volume on sdb or a pool's deletion frees it.
    const std::tuple<const char*, const char*, bool, std::function<void(Machine&)>, Texts> runs[] = {
        {"virtual", "KOVASpaceBuildFileGet", false, run({"hot-add", "sdb"}), {"100", "200"}},
        {"virtual", "KOVADiskClaim", false, run({"hot-add", "sdb"}), {"100", "200"}},
        // The cloud edition's one volume has been made meanwhile.
        {"cloud", "KOVASpaceBuildFileGet", false, run({"bootup"}), {"100"}},
        // The freed disk gets its volume, in its place among the others.
        {"virtual", "KOVASpaceBuildFileGet", true, freeSdb, {"100", "200"}},
        {"virtual", "KOVADiskClaim", true, freeSdb, {"100", "200"}},
        {"cloud", "KOVASpaceBuildFileGet", true, freeSdb, {"100"}},
    };
    for (const auto& [edition, call, pooled, meanwhile, sizes] : runs) {
        SCOPED_TRACE(std::string(edition) + " held at " + call + (pooled ? " beside a pool's deletion" : ""));
        Machine own;
        own.Describe({{"conf", Object{{"edition", edition}}},
                      {"disks", J(R"([{"name": "sda", "size": 10}, {"name": "sdb", "size": 100},
                                      {"name": "sdc", "size": 200}])")}});
        // The pool makes sdb a disk in use when the bootup sorts the disks, so its volume can come
        // about just by a second look.
        if (pooled) {
            own.Do(kPool, "create", {{"disk_id", Ids("sdb")}, {"device_type", "basic"}});
        }
        own.Hold(call);
        Process boot(OurProgram("kova-autovolume", {"bootup"}), own.Variables());
        own.Reached(call);
        own.ClearFaults();
        meanwhile(own);
        own.Release(call);
        EXPECT_EQ(boot.Finish().status, 0);
        own.Wait();

        // The order counts too: sdb's 100 comes before sdc's 200 even where sdb was freed last.
        // The cloud rows end with sdb's volume alone.
        EXPECT_EQ(SizesOn(own), sizes);
        EXPECT_THAT(own.Trace("ClaimedDiskChanged"), IsEmpty());
    }
}

TEST_F(AutoVolume, AResizeHoldsItsDiskWhileItChangesIt)
{
    Edition("virtual", {10, 100});
    ASSERT_EQ(Run({"bootup"}), 0);
    GrowSdb(150);
    machine.Hold("PartitionCreateForVPXM");
    Process resize(OurProgram("kova-autovolume", {"resize", "sdb"}), machine.Variables());
    machine.Reached("PartitionCreateForVPXM");
    // The resize stays held at the partition, with its disk claimed. The tries below must not be
    // stopped by the same hold.
    machine.ClearFaults();

    // Another grow of the disk, alone or at a start, is refused before it waits for the lock (which it could
    // not have), and so are a test and an erase.
    machine.Fail("KOVASpaceLock");
    for (const Texts& arguments : {Texts{"resize", "sdb"}, Texts{"bootup"}}) {
        EXPECT_EQ(machine.Run("kova-autovolume", arguments).status, 1) << arguments.front();
    }
    // The lock works again for the requests that follow, so their refusals come from the disk
    // being held and not from a failing lock.
    machine.ClearFaults();
    EXPECT_THAT(machine.Log(), HasSubstr("[/dev/sdb] is held by another job, skip resizing it."));
    EXPECT_THAT(
        machine.Call(kDisk, "do_performance_test",
                     {{"device", "/dev/sdb"}, {"type", "extend"}, {"isSsdAlone", false}, {"utilization", 1}}),
        Refused(403));
    EXPECT_THAT(machine.Call(kSmart, "secure_erase", {{"device", "/dev/sdb"}}), Refused(117));
    machine.Release("PartitionCreateForVPXM");
    EXPECT_EQ(resize.Finish().status, 0);
    machine.Wait();

    EXPECT_EQ(machine.Volume("volume_1")["size"]["total"], "150");
    EXPECT_THAT(machine.Actions("ExpandUnalloc"), ElementsAre(Began(), Ended(true)));
    EXPECT_THAT(machine.Trace("ClaimedDiskChanged"), IsEmpty());
    // Once it has ended, the disk is free again.
    EXPECT_EQ(Run({"resize", "sdb"}), 0);
}

TEST_F(AutoVolume, AKilledCreationKeepsItsTakeBackWhileItsVolumeCannotBeLookedUp)
{
    // The first fault spoils one lookup and leaves later ones in the same run to work; the second
    // lasts until the faults are cleared, so that run can never tell whether the space has a file
    // system.
    const std::tuple<const char*, Object> faults[] = {
        {"once", {{"fail", true}, {"times", 1}}},
        {"for a whole run", {{"fail", true}}},
    };
    for (const auto& [when, fault] : faults) {
        SCOPED_TRACE(when);
        Machine own;
        KilledBoot(own, "Volume::CreateForVPXM");
        own.Fault("KOVAVolumeFSTypeGet", fault);
        // Being unable to tell is no failure of the run. It must leave the record of the
        // unfinished creation in place, or the next run would have nothing to go by.
        EXPECT_EQ(own.Run("kova-autovolume", {"bootup"}).status, 0);
        own.ClearFaults();
        // Whichever run can tell takes the space back and makes the volume anew.
        EXPECT_EQ(own.Run("kova-autovolume", {"bootup"}).status, 0);
        EXPECT_EQ(own.Volume("volume_1")["status"], "normal");
        EXPECT_EQ(own.Volume("volume_1")["size"]["total"], "100");
    }
}

TEST_F(AutoVolume, ARunRefusesADiskThatATestOrAnEraseHolds)
{
    // Each row names a request, the call at which its background work is held, and its parameters.
    // Both requests claim sdb for as long as that work runs.
    const std::tuple<const char*, const char*, const char*, Object> holders[] = {
        {kDisk,
         "do_performance_test",
         "KOVADiskPerformanceTest",
         {{"device", "/dev/sdb"}, {"type", "extend"}, {"isSsdAlone", false}, {"utilization", 1}}},
        {kSmart, "secure_erase", "QLIBCExecl", {{"device", "/dev/sdb"}}},
    };
    for (const auto& [api, method, worker, params] : holders) {
        for (const Texts& arguments : {Texts{"hot-add", "sdb"}, Texts{"bootup"}}) {
            SCOPED_TRACE(std::string(method) + " beside " + arguments.front());
            Machine own;
            own.Describe({{"conf", Object{{"edition", "virtual"}}},
                          {"disks", J(R"([{"name": "sda", "size": 10}, {"name": "sdb", "size": 100}])")}});
            // Only forked processes are held, so the request itself can answer while its worker
            // stands at the call with the disk.
            own.Hold(worker, 0, Machine::kForkedOnly);
            ASSERT_THAT(own.Call(api, method, params), Succeeded());
            own.Reached(worker);
            own.ClearFaults();
            EXPECT_EQ(own.Run("kova-autovolume", arguments).status, 1);
            EXPECT_THAT(own.Log(), HasSubstr("[/dev/sdb] is held by another job"));
            own.Release(worker);
            own.Wait();
            // Still empty after the holder has ended: the runs gave up before a creation began and
            // left nothing waiting to make one later.
            EXPECT_THAT(own.Actions("Create"), IsEmpty());
        }
    }
}

} // namespace
