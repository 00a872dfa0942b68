/*
 * Drives the creation, change, cancellation and removal of block LUNs through the machine's API
 * and compares the resulting state, action log, trace and call order with what is expected. A
 * request runs up to a fork, and a forked job does the rest, so most tests stop one of the two at
 * a named call, act meanwhile and let it go on. The usual order is to set a hold or fault, send
 * the request, await the call, then release or kill the job and clear the faults before looking.
 * Many tests keep a copy of the whole state from before and demand it back, which also catches
 * leftovers that no single check names. The parameterised test at the end gets its kill points
 * from the trace of a run without faults, so it follows the calls that the job really makes.
 */
#include "iscsi/IscsiTest.h"

#include <future>
#include <map>
#include <set>

namespace {

// The requests are kept as members and merged with With, where a later key adds to the request or
// replaces an earlier one. They all create a LUN named db, so one space id, one lid and one cancel
// request fit each way of creating it.
class BlockLuns : public IscsiTest {
protected:
    /// Runs a job that has nothing to do with what the test looks at.
    void Prepare(const char* method, const Object& params)
    {
        machine.Do(kLun, method, params);
        // Without this, the entries of the preparing job would mix with those of the job under
        // test, and checks on exact lists such as ElementsAre(Began(), Ended(true)) would count
        // both.
        machine.Forget();
    }
    // Names the LUN's space and one disk, which is what adding a disk and repairing need; a
    // migration merges the new device_type into it.
    Object With(const char* disk) const { return db.With({{"disk_id", Ids(disk)}}); }

    // Two mirrored disks give the size of one, so this LUN starts at kHddSize. The later sizes
    // count from there.
    const Object onDisks = Named("db").With({{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}});
    // The size is in the unit in which the pool reports its used space, so 400 here shows up as
    // 400 there.
    const Object onPool = Named("db").With({{"pool_path", "pool_1"}, {"allocate_size", "400"}});
    // This space belongs to pool_2, while onPool takes pool_1, so the two ways do not compete for
    // room.
    const Object onUnused = Named("db").With({{"space_path", "/dev/md3"}});
    const Object withTarget{{"create_target", true}};
    // The space id is the LUN's name behind the prefix iscsilun_. Changes and cancels address the
    // LUN by it, whereas update and remove take the lid.
    const Object db{{"space_id", "iscsilun_db"}};
};

TEST_F(BlockLuns, OnDisksItShowsWhileItIsBuiltAndEndsOnItsOwnEnabledTarget)
{
    // The hold has to be set before the request is sent, since the forked job could otherwise run
    // past the call before anyone waits for it.
    machine.Hold("Space::Create");
    EXPECT_THAT(
        machine.Call(kLun, "create_block_lun", onDisks.With(withTarget).With({{"is_disk_check", true}})),
        Succeeded());
    // Returns once the job stands at the call. The request has made the LUN's configuration, the
    // target and the task by then, but there is no space yet and the target is still disabled.
    machine.Reached("Space::Create");
    EXPECT_EQ(Lun("db")["status"], "creating");
    EXPECT_EQ(Targets()[0]["enabled"], false);
    // The pair of tid and lid ties the new target to the LUN. A cancel relies on it to find the
    // target when the job can no longer tell.
    EXPECT_EQ(machine.State()["iscsi"]["tasks"][0]["properties"],
              J(R"({"tid": 1, "lid": 1, "progressing": 0, "task": "creating"})"));

    machine.Release("Space::Create");
    machine.Wait();
    EXPECT_EQ(Lun("db")["status"], "normal");
    EXPECT_EQ(Lun("db")["size"], Bytes(kHddSize));
    // Putting two values into one array on each side compares them in one check and shows both
    // when it fails.
    EXPECT_EQ(Ids(Targets()[0]["enabled"], Targets()[0]["mapped_luns"]), Ids(true, Ids(1)));
    EXPECT_EQ(machine.Args("KOVASpaceLock"), Ids(524288, -1));
    EXPECT_THAT(machine.Actions("Create"), ElementsAre(Began(), Ended(true)));
    // The calls up to QLIBCProcFork belong to the request and the rest to the job. The target is
    // enabled after the LUN has joined it, and the disk check runs after KOVAiSCSILunUpdate, thus
    // on a LUN already in service. Log and progress calls appear twice because both are made
    // twice.
    ExpectOrder({"StorageUtil::HAValidRemote",
                 "KOVAiSCSILunIsNameExist",
                 "iSCSI::CreateBlockLunConf",
                 "iSCSI::CreateTarget",
                 "iSCSIUtil::CreateTargetTask",
                 "QLIBCProcFork",
                 "StorageUtil::ProgressBegin",
                 "KOVASpaceLock",
                 "StorageUtil::IsDiskUnused",
                 "ActionLog::Create",
                 "Space::Create",
                 "iSCSI::UpdateBlockLunConf",
                 "iSCSI::AddLunToTarget",
                 "KOVAiSCSITargetEnable",
                 "KOVAiSCSILunUpdate",
                 "Space::DoBadSectorRemap",
                 "StorageUtil::ProgressEnd",
                 "KOVARAIDStripeCacheTune",
                 "ActionLog::Create",
                 "KOVASpaceUnLock",
                 "StorageUtil::ProgressEnd",
                 "Task::finish",
                 "_exit"});
}

TEST_F(BlockLuns, OnAPoolItIsAllocatedBeforeTheLockAndGrowsFromThePool)
{
    machine.Do(kLun, "create_block_lun_on_pool", onPool);
    EXPECT_EQ(Lun("db")["size"], "400");
    // The space is allocated before the lock is taken, and the start entry is written before both,
    // so a job that then fails to get the lock already has an allocation to give back.
    ExpectOrder({"StorageUtil::ProgressBegin", "ActionLog::CreateOnPool", "Space::Allocate", "KOVASpaceLock",
                 "KOVAiSCSILunUpdate", "ActionLog::CreateOnPool", "KOVASpaceUnLock",
                 "StorageUtil::ProgressEnd"});

    const Object update{{"lid", 1}, {"mapped_targets", Ids()}};
    // A size of 1001 is refused in the request, so the LUN still has its 400 when the next update
    // comes.
    EXPECT_THAT(machine.Call(kLun, "update", update.With({{"size", "1001"}})), Refused(101));
    machine.Do(kLun, "update", update.With({{"size", "900"}}));
    // The size sent is the new total and not an addition: the pool counts 900 as used, not 400 +
    // 900 = 1300.
    EXPECT_EQ(machine.Pool("pool_1")["size"]["used"], "900");
    machine.Do(kLun, "remove", {{"lid", Ids(1)}});
    EXPECT_EQ(machine.Pool("pool_1")["size"]["used"], "0");
}

TEST_F(BlockLuns, OnAnUnusedSpaceItGetsNoTargetAndGrowsIntoWhatIsUnallocated)
{
    // The request asks for a target, but this way of creating makes none, which the empty target
    // list below confirms.
    machine.Do(kLun, "deploy_unused", onUnused.With(withTarget));
    EXPECT_EQ(Lun("db")["size"], "2000");
    EXPECT_EQ(Targets(), Ids());
    EXPECT_EQ(machine.Args("ActionLog::CreateOnPool")[3], "pool_2");
    // The LUN's configuration is updated before the fork here, while a creation on disks does it
    // in the job once the space is built.
    ExpectOrder({"iSCSI::UpdateBlockLunConf", "QLIBCProcFork", "ActionLog::CreateOnPool", "KOVASpaceLock",
                 "KOVASpaceUnusedRAIDDeploy", "KOVAiSCSILunUpdate", "ActionLog::CreateOnPool",
                 "KOVASpaceMetaFree", "StorageUtil::ProgressEnd", "KOVASpaceUnLock"});

    // Deployment and expansion both take the lock, end the progress and unlock, so the order below
    // has to be looked for in the expansion's calls alone.
    machine.Forget();
    // The estimate is asked for first and must match the size that the expansion then reaches.
    EXPECT_EQ(machine.Do(kLun, "estimate_size", db),
              Object({{"size", Bytes(kSsdSize)}, {"stop_service_type", "none"}}));
    machine.Do(kLun, "expand_unallocated", db);
    EXPECT_EQ(Lun("db")["size"], Bytes(kSsdSize));
    ExpectOrder({"KOVASpaceLock", "ActionLog::ExpandUnalloc", "Space::ExpandUnalloc",
                 "StorageUtil::ProgressEnd", "ActionLog::ExpandUnalloc", "KOVASpaceUnLock", "exit"});
}

TEST_F(BlockLuns, WhicheverStepOfACreationFailsNothingIsLeftAndTheNameIsFreeAgain)
{
    // These six calls are made by each of the ways below, so they are appended to the calls
    // peculiar to each. The first way thus runs 7 + 6 = 13 times, with one failing call at a time.
    const Texts always = {"iSCSI::CreateBlockLunConf", "QLIBCProcFork",         "KOVASpaceLock",
                          "iSCSI::UpdateBlockLunConf", "iSCSI::AddLunToTarget", "KOVAiSCSILunUpdate"};
    const std::tuple<const char*, Object, Texts> ways[] = {
        {"create_block_lun",
         onDisks.With(withTarget).With({{"is_disk_check", true}}),
         {"KOVAiSCSILunIsNameExist", "iSCSI::CreateTarget", "StorageUtil::IsDiskUnused", "Space::Create",
          "KOVASpaceInfoFilter", "KOVAiSCSITargetEnable", "Space::DoBadSectorRemap"}},
        {"create_block_lun", onDisks.With({{"is_pool_child", true}}), {"KOVASpaceInfoFilter"}},
        {"create_block_lun_on_pool", onPool.With(withTarget), {"Space::Allocate", "KOVASpaceInfoFilter"}},
        {"deploy_unused", onUnused, {"KOVASpaceInfoGet", "KOVASpaceMetaEnum", "KOVASpaceUnusedRAIDDeploy"}},
    };
    const auto before = machine.State();
    // The row is copied rather than referenced because the common calls are appended to its list.
    for (auto [method, params, calls] : ways) {
        calls.insert(calls.end(), always.begin(), always.end());
        for (const auto& call : calls) {
            // Clears the previous round's fault, so that a leftover can be blamed on the one call
            // that fails now.
            machine.ClearFaults();
            machine.Fail(call);
            // A call that fails before the fork refuses the request. One that fails in the job
            // comes after the request was answered, so success is right there too, and the state
            // has to tell.
            EXPECT_THAT(machine.Call(kLun, method, params), AnyOf(Succeeded(), Refused(101)));
            machine.Wait();
            // Stops at the first difference, since whatever is left over would make the following
            // rounds fail for the wrong reason.
            ASSERT_EQ(machine.State(), before) << method << ' ' << call;
        }
    }
    // The log is not forgotten between the rounds, so these two checks cover all of them: no
    // failed creation was logged as a success.
    EXPECT_THAT(machine.Actions("Create"), Not(Contains(Ended(true))));
    EXPECT_THAT(machine.Actions("CreateOnPool"), Not(Contains(Ended(true))));

    // An exception takes another road out than a failure code. The first call throws in the job,
    // after the space was built, and the second in the request, before the fork.
    for (const char* call : {"KOVAiSCSILunUpdate", "iSCSI::CreateTarget"}) {
        machine.ClearFaults();
        machine.Fault(call, {{"throw", "ouch"}});
        machine.Call(kLun, "create_block_lun", onDisks.With(withTarget));
        machine.Wait();
        EXPECT_EQ(machine.State(), before) << call;
    }
    machine.ClearFaults();
    // The same name, lid and disks are taken once more without a fault, which shows that no failed
    // round still holds them.
    machine.Do(kLun, "create_block_lun", onDisks);
    EXPECT_EQ(Lun("db")["status"], "normal");
}

TEST_F(BlockLuns, ATakenNameOrSpaceIsRefusedAndItsOwnerLeftAlone)
{
    // The name is taken by a file LUN, so the refusals below also show that file and block LUNs
    // share their names.
    Prepare("create", FileLun("db"));
    const auto before = machine.State();
    const Answer duplicate = machine.Call(kLun, "create_block_lun", onDisks);
    EXPECT_THAT(duplicate, Refused(101));
    EXPECT_THAT(duplicate.Extra()["errinfo"]["desc"].asString(), EndsWith(": Duplicated LUN name(db) found"));
    EXPECT_THAT(machine.Call(kLun, "deploy_unused", onUnused), Refused(101, Object()));
    for (const char* taken : {"/dev/md4", "/dev/vg1", "/dev/md77"}) {
        // The name is a new one in these requests, so the space is what they are refused for.
        EXPECT_THAT(machine.Call(kLun, "deploy_unused", Named("new").With({{"space_path", taken}})),
                    Refused(101));
    }
    // The name in the second Named replaces db, and one with a path in it is refused before
    // anything is made.
    EXPECT_EQ(
        machine.Call(kLun, "create_block_lun_on_pool", onPool.With(Named("../x"))).Extra()["errinfo"]["key"],
        "error_subject");

    // As when another request takes the name between the test and the configuration.
    machine.Fault("KOVAiSCSILunIsNameExist", {{"return", 0}});
    // With the name test forced to return 0, the clash comes up in a later step, so the answer
    // lacks the description that the duplicate above had.
    EXPECT_THAT(machine.Call(kLun, "create_block_lun_on_pool", onPool), Refused(101, Object()));
    // One comparison after all the refusals is enough, since a change made by any of them would
    // still show.
    EXPECT_EQ(machine.State(), before);
}

TEST_F(BlockLuns, ItIsMigratedGrownAndRepaired)
{
    Prepare("create_block_lun", onDisks);
    machine.Do(kLun, "migrate", With("sdc").With({{"device_type", "raid_5"}}));
    // The RAID 5 now spans sda, sdb and sdc and gives up one disk to parity: (3 - 1) * kHddSize.
    // Adding sdd makes it (4 - 1) * kHddSize.
    EXPECT_EQ(Lun("db")["size"], Bytes(2 * kHddSize));
    ExpectOrder({"KOVASpaceLock", "ActionLog::Migrate", "Space::Migrate", "iSCSI::ExpandLunBlockUnallocated",
                 "ActionLog::Migrate", "KOVASpaceUnLock", "StorageUtil::ProgressEnd",
                 "KOVARAIDStripeCacheTune"});
    machine.Do(kLun, "expand_by_add_disk", With("sdd"));
    EXPECT_EQ(Lun("db")["size"], Bytes(3 * kHddSize));

    // A RAID 5 survives the loss of one disk, so the LUN is degraded rather than crashed and can
    // be repaired with sde.
    LoseDisk("sda");
    EXPECT_EQ(Lun("db")["status"], "degraded");
    machine.Do(kLun, "repair", With("sde"));
    EXPECT_EQ(Lun("db")["status"], "normal");
    EXPECT_THAT(machine.Actions("Repair"), ElementsAre(Began(), Ended(true)));

    AttachCache("db");
    // A disk was added above already, and its two log entries would otherwise count along with
    // those of the next addition.
    machine.Forget();
    machine.Do(kLun, "expand_by_add_disk", With("sdf"));
    // With a cache attached the job succeeds and the space is expanded, yet the LUN keeps its
    // size: 3 * kHddSize, not 4.
    EXPECT_EQ(Lun("db")["size"], Bytes(3 * kHddSize));
    EXPECT_THAT(machine.Actions("ExpandByAddDisk"), ElementsAre(Began(), Ended(true)));
    ExpectOrder({"Space::Expand", "KOVAFlashCacheConfigFree", "KOVASpaceUnLock", "KOVARAIDStripeCacheTune"});
}

TEST_F(BlockLuns, ThePoolApiRemovesItWithItsSpace)
{
    const auto before = machine.State();
    for (const auto& [method, params] :
         {std::pair{"create_block_lun", onDisks}, {"create_block_lun_on_pool", onPool}}) {
        Prepare(method, params);
        // The removal names the LUN by lid 1, so there has to be exactly this one LUN. The second
        // round gets lid 1 again because the first left nothing behind.
        ASSERT_THAT(Luns(), ElementsAre("db"));
        machine.Do(kPool, "remove_lun", {{"lid", Ids(1)}});
        EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Began(), Ended(true)));
        EXPECT_EQ(machine.State(), before) << method;
    }
}

TEST_F(BlockLuns, APoolDeletionLeavesALunMadeOnThePoolAfterItsRequest)
{
    const std::tuple<const char*, const char*, Object> rows[] = {
        {"pool_1", "create_block_lun_on_pool", onPool},
        {"pool_2", "deploy_unused", onUnused.With(Named("raw"))},
    };
    for (const auto& [pool, method, params] : rows) {
        SCOPED_TRACE(method);
        // The wait for the creation counts entries of CreateOnPool, so those of the previous row
        // must be gone or it would end at once.
        machine.Forget();
        // The worker is forked, and the pool is not yet shown as being deleted.
        machine.Hold("StorageUtil::ProgressBegin", 0, Machine::kForkedOnly);
        EXPECT_THAT(machine.Call(kPool, "delete", {{"space_id", pool}}), Succeeded());
        machine.Reached("StorageUtil::ProgressBegin");
        // The creation's own job begins its progress with the same call and would be held too. The
        // deletion's worker, which already stands there, stays until it is released.
        machine.ClearFaults();
        EXPECT_THAT(machine.Call(kLun, method, params), Succeeded());
        // Two entries mean that the creation was begun and ended. Its end has to be awaited by
        // itself, because the deletion is still held at this point.
        Await("the LUN's creation", [&] { return machine.Actions("CreateOnPool").size() == 2; });
        machine.Release("StorageUtil::ProgressBegin");
        machine.Wait();
        // The deletion was accepted while the pool held no such LUN, so it has to look again in
        // its worker and fail there, leaving the LUN and its pool whole.
        EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Began(), Ended(false)));
        const Json::Value lun = Lun(params["iscsi_lun"]["name"].asCString());
        EXPECT_EQ(Ids(lun["status"], lun["pool_path"]), Ids("normal", pool));
        EXPECT_THAT(machine.Log(), HasSubstr("] came to pool '"));
    }
}

TEST_F(BlockLuns, AFailedJobOnItsSpaceStillClosesAndLeavesTheLunItsSize)
{
    Prepare("create_block_lun", onDisks);
    // Each row holds the method, its action in the log, the call that fails and a text that the
    // log must then contain.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"expand_unallocated", "ExpandUnalloc", "KOVASpaceLock", "failed to lock volume delete"},
        {"expand_unallocated", "ExpandUnalloc", "iSCSI::ExpandLunBlockUnallocated",
         "unallocated file system: db"},
        {"expand_by_add_disk", "ExpandByAddDisk", "Space::Expand", "failed to expand space: db"},
        {"migrate", "Migrate", "KOVAFlashCacheConfigGet", "Fail to get SSD cache config of space [db]"},
    };
    for (const auto& [method, action, call, logged] : cases) {
        SCOPED_TRACE(call);
        machine.ClearFaults();
        machine.Forget();
        machine.Fail(call);
        // One request body is sent for all the rows, with a disk and a device type also where the
        // method is about neither.
        machine.Do(kLun, method, With("sdc").With({{"device_type", "raid_5"}}));
        // Contains is used because the entries differ: when the lock fails, an expansion writes
        // its end entry without a start, whereas a later failure leaves both.
        EXPECT_THAT(machine.Actions(action), Contains(Ended(false)));
        EXPECT_THAT(machine.Log(), HasSubstr(logged));
        // Keeps just the unlock and progress calls of the trace. Two of them in total means that
        // the closing steps ran, and that they did not run twice.
        EXPECT_THAT(machine.Order({"KOVASpaceUnLock", "StorageUtil::ProgressEnd"}), SizeIs(2));
        // Each failure has to leave the LUN at the size of its two mirrored disks, which the next
        // row starts from as well.
        EXPECT_EQ(Lun("db")["size"], Bytes(kHddSize));
    }
}

TEST_F(BlockLuns, ThePoolCheckAndThePeerComeBeforeTheJob)
{
    // The types belong to kinds of change: the addition of a disk meets the soft reason of type
    // 37, and the repair the hard one of type 38.
    machine.Describe(
        {{"feasibility", J(R"([{"type": 37, "level": "soft", "reason": "a", "argument": "/dev/md5"},
                                            {"type": 38, "level": "hard", "reason": "b", "argument": "/dev/sdc"}])")}});
    Prepare("create_block_lun", onDisks);
    // The peer refuses as well, so which of the two refusals comes back shows which check is made
    // first.
    machine.EditState([](Json::Value& state) { state["peer"] = Object{{"refusal", "disks_differ"}}; });
    const Object request = With("sdc").With({{"pool_path", Lun("db")["pool_path"]}});
    // Without force a soft reason is enough to refuse, and the answer is the pool check's 117 and
    // not yet the peer's 101.
    EXPECT_THAT(machine.Call(kLun, "expand_by_add_disk", request),
                Refused(117, J(R"({"feasibility": {"soft": ["a"]}})")));
    // Force passes over the soft reason, and the request then gets as far as the peer, whose key
    // comes back.
    const Answer forced = machine.Call(kLun, "expand_by_add_disk", request.With({{"force", true}}));
    EXPECT_THAT(forced, Refused(101));
    EXPECT_EQ(forced.Extra()["errinfo"]["key"], "disks_differ");

    // The array still has all its disks, so there is nothing to repair, and the request is refused
    // before the pool check could answer with 117.
    EXPECT_THAT(machine.Call(kLun, "repair", request), Refused(101, {}));
    LoseDisk("sda");
    EXPECT_THAT(machine.Call(kLun, "repair", request),
                Refused(117, J(R"({"feasibility": {"hard": ["b"]}})")));
    // The preparation's trace was forgotten, so this covers all the requests above: each refusal
    // came before a job was forked.
    EXPECT_THAT(machine.Trace("QLIBCProcFork"), IsEmpty());
}

// A reason against the change may come while the job waits for the lock: the job asks the pool's check again
// once it holds it, with the request's force, and changes nothing when it refuses.
TEST_F(BlockLuns, AReasonThatCameWhileTheJobWaitedRefusesItUnderTheLock)
{
    Prepare("create_block_lun", onDisks);
    const Object migration = With("sdc").With({{"device_type", "raid_5"}});
    // Each refused row leaves the LUN as the next one needs it; the forced one makes it a RAID 5 of three
    // disks.
    const std::tuple<const char*, Object, const char*, int, const char*, bool> rows[] = {
        {"migrate", migration, "Migrate", 39, "hard", false},
        {"migrate", migration.With({{"force", true}}), "Migrate", 39, "soft", true},
        {"expand_by_add_disk", With("sdd"), "ExpandByAddDisk", 37, "soft", false},
        {"expand_unallocated", db.With({{"force", true}}), "ExpandUnalloc", 40, "hard", false},
        {"repair", With("sdd"), "Repair", 38, "hard", false},
    };
    for (const auto& [method, params, action, type, level, done] : rows) {
        SCOPED_TRACE(method);
        // The row needs a degraded LUN, and the array has been a RAID 5 since the forced
        // migration, so it survives the loss of sdb.
        if (std::string(method) == "repair") {
            LoseDisk("sdb");
        }
        const auto size = Lun("db")["size"];
        machine.Forget();
        // The job alone is held, at the lock. The request has then passed its own check with no
        // reason against it, and the reason below reaches the job but not the request.
        machine.Hold("KOVASpaceLock", 0, Machine::kForkedOnly);
        EXPECT_THAT(machine.Call(kLun, method, params), Succeeded());
        machine.Reached("KOVASpaceLock");
        // Lifts the hold for later calls, while the job that already stands at the lock waits
        // there until the release.
        machine.ClearFaults();
        machine.EditState([&, type = type, level = level](Json::Value& state) {
            state["feasibility"] =
                Ids(Object{{"type", type}, {"level", level}, {"reason", "backup_running"}});
        });
        machine.Release("KOVASpaceLock");
        machine.Wait();
        // Left in place, the reason would already refuse the next row's request, and its job would
        // never get to the lock.
        machine.EditState([](Json::Value& state) { state["feasibility"] = Ids(); });
        // A job refused under the lock has not written its start entry yet and logs its end alone,
        // while the forced migration logs both.
        EXPECT_THAT(machine.Actions(action), SizeIs(done ? 2 : 1));
        EXPECT_THAT(machine.Actions(action).back(), Ended(done));
        // The forced migration leads to three disks in RAID 5, hence 2 * kHddSize. A refused row
        // keeps the size read at its start. Force does not help the expansion, whose reason is
        // hard.
        EXPECT_EQ(Lun("db")["size"], done ? Bytes(2 * kHddSize) : size);
    }
    // The last row's repair was refused, so the array still lacks sdb.
    EXPECT_EQ(Lun("db")["status"], "degraded");
}

TEST_F(BlockLuns, ScrubbingIsStartedPausedAndCancelledHereAndOnThePeer)
{
    machine.Describe({{"peer", Object()}});
    Prepare("deploy_unused", onUnused);
    // Makes timed work last, so that the scrubbing is still running when it is shown, paused and
    // cancelled. At a scale of 0 it would be over at once.
    machine.SetTimeScale(1000);
    // There is no scrubbing to pause yet. The requests after it fail for their space id: an array
    // instead of a text, and a space that is not a LUN's.
    EXPECT_THAT(machine.Call(kLun, "pause_data_scrubbing", db), Refused(101, Object()));
    EXPECT_THAT(machine.Call(kLun, "pause_data_scrubbing", {{"space_id", Ids()}}), Refused(101, {}));
    EXPECT_THAT(machine.Call(kLun, "data_scrubbing", {{"space_id", "volume_1"}}), Refused(101));
    machine.Do(kLun, "data_scrubbing", db);
    EXPECT_EQ(Lun("db")["progress"]["step"], "data_scrubbing");
    // The LUN has work in progress, but a scrubbing is not a creation, so this cancel must not
    // touch it.
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Refused(101));

    machine.Do(kLun, "pause_data_scrubbing", db);
    EXPECT_EQ(machine.Pool("pool_2")["scrubbing"]["status"], "paused");
    machine.Do(kLun, "cancel_data_scrubbing", db);
    const auto requests = machine.Trace("KOVAHADataScrubbingReqDL");
    // An assertion and not an expectation, since both requests to the peer are indexed right after
    // it.
    ASSERT_THAT(requests, SizeIs(2));
    EXPECT_EQ(Ids(requests[0]["args"], requests[1]["args"]), Ids(Ids(2, "db", 2), Ids(2, "db", 1)));
}

TEST_F(BlockLuns, ACreationThatCannotTieItsNewTargetToTheLunTakesItBackAndSaysSo)
{
    machine.Do(kTargets, "create", Target("vm"));
    // The LUN is to join a target that the user already has, with id 1, as well as a new one.
    // Undoing the creation may take the new one and has to leave vm.
    const Object joining = withTarget.With({{"mapped_targets", Ids(1)}});
    const Object fail{{"fail", true}};
    const Object raise{{"throw", "ouch"}};
    // Each call between the target's making and the task that tells a cancel of it.
    const std::tuple<const char*, Object, const char*, Object> cases[] = {
        {"create_block_lun", onDisks.With(joining), "iSCSIUtil::CreateTargetTask", fail},
        {"create_block_lun", onDisks.With(joining), "iSCSIUtil::CreateTargetTask", raise},
        {"create_block_lun", onDisks.With(joining), "Task::setProperty", fail},
        {"create_block_lun", onDisks.With(joining), "Task::setProperty", raise.With({{"skip", 1}})},
        {"create_block_lun", onDisks.With(joining), "Task::setProperty", fail.With({{"skip", 2}})},
        {"create_block_lun", onDisks.With(joining), "Task::setProperty", fail.With({{"skip", 3}})},
        {"create_block_lun", onDisks.With(withTarget).With({{"is_pool_child", true}}),
         "Pool::FindUnsedPoolPath", raise},
        {"create_block_lun_on_pool", onPool.With(joining), "iSCSIUtil::CreateTargetTask", fail},
    };
    const auto before = machine.State();
    for (const auto& [method, params, call, fault] : cases) {
        SCOPED_TRACE(std::string(method) + " with " + call + " " + Text(fault));
        // Each row starts from the state with just vm, so that what one row left behind cannot
        // hide in the next.
        machine.EditState([&](Json::Value& state) { state = before; });
        machine.Forget();
        // The skip says how many calls pass before the fault strikes. The task's properties are
        // set in the order tid, lid, progressing, task, so a skip of 1 hits lid and a skip of 3
        // hits task.
        machine.Fault(call, fault);
        EXPECT_THAT(machine.Call(kLun, method, params), Refused(101, Object()));
        machine.ClearFaults();
        machine.Wait();
        // The request has to give up before the fork: a job started now could leave a target that
        // no task ties to the LUN.
        EXPECT_THAT(machine.Trace("QLIBCProcFork"), IsEmpty());
        // The whole state matches, so the new target is gone again, and vm neither vanished nor
        // got the LUN mapped.
        EXPECT_EQ(machine.State(), before);
    }

    // Once it can be tied, a cancel after the job was killed takes it back, and leaves the one it joined.
    machine.EditState([&](Json::Value& state) { state = before; });
    machine.Hold("KOVAiSCSILunUpdate");
    EXPECT_THAT(machine.Call(kLun, "create_block_lun", onDisks.With(joining)), Succeeded());
    // Reached returns the process that stands at the call, which is the one to kill. The LUN has
    // joined both targets by then but is not in service yet.
    machine.Kill(machine.Reached("KOVAiSCSILunUpdate"));
    machine.ClearFaults();
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Succeeded());
    EXPECT_THAT(Luns(), IsEmpty());
    EXPECT_THAT(Column(Targets(), "name"), ElementsAre("vm"));
}

TEST_F(BlockLuns, ACancelWhoseTargetStaysSaysSo)
{
    constexpr int kUnknown = 18990500;
    constexpr int kNoSuchTarget = 18990511;
    const auto before = machine.State();
    for (const int code : {kUnknown, kNoSuchTarget}) {
        SCOPED_TRACE(code);
        machine.EditState([&](Json::Value& state) { state = before; });
        machine.Forget();
        machine.Hold("Space::Create");
        EXPECT_THAT(machine.Call(kLun, "create_block_lun", onDisks.With(withTarget)), Succeeded());
        // Killed before the space exists, the job leaves the LUN's configuration, its new target
        // and the task that ties them, and these are what the cancel has to take back.
        machine.Kill(machine.Reached("Space::Create"));
        machine.ClearFaults();
        // The removal of the target is made to answer with this code, first with one that says
        // nothing about the target, then with one that says it does not exist.
        machine.Fault("KOVAiSCSITargetRemove", {{"return", code}});
        const Answer cancel = machine.Call(kLun, "cancel_iscsilun_create", db);
        if (code == kUnknown) {
            // The target that was made for the LUN stays, and the cancel does not pass for done. The LUN
            // stays with it, through which the next cancel takes both.
            EXPECT_THAT(cancel, Refused(101, Object()));
            EXPECT_THAT(machine.Log(), HasSubstr("Failed to remove target for lun [db]"));
            EXPECT_THAT(machine.Actions("CancelCreate"), ElementsAre(Began(), Ended(false)));
            EXPECT_EQ(Lun("db")["status"], "unavailable");
            machine.ClearFaults();
            // The refused cancel kept the LUN and the task, so the same request can simply be
            // repeated, and now takes both the LUN and its target.
            EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Succeeded());
            EXPECT_THAT(Luns(), IsEmpty());
            EXPECT_THAT(Targets(), IsEmpty());
        } else {
            EXPECT_THAT(Luns(), IsEmpty());
            // One that has gone meanwhile is as good as removed.
            EXPECT_THAT(cancel, Succeeded());
            EXPECT_THAT(machine.Actions("CancelCreate"), ElementsAre(Began(), Ended(true)));
        }
    }
}

TEST_F(BlockLuns, ACancelledCreationTakesBackItsOwnThingsOnly)
{
    const auto before = machine.State();
    // The space is built at this point and the target exists, but the LUN has not joined it.
    machine.Hold("iSCSI::AddLunToTarget");
    machine.Call(kLun, "create_block_lun", onDisks.With(withTarget));
    machine.Reached("iSCSI::AddLunToTarget");
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Succeeded());
    EXPECT_EQ(machine.State()["spaces"], before["spaces"]);
    // The LUN, its target and the task are all gone while the job still stands at its call and
    // knows nothing of it.
    EXPECT_EQ(machine.State()["iscsi"], Json::Value());

    // The job has yet to notice, and will then remove a name and a target id.
    EXPECT_THAT(machine.Call(kLun, "create", FileLun("db")), Refused(18990513));
    // With no target left, the new one can get the id that the held job still remembers. The job
    // must not remove by that id what is no longer its own, hence the single target expected at
    // the end.
    EXPECT_THAT(machine.Call(kLun, "create", FileLun("other").With(withTarget)), Succeeded());
    machine.Release("iSCSI::AddLunToTarget");
    machine.Wait();
    // The resumed job finds its LUN taken away and has to log a failure, although its own call was
    // not made to fail.
    EXPECT_THAT(machine.Actions("Create"), ElementsAre(Began(), Ended(false)));
    EXPECT_THAT(Luns(), ElementsAre("other"));
    EXPECT_THAT(Targets(), SizeIs(1));
}

TEST_F(BlockLuns, ACancelDuringTheDiskCheckTakesBackTheLunAlreadyInServiceAndItsNewTargetOnly)
{
    machine.Do(kTargets, "create", Target("vm"));
    const auto before = machine.State();
    // The disk check comes after the LUN was put into service, so this is late in the creation,
    // but its job is alive and the cancel still applies. Had the job been killed here, the LUN
    // would be kept.
    machine.Hold("Space::DoBadSectorRemap");
    machine.Call(kLun, "create_block_lun",
                 onDisks.With(withTarget).With({{"mapped_targets", Ids(1)}, {"is_disk_check", true}}));
    machine.Reached("Space::DoBadSectorRemap");
    // The targets are listed as they were made: vm is at 0, the creation's own at 1.
    EXPECT_EQ(Targets()[1]["enabled"], true) << "the LUN is in service";
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Succeeded());
    machine.Release("Space::DoBadSectorRemap");
    machine.Wait();
    EXPECT_THAT(machine.Actions("Create"), ElementsAre(Began(), Ended(false)));
    // The state includes vm, so this also shows that the LUN was unmapped from the user's target
    // without removing it.
    EXPECT_EQ(machine.State(), before);
}

TEST_F(BlockLuns, ALateCancelKeepsALunThatWasMade)
{
    const std::pair<const char*, Object> ways[] = {
        {"create_block_lun", onDisks.With(withTarget)},
        {"create_block_lun_on_pool", onPool},
        {"deploy_unused", onUnused},
    };
    for (const auto& [method, params] : ways) {
        SCOPED_TRACE(method);
        // Runs the creation to its end and forgets its trace and log, so that the cancel meets a
        // finished LUN and its two entries stand alone.
        Prepare(method, params);
        const auto before = machine.State();
        EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Refused(101, Object()));
        EXPECT_THAT(machine.Log(), HasSubstr("user failed to cancel [db] creation"));
        EXPECT_THAT(machine.Actions("CancelCreate"), ElementsAre(Began(), Ended(false)));
        EXPECT_EQ(machine.State(), before);
        // Frees the name and lid 1 for the next way, which creates db again.
        Prepare("remove", {{"lid", Ids(1)}});
    }
}

TEST_F(BlockLuns, ALateCancelTakesBackWhatAKilledCreationLeft)
{
    machine.Hold("iSCSI::UpdateBlockLunConf");
    machine.Call(kLun, "create_block_lun_on_pool", onPool);
    // The space has been taken from the pool by now, so the cancel must return the 400 as well as
    // remove the LUN.
    machine.Kill(machine.Reached("iSCSI::UpdateBlockLunConf"));
    // A list that cannot be read shows nothing, and nothing goes on a guess.
    machine.Fail("iSCSI::DumpLuns");
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Refused(101, Object()));
    machine.ClearFaults();
    // The refused cancel removed nothing: the half-made LUN is still listed, and the next cancel
    // can find it.
    EXPECT_EQ(Lun("db")["status"], "unavailable");
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Succeeded());
    EXPECT_THAT(Luns(), IsEmpty());
    EXPECT_EQ(machine.Pool("pool_1")["size"]["used"], "0");
}

TEST_F(BlockLuns, OtherWorkOnAMadeLunIsNoCreationToCancelAlsoWhenItStartsOrEndsMeanwhile)
{
    int migrating = 0;
    const auto migrate = [&] {
        machine.Hold("Space::Migrate");
        machine.Call(kLun, "migrate", With("sdc").With({{"device_type", "raid_5"}}));
        // The process is kept for the row that kills the migration while the cancel is held.
        migrating = machine.Reached("Space::Migrate");
    };
    const auto scrub = [&] {
        machine.SetTimeScale(1000);
        machine.Do(kLun, "data_scrubbing", db);
    };
    const auto none = [] {};
    // The work that runs as the cancel starts, the cancel's call at which it is held, and what happens to the
    // work before the cancel goes on.
    const std::tuple<const char*, std::function<void()>, const char*, std::function<void()>> works[] = {
        {"a migration that ends", migrate, "Space::IsActing",
         [&] {
             machine.Release("Space::Migrate");
             Await("the migration's end", [&] { return machine.State()["jobs"].empty(); });
         }},
        {"a migration that is killed", migrate, "Space::IsActing", [&] { machine.Kill(migrating); }},
        {"a scrubbing that is cancelled", scrub, "Space::IsActing",
         [&] { machine.Do(kLun, "cancel_data_scrubbing", db); }},
        {"a scrubbing that starts", none, "iSCSI::DumpLuns", scrub},
    };
    const auto before = machine.State();
    for (const auto& [work, start, held, meanwhile] : works) {
        SCOPED_TRACE(work);
        machine.EditState([&](Json::Value& state) { state = before; });
        // An earlier row's scrubbing may have left the scale at 1000, which would stretch the
        // creation that follows.
        machine.SetTimeScale(0);
        Prepare("create_block_lun", onDisks.With(withTarget));
        start();
        machine.Hold(held);
        // The cancel is going to be held inside its own request, so it needs a thread of its own
        // while this one changes the work under it.
        auto cancel =
            std::async(std::launch::async, [&] { return machine.Call(kLun, "cancel_iscsilun_create", db); });
        try {
            machine.Reached(held);
            meanwhile();
        } catch (...) {
            // The future's destructor waits for the cancel's thread, which would stay at the held
            // call for ever. The hold is therefore lifted before the exception leaves the block.
            machine.Release(held);
            throw;
        }
        machine.Release(held);
        // Whatever the cancel saw before and after the change, the LUN was finished long ago, so
        // it is refused and the LUN keeps its target.
        EXPECT_THAT(cancel.get(), Refused(101, Object()));
        EXPECT_THAT(Luns(), ElementsAre("db"));
        EXPECT_THAT(Lun("db")["mapped_targets"], SizeIs(1));
        EXPECT_THAT(machine.Actions("CancelCreate"), ElementsAre(Began(), Ended(false)));
        machine.Wait();
    }
}

TEST_F(BlockLuns, ALunThatLostItsDisksIsNoUnfinishedCreation)
{
    Prepare("create_block_lun", onDisks);
    LoseDisk("sda");
    LoseDisk("sdb");
    // A mirror that lost both disks is crashed. That must not be taken for the unavailable state
    // of a LUN whose creation was cut short, or the cancel would delete it.
    ASSERT_EQ(Lun("db")["status"], "crashed");
    const auto before = machine.State();
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Refused(101, Object()));
    EXPECT_EQ(machine.State(), before);
}

TEST_F(BlockLuns, ALunInServiceIsKeptWithItsTargetAndTheTaskThatItsCreationLeftIsFinished)
{
    const std::pair<const char*, Object> ways[] = {
        {"create_block_lun", onDisks.With(withTarget)},
        {"create_block_lun_on_pool", onPool.With(withTarget)},
    };
    // A look-up that fails shows nothing, and so never makes a LUN go, nor its task.
    const char* failing[] = {"iSCSI::GetLunConf", "iSCSI::DumpLuns", "TaskMgr::getAllTaskId",
                             "Task::getIntProperty", nullptr};
    const auto empty = machine.State();
    for (const auto& [method, params] : ways) {
        machine.EditState([&](Json::Value& state) { state = empty; });
        // The creation then succeeds in all but its last step and leaves its task behind.
        machine.Fail("Task::finish");
        machine.Do(kLun, method, params);
        machine.ClearFaults();
        // A task of another LUN, and one of this LUN's whose target does not serve it: neither is this
        // creation's to finish.
        machine.EditState([](Json::Value& state) {
            state["iscsi"]["targets"].append(Object{{"tid", 7}});
            for (const auto& [tid, lid] : {std::pair{2, 7}, {7, 1}}) {
                state["iscsi"]["tasks"].append(Object{{"id", "iscsi_target_" + std::to_string(tid) + "_x"},
                                                      {"properties", Object{{"tid", tid}, {"lid", lid}}}});
            }
        });
        // The creation's own task and the two that were appended. Without the first, the removal
        // at index 0 below would take a wrong one.
        ASSERT_THAT(machine.State()["iscsi"]["tasks"], SizeIs(3)) << method;
        // The expected state after a cancel that could look everything up. The creation's task is
        // at index 0, since the others were appended after it.
        auto finished = machine.State();
        finished["iscsi"]["tasks"].removeIndex(0, nullptr);
        const auto before = machine.State();
        for (const char* call : failing) {
            SCOPED_TRACE(std::string(method) + " with " + (call != nullptr ? call : "nothing") + " failing");
            // The null entry stands for a round without a fault. It has to come last, because that
            // cancel finishes the task which the rounds before it expect to find untouched.
            if (call != nullptr) {
                machine.Fail(call);
            }
            EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Refused(101, Object()));
            machine.ClearFaults();
            // The answer is the same refusal each time, so the state alone tells whether the task
            // was finished or left because a look-up failed.
            EXPECT_EQ(machine.State(), call != nullptr ? before : finished);
        }
        // The cancel is repeated with the task gone, and must be refused again without changing
        // anything more.
        EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Refused(101, Object()));
        EXPECT_EQ(machine.State(), finished);
        EXPECT_EQ(Lun("db")["status"], "normal");
        EXPECT_EQ(Ids(Targets()[0]["enabled"], Targets()[0]["mapped_luns"]), Ids(true, Ids(1)));
    }
}

TEST_F(BlockLuns, ACancelDuringTheClosingStepsOfACreationLeavesItToEndAsItWould)
{
    const auto empty = machine.State();
    // Past its first closing step the job shows no more on the space: the cancel sees a LUN in service and
    // its task, which it finishes, as the job is about to. The job's own finish then finds nothing to end.
    for (const char* step : {"KOVARAIDStripeCacheTune", "KOVASpaceUnLock", "Task::finish"}) {
        SCOPED_TRACE(step);
        machine.EditState([&](Json::Value& state) { state = empty; });
        machine.Forget();
        // The cancel finishes the task through the same Task::finish, so a hold on the request too
        // would stop it as well, and it would never return.
        machine.Hold(step, 0, Machine::kForkedOnly);
        machine.Call(kLun, "create_block_lun", onDisks.With(withTarget));
        machine.Reached(step);
        EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Refused(101, Object()));
        machine.Release(step);
        machine.Wait();
        machine.ClearFaults();
        EXPECT_THAT(machine.Actions("Create"), ElementsAre(Began(), Ended(true)));
        // The cancel and the job both finish the task, and the second finish must neither fail the
        // job nor bring the task back.
        EXPECT_THAT(machine.State()["iscsi"]["tasks"], IsEmpty());
        EXPECT_THAT(Luns(), ElementsAre("db"));
        EXPECT_EQ(Lun("db")["status"], "normal");
        EXPECT_EQ(Ids(Targets()[0]["enabled"], Targets()[0]["mapped_luns"]), Ids(true, Ids(1)));
    }
}

/// A call of a creation's forked job, as a run without faults makes it: the number of calls of that name that
/// the job made before, and what it had done by then.
struct KillPoint {
    // The name as it stands in the trace, which is also what a hold is set on.
    std::string call;
    // Zero stands for the job's first call of that name. Of two calls of one name, the second has
    // a skip of 1.
    unsigned skip = 0;
    bool inService = false; ///< the LUN was put into service
};

/// The calls of the process that ended with `_exit`, but those that the request makes too, which a hold would
/// stop as well.
std::vector<KillPoint> KillPoints(const Entries& trace)
{
    const auto exit =
        std::find_if(trace.begin(), trace.end(), [](const auto& line) { return line["call"] == "_exit"; });
    if (exit == trace.end()) {
        // No process ended that way, so there is no job to kill. The caller asserts on the points
        // it needs, so an empty list does not pass unnoticed.
        return {};
    }
    const Json::Value& worker = (*exit)["pid"];
    // A name that any other process uses is left out. A hold on it could stop the request, and the
    // skip, which counts the job's calls alone, would be wrong.
    std::set<std::string> requests;
    for (const auto& line : trace) {
        if (line["pid"] != worker) {
            requests.insert(line["call"].asString());
        }
    }
    std::vector<KillPoint> points;
    std::map<std::string, unsigned> made;
    KillPoint next;
    // Runs up to the exit and leaves it out, as there is nothing of the job left to kill there.
    for (auto line = trace.begin(); line != exit; ++line) {
        if ((*line)["pid"] != worker) {
            continue;
        }
        next.call = (*line)["call"].asString();
        // A new key starts at 0, and the old value is taken before the count goes up, so the first
        // call gets 0 and the next one 1.
        next.skip = made[next.call]++;
        if (!requests.contains(next.call)) {
            points.push_back(next);
        }
        // Set after the point was stored: a job killed at KOVAiSCSILunUpdate has not made that
        // call yet and still counts as out of service. The flag then stays set for all later
        // points.
        next.inService = next.inService || next.call == "KOVAiSCSILunUpdate";
    }
    return points;
}

/// A way of creating a block LUN, where it is killed in turn at each of its job's calls.
struct KilledWay {
    const char* name;
    const char* method;
    // JSON text, which the test parses into the request and from whose keys it derives what to
    // expect.
    const char* params;
    bool ownDisks; ///< the job builds an array on sda and sdb
};

// GoogleTest finds this by its argument type and prints the way's name instead of the bytes of the
// struct.
void PrintTo(const KilledWay& way, std::ostream* out)
{
    *out << way.name;
}

std::string WayName(const TestParamInfo<KilledWay>& row)
{
    // GoogleTest makes this the end of the test's name, so each way needs its own, made of
    // letters, digits and underscores.
    return row.param.name;
}

// Gives the parameterised test the requests and helpers of the fixture, and one way of creating
// per run.
class KilledCreation : public BlockLuns, public WithParamInterface<KilledWay> {};

TEST_P(KilledCreation, IsTakenBackUntilItsLunIsInServiceAndKeptWholeAfter)
{
    const auto& [name, method, text, ownDisks] = GetParam();
    const Object params = J(text);
    const bool targeted = params.isMember("create_target");
    if (params.isMember("mapped_targets")) {
        // The request maps the LUN to target 1, which has to exist first, and which belongs to the
        // user and not to the creation.
        machine.Do(kTargets, "create", Target("vm"));
    }
    const auto before = machine.State();
    // A whole run without faults, whose trace supplies the calls at which the job is killed in the
    // loop.
    machine.Do(kLun, method, params);
    const auto points = KillPoints(machine.Trace());
    // Guards the loop: with no point at the call that puts the LUN into service, it could pass
    // without having tried both sides of it.
    ASSERT_THAT(points, Contains(Field(&KillPoint::call, "KOVAiSCSILunUpdate")));
    for (const auto& [call, skip, inService] : points) {
        SCOPED_TRACE("killed at " + call + " #" + std::to_string(skip + 1));
        machine.EditState([&](Json::Value& state) { state = before; });
        machine.Forget();
        machine.Hold(call, skip);
        machine.Call(kLun, method, params);
        // The hold lets skip calls pass, so the one that stops is number skip + 1. For the second
        // call of a name that is a skip of 1, awaited as call 2.
        machine.Kill(machine.Reached(call, skip + 1));
        machine.ClearFaults();
        // What the killed job left, as the cancel finds it. Once the LUN is in service this is to
        // last, apart from the traces of the job itself.
        const auto left = machine.State();
        const Answer cancel = machine.Call(kLun, "cancel_iscsilun_create", db);
        if (inService) {
            // The LUN and its targets stay, and so does all but the task that the creation left unfinished,
            // which the cancel finishes as the creation would have.
            EXPECT_THAT(cancel, Refused(101, Object()));
            // Drops the parts that are bound to the dead job or that the cancel may settle. The
            // state is taken by value, so the copies being compared are not altered.
            const auto lasting = [](Json::Value state) {
                state.removeMember("jobs");
                state.removeMember("lock_users");
                state["iscsi"].removeMember("tasks");
                return state;
            };
            EXPECT_EQ(lasting(machine.State()), lasting(left));
            EXPECT_THAT(machine.State()["iscsi"]["tasks"], IsEmpty());
            EXPECT_EQ(Lun("db")["status"], "normal");
            for (const auto& target : Targets()) {
                EXPECT_EQ(Ids(target["enabled"], target["mapped_luns"]), Ids(true, Ids(1)));
            }
            // The user's own targets plus the one that the creation made, if asked to: with vm and
            // create_target that is 1 + 1 = 2.
            EXPECT_THAT(Targets(), SizeIs(before["iscsi"]["targets"].size() + (targeted ? 1 : 0)));
            continue;
        }
        EXPECT_THAT(cancel, Succeeded());
        // The LUN goes with the target that its creation made and the task that ties them; a target that
        // the user had stays as it was.
        EXPECT_EQ(machine.State()["iscsi"], before["iscsi"]);
        // On a pool or an unused space the job built no array, so giving the space back restores
        // the spaces exactly.
        if (!ownDisks) {
            EXPECT_EQ(machine.State()["spaces"], before["spaces"]);
            continue;
        }
        // The array that was built stays as an unused space, which takes a volume as the disks do.
        const Json::Value unused = Entry(machine.Overview()["storagePools"], "disks", Ids("sda", "sdb"));
        // Nothing is found when the kill came before the array was built. The disks are then still
        // free, and a volume is created on them directly.
        if (unused.isNull()) {
            machine.Do(kVolume, "create", {{"disk_id", Ids("sda", "sdb")}, {"device_type", "raid_1"}});
        } else {
            EXPECT_EQ(unused["deploy_path"], "");
            machine.Do(kVolume, "deploy_unused", {{"space_path", unused["space_path"]}});
        }
        // Either road must end in a working volume, which proves that the killed creation left
        // neither the disks nor its array blocked.
        EXPECT_EQ(machine.Overview()["volumes"][0]["status"], "normal");
    }
}

// The rows cover the three methods, with and without a target. The disk check in the first adds a
// step after the LUN was put into service, and the third row also maps a target that the user had.
INSTANTIATE_TEST_SUITE_P(
    Ways, KilledCreation,
    Values(KilledWay{"OnDisksWithATargetAndTheDiskCheck", "create_block_lun",
                     R"({"iscsi_lun": {"name": "db"}, "device_type": "raid_1", "disk_id": ["sda", "sdb"],
                         "create_target": true, "is_disk_check": true})",
                     true},
           KilledWay{"OnDisks", "create_block_lun",
                     R"({"iscsi_lun": {"name": "db"}, "device_type": "raid_1", "disk_id": ["sda", "sdb"]})",
                     true},
           KilledWay{"OnAPoolWithATargetAndOneOfTheUsers", "create_block_lun_on_pool",
                     R"({"iscsi_lun": {"name": "db"}, "pool_path": "pool_1", "allocate_size": "400",
                         "create_target": true, "mapped_targets": [1]})",
                     false},
           KilledWay{"OnAPool", "create_block_lun_on_pool",
                     R"({"iscsi_lun": {"name": "db"}, "pool_path": "pool_1", "allocate_size": "400"})",
                     false},
           KilledWay{"OnAnUnusedSpace", "deploy_unused",
                     R"({"iscsi_lun": {"name": "db"}, "space_path": "/dev/md3"})", false}),
    WayName);

TEST_F(BlockLuns, WhatAKilledCreationLeftStaysWhileOtherWorkRunsOnIt)
{
    machine.Hold("KOVAiSCSILunUpdate");
    machine.Call(kLun, "create_block_lun", onDisks.With(withTarget));
    machine.Kill(machine.Reached("KOVAiSCSILunUpdate"));
    machine.ClearFaults();
    machine.SetTimeScale(1000);
    // The LUN was never put into service, yet its space exists, so other work can run on it. While
    // that lasts, a cancel would pull the space from under it.
    machine.Do(kLun, "data_scrubbing", db);
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Refused(101, Object()));
    EXPECT_THAT(Luns(), ElementsAre("db"));

    machine.Do(kLun, "cancel_data_scrubbing", db);
    // The scrubbing is over, and what the killed creation left can be taken back by the very
    // request that was refused before.
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", db), Succeeded());
    EXPECT_THAT(Luns(), IsEmpty());
    EXPECT_THAT(Targets(), IsEmpty());
}

TEST_F(BlockLuns, ALateCancelRemovesTheLunAndTheTargetsOfItsTasks)
{
    machine.Hold("KOVAiSCSILunUpdate");
    machine.Call(kLun, "create_block_lun_on_pool", onPool);
    machine.Kill(machine.Reached("KOVAiSCSILunUpdate"));
    machine.ClearFaults();
    // The tasks that creations left when they were killed; that of lid 7 belongs to another LUN.
    machine.EditState([](Json::Value& state) {
        // Pairs of tid and lid. The LUN of the killed creation has lid 1, so targets 1 and 3 go
        // with it, and target 2 stays for lid 7.
        for (const auto& [tid, lid] : {std::pair{1, 1}, {2, 7}, {3, 1}}) {
            state["iscsi"]["targets"].append(Object{{"tid", tid}});
            state["iscsi"]["tasks"].append(Object{{"id", "iscsi_target_" + std::to_string(tid)},
                                                  {"properties", Object{{"tid", tid}, {"lid", lid}}}});
        }
    });
    // None of these ids names the space of a block LUN, and the refusals must leave what the
    // killed creation left for the cancel after them.
    for (const char* other : {"volume_1", "pool_1", "nothing"}) {
        EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", {{"space_id", other}}),
                    Refused(101, Object()));
    }
    machine.Do(kLun, "cancel_iscsilun_create", db);
    EXPECT_THAT(Luns(), IsEmpty());
    EXPECT_EQ(machine.Pool("pool_1")["size"]["used"], "0");
    EXPECT_THAT(Column(Targets(), "tid"), ElementsAre("2"));
    // The task that remains is the one of lid 7; those of the removed targets went with them.
    EXPECT_THAT(machine.State()["iscsi"]["tasks"], SizeIs(1));
}

} // namespace
