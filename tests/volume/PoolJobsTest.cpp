/*
 * Runs pool requests against the test machine and checks what their jobs leave behind: the pool's
 * state, the action log and the order of the recorded calls. Do is used where a job must be over
 * before the next line, Call where the answer itself is checked or the job is still held. Races
 * are staged with Hold, Reached and Release, which stop one request at a named call while another
 * runs. Faults and recorded calls pile up within a test, so Forget or Afresh has to separate one
 * step from the next.
 */
#include "volume/PoolTest.h"

#include <future>

namespace {

class PoolJobs : public PoolTest {
protected:
    // With builds a changed copy, so a test can swap the disks or add a description without
    // touching the others' request.
    const Object mirror{{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}};
};

TEST_F(PoolJobs, OnePoolsLife)
{
    machine.Do(kPool, "create", mirror);
    machine.Do(kPool, "edit_desc", {{"space_path", "/dev/vg1"}, {"desc", "Archive"}});
    EXPECT_EQ(machine.Pool("pool_1")["desc"], "Archive");
    // A mirror of two disks holds one disk's worth.
    EXPECT_EQ(machine.Pool("pool_1")["size"]["total"], Bytes(kHddSize));

    // The steps build on each other's disks: the mirror on sda and sdb becomes a raid_5 with sdc,
    // then sdd joins. Four disks less one for parity give the 3 * kHddSize expected below.
    machine.Do(kPool, "migrate", pool.With({{"device_type", "raid_5"}, {"disk_id", Ids("sdc")}}));
    EXPECT_EQ(machine.Pool("pool_1")["device_type"], "raid_5");
    machine.Do(kPool, "expand_by_add_disk", pool.With({{"disk_id", Ids("sdd")}}));
    EXPECT_EQ(machine.Pool("pool_1")["size"]["total"], Bytes(3 * kHddSize));

    LoseDisk("sdb");
    EXPECT_EQ(machine.Pool("pool_1")["status"], "degraded");
    // The earlier jobs' calls are dropped, so that Args reads the feasibility check of the repair.
    machine.Forget();
    machine.Do(kPool, "repair", pool.With({{"disk_id", Ids("sde")}}));
    EXPECT_EQ(machine.Args("KOVAFeasibilityCheck"), J(R"([38, 1, [], "/dev/vg1", "/dev/sde"])"));
    EXPECT_EQ(machine.Pool("pool_1")["status"], "normal");

    // Stretched time keeps the scrubbing alive while its status is read; at 0 it would be over at
    // once.
    machine.SetTimeScale(1000);
    // The order matters: a pause needs a running scrubbing, and the cancel here ends a paused one.
    for (const auto& [method, status] : {std::pair{"data_scrubbing", "running"},
                                         {"pause_data_scrubbing", "paused"},
                                         {"cancel_data_scrubbing", "none"}}) {
        machine.Do(kPool, method, pool);
        EXPECT_EQ(machine.Pool("pool_1")["scrubbing"]["status"], status);
    }
    machine.SetTimeScale(0);

    // The deletion has to remove the pool's scheduled trim as well, so one is planted first.
    AddTrimTask();
    machine.Do(kPool, "delete", pool);
    EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Began(), Ended(true)));
    EXPECT_THAT(Column(machine.Overview()["disks"], "used_by"), Each(""));
    EXPECT_FALSE(HasTrimTask());
}

TEST_F(PoolJobs, CreationKeepsItsOrderAndAFailedRemapDoesNotCount)
{
    // The remap runs because is_disk_check is set. Its failure must leave the creation logged as a
    // success.
    machine.Fail("Space::DoBadSectorRemap");
    machine.Do(kPool, "create", mirror.With({{"is_disk_check", true}}));
    EXPECT_THAT(machine.Actions("Create"), ElementsAre(Began(), Ended(true)));
    // The calls before QLIBCProcFork belong to the request, those after it to the job, which ends
    // in _exit. ActionLog::Create stands twice, for the start and the end entry, and both are
    // written while the space lock is held.
    ExpectOrder({"StorageUtil::HAValidRemote", "Pool::FindUnsedPoolPath", "QLIBCProcFork",
                 "KOVASpacePathUnusedGet", "StorageUtil::ProgressBegin", "KOVASpaceLock",
                 "KOVARAIDResyncSpeedMinimize", "StorageUtil::IsDiskUnused", "StorageUtil::ProgressUpdate",
                 "ActionLog::Create", "Space::Create", "Space::DoBadSectorRemap", "KOVARAIDStripeCacheTune",
                 "KOVARAIDResyncSpeedUpdate", "ActionLog::Create", "KOVASpaceUnLock",
                 "StorageUtil::ProgressEnd", "_exit"});
}

// The four calls fail at different depths, from the choice of a path to the creation itself. Even
// the first, which comes before KOVARAIDResyncSpeedMinimize, must still lead through
// KOVARAIDResyncSpeedUpdate and ProgressEnd.
TEST_F(PoolJobs, AFailedCreationIsClosedAndLeavesNoPool)
{
    for (const char* call :
         {"KOVASpacePathUnusedGet", "KOVASpaceLock", "StorageUtil::IsDiskUnused", "Space::Create"}) {
        SCOPED_TRACE(call);
        Afresh();
        machine.Fail(call);
        machine.Do(kPool, "create", mirror);
        // Only the last entry is compared, since a creation logs its start after the lock and the
        // disk check, and an early failure comes before that.
        EXPECT_THAT(machine.Actions("Create").back(), Ended(false));
        ExpectOrder({"KOVARAIDResyncSpeedUpdate", "StorageUtil::ProgressEnd", "_exit"});
        EXPECT_THAT(machine.Overview()["storagePools"], IsEmpty());
    }
}

TEST_F(PoolJobs, CancelStopsACreationAndDeletesOnlyAnEmptyFinishedPool)
{
    // The job stops inside the creation, so the cancel arrives while the pool is still "creating".
    // It is answered at once, and the job ends as failed after the release.
    machine.Hold("Space::Create");
    EXPECT_THAT(machine.Call(kPool, "create", mirror), Succeeded());
    machine.Reached("Space::Create");
    EXPECT_EQ(machine.Pool("pool_1")["status"], "creating");
    EXPECT_THAT(machine.Call(kPool, "cancel_create", pool), Succeeded());
    machine.Release("Space::Create");
    machine.Wait();
    EXPECT_THAT(machine.Actions("Create").back(), Ended(false));
    EXPECT_THAT(machine.Overview()["storagePools"], IsEmpty());

    NewPool();
    // A finished pool without children is gone by the time the answer arrives, so no Wait is
    // needed.
    EXPECT_THAT(machine.Call(kPool, "cancel_create", pool), Succeeded());
    EXPECT_THAT(machine.Overview()["storagePools"], IsEmpty());

    NewPoolWithVolume();
    EXPECT_THAT(machine.Call(kPool, "cancel_create", pool), Refused(117, {}));
    EXPECT_THAT(machine.Log(), HasSubstr("[INFO] user failed to cancel [/dev/vg1] creation"));
    EXPECT_THAT(machine.Actions("CancelCreate"), ElementsAre(Began(), Ended(false)));
    // The refusal must come before the pool's record is touched, or the volume would lose its
    // pool.
    EXPECT_THAT(machine.Trace("KOVASpaceMetaUnregister"), IsEmpty());
    EXPECT_EQ(machine.Volume("volume_1")["status"], "normal");
}

TEST_F(PoolJobs, CancelLeavesAPoolThatACreationOnItUses)
{
    // The first request with these parameters takes volume_1, which is why the table below expects
    // volume_2.
    const Object onPool{{"pool_path", "pool_1"}, {"allocate_size", "1000"}};
    machine.Do(kPool, "create",
               {{"device_type", "raid_1"}, {"disk_id", Ids("sdb", "sdc")}, {"desc", "Media"}});

    // The cancel has found the pool idle and empty, and a creation carves out its share before the deletion.
    machine.Hold("Space::Delete");
    // The request itself is held, so it needs a thread of its own; a plain Call would block the
    // test before it could send the competing creation.
    auto cancel = std::async(std::launch::async, [&] { return machine.Call(kPool, "cancel_create", pool); });
    machine.Reached("Space::Delete");
    EXPECT_THAT(machine.Call(kVolume, "create_on_existing_pool", onPool), Succeeded());
    // Two entries are the start and the end of the creation. The cancel is still held at this
    // point, so the test waits for this job alone.
    Await("the creation's end", [&] { return machine.Actions("CreateOnPool").size() == 2; });
    machine.Release("Space::Delete");
    EXPECT_THAT(cancel.get(), Refused(117, {}));
    EXPECT_THAT(machine.Actions("CreateOnPool").back(), Ended(true));
    EXPECT_EQ(machine.Pool("pool_1")["desc"], "Media");
    Afresh();

    // The creation is held before it has carved out its share.
    const std::tuple<const char*, const char*, Object, const char*> creations[] = {
        {kVolume, "create_on_existing_pool", onPool, "volume_2"},
        {kLun, "create_block_lun_on_pool", onPool.With({{"iscsi_lun", Object{{"name", "db"}}}}),
         "iscsilun_db"},
    };
    for (const auto& [api, method, params, child] : creations) {
        SCOPED_TRACE(method);
        // The hold applies to the forked job, which lets Call return its answer before the job
        // stops.
        machine.Hold("Space::Allocate", 0, Machine::kForkedOnly);
        EXPECT_THAT(machine.Call(api, method, params), Succeeded());
        machine.Reached("Space::Allocate");
        EXPECT_THAT(machine.Call(kPool, "cancel_create", pool), Refused(117, {}));
        // The pool acts, yet its disks stay its own whatever becomes of the creation.
        EXPECT_THAT(machine.Call(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdb")}}),
                    Refused(101, {}));
        machine.Release("Space::Allocate");
        machine.Wait();
        EXPECT_THAT(machine.Actions("CreateOnPool").back(), Ended(true));
        EXPECT_THAT(machine.Actions("CancelCreate").back(), Ended(false));
        ASSERT_FALSE(machine.Pool("pool_1").isNull());
        EXPECT_THAT(Column(machine.State()["spaces"], "id"), Contains(child));
        Afresh();
    }
}

// If the path were freed before the record was forgotten, a new pool could take the path and then
// lose its own record to the late KOVASpaceMetaUnregister. The creation runs to its end in that
// gap, and "Archive" must survive.
TEST_F(PoolJobs, CancelForgetsAPoolsRecordBeforeItsPathCanBeAnotherPools)
{
    NewPool();
    machine.Hold("KOVASpaceMetaUnregister");
    auto cancel = std::async(std::launch::async, [&] { return machine.Call(kPool, "cancel_create", pool); });
    machine.Reached("KOVASpaceMetaUnregister");
    EXPECT_THAT(
        machine.Call(kPool, "create", mirror.With({{"disk_id", Ids("sdd", "sde")}, {"desc", "Archive"}})),
        Succeeded());
    Await("the creation's end", [&] { return machine.Actions("Create").size() == 2; });
    machine.Release("KOVASpaceMetaUnregister");
    EXPECT_THAT(cancel.get(), Succeeded());
    EXPECT_THAT(Column(machine.Overview()["storagePools"], "desc"), ElementsAre("Archive"));
}

// The cancel is held after it has been given pool_1, and meanwhile that pool is deleted and
// another gets the same id. The cancel must notice the exchange and refuse, not delete the
// newcomer.
TEST_F(PoolJobs, AStaleCancelLeavesThePoolThatTookThePath)
{
    NewPool();
    machine.Hold("Space::IsActing");
    auto cancel = std::async(std::launch::async, [&] { return machine.Call(kPool, "cancel_create", pool); });
    machine.Reached("Space::IsActing");
    // This lifts the hold for later requests, while the cancel already stopped there stays until
    // Release.
    machine.ClearFaults();
    EXPECT_THAT(machine.Call(kPool, "delete", pool), Succeeded());
    Await("the deletion's end", [&] { return machine.Actions("Delete").size() == 2; });
    EXPECT_THAT(
        machine.Call(kPool, "create", mirror.With({{"disk_id", Ids("sdd", "sde")}, {"desc", "Archive"}})),
        Succeeded());
    // A missing pool yields null, which does not equal false, so this waits until the new pool
    // exists and its creation is over.
    Await("the new pool", [&] { return machine.Pool("pool_1")["is_actioning"] == false; });
    machine.Release("Space::IsActing");
    EXPECT_THAT(cancel.get(), Refused(117, {}));
    EXPECT_EQ(machine.Pool("pool_1")["desc"], "Archive");
    EXPECT_THAT(machine.Actions("CancelCreate").back(), Ended(false));
    EXPECT_THAT(machine.Log(), HasSubstr("is another since the request"));
}

TEST_F(PoolJobs, EachChangeIsClosedWhateverBecomesOfIt)
{
    // The action names the log entry and the operation the Space call, which differ for
    // ExpandByAddDisk and Expand. The task is the first argument of ProgressBegin, firstStep that
    // of ProgressUpdate, and retunes tells whether the stripe cache is tuned.
    struct Row {
        const char* method;
        std::string action;
        std::string operation;
        int task;
        int firstStep;
        bool retunes;
        Object params;
    };
    const Object disk{{"disk_id", Ids("sdd")}};
    // The rows share one pool and must keep their order: raid_5 on sda to sdc gains sdd, becomes
    // raid_6 with sde, and then has the lost sda replaced by sdf.
    const Row rows[] = {
        {"expand_unallocated", "ExpandUnalloc", "ExpandUnalloc", 6, 5, false, {}},
        {"expand_unfinished_vkz", "ExpandUnfinishedVKZ", "ExpandUnfinishedVKZ", 22, 1, false, {}},
        {"expand_by_add_disk", "ExpandByAddDisk", "Expand", 5, 1, true, disk},
        {"migrate", "Migrate", "Migrate", 7, 1, true, {{"disk_id", Ids("sde")}, {"device_type", "raid_6"}}},
        {"repair", "Repair", "Repair", 4, 1, false, {{"disk_id", Ids("sdf")}}},
    };
    NewPool();
    for (const Row& row : rows) {
        if (row.action == "Repair") {
            LoseDisk("sda");
        }
        const std::string entry = "ActionLog::" + row.action;
        const std::string operation = "Space::" + row.operation;
        // "nothing" matches no call, so that pass succeeds. It comes last because it uses up the
        // row's disk, which the failing passes must leave free.
        for (const std::string& failing : Texts{"KOVASpaceLock", operation, "nothing"}) {
            SCOPED_TRACE(row.method + (", failing " + failing));
            const auto before = machine.Pool("pool_1");
            Afresh();
            machine.Fail(failing);
            machine.Do(kPool, row.method, pool.With(row.params));
            EXPECT_THAT(machine.Actions(row.action).back(), Ended(failing == "nothing"));
            // The count holds for the failing passes too: an expansion by disk or a migration
            // retunes once even if the lock was refused.
            EXPECT_EQ(machine.Trace("KOVARAIDStripeCacheTune").size(), row.retunes ? 1U : 0U);
            // Without the lock the operation is not reached, so the pool must equal its earlier
            // state, yet the end is still logged and the progress closed.
            if (failing == "KOVASpaceLock") {
                ExpectOrder({"KOVASpaceLock", entry, "StorageUtil::ProgressEnd"});
                EXPECT_EQ(machine.Pool("pool_1"), before);
                continue;
            }
            ExpectOrder({"StorageUtil::ProgressBegin", "KOVASpaceLock", "StorageUtil::ProgressUpdate", entry,
                         operation, entry, "KOVASpaceUnLock", "StorageUtil::ProgressEnd"});
            EXPECT_EQ(machine.Args("StorageUtil::ProgressBegin")[0], row.task);
            EXPECT_EQ(machine.Args("StorageUtil::ProgressUpdate"), Ids(row.firstStep, 0));
        }
    }
}

TEST_F(PoolJobs, FeasibilityAndThePeerRefuseBeforeAnyJob)
{
    NewPool();
    const std::tuple<const char*, int, int, Object> rows[] = {
        {"create", 23, 1, mirror.With({{"disk_id", Ids("sdd", "sde")}})},
        {"expand_by_add_disk", 37, 11, pool.With({{"disk_id", Ids("sdd")}})},
        {"migrate", 39, 11, pool.With({{"disk_id", Ids("sdd")}, {"device_type", "raid_6"}})},
        {"expand_unallocated", 40, 74, pool},
    };
    for (const auto& [method, type, peerCheck, params] : rows) {
        SCOPED_TRACE(method);
        machine.Forget();
        // A soft rule can be overridden by force, the peer's refusal cannot. Setting both shows
        // which check answers.
        machine.EditState(
            [rule = Object{{"type", type}, {"level", "soft"}, {"reason", "busy"}}](auto& state) {
                state["feasibility"] = Ids(rule);
                state["peer"]["refusal"] = "disks_differ";
            });
        // Only a boolean true counts as force; the text "yes" leaves the soft rule in place.
        EXPECT_THAT(machine.Call(kPool, method, params.With({{"force", "yes"}})),
                    Refused(117, J(R"({"feasibility": {"soft": ["busy"]}})")));
        // Forced, the request gets past the rule and is stopped by the peer, still before a job is
        // forked.
        const Answer forced = machine.Call(kPool, method, params.With({{"force", true}}));
        EXPECT_EQ(forced.Extra()["errinfo"]["key"], "disks_differ");
        EXPECT_EQ(machine.Args("StorageUtil::HAValidRemote")[1], peerCheck);
        EXPECT_THAT(machine.Trace("QLIBCProcFork"), IsEmpty());
    }
}

TEST_F(PoolJobs, BadRequestsGetTheirCodeAndChangeNothing)
{
    NewPool();
    const auto before = machine.State();
    const Object unknown{{"space_id", "pool_9"}};
    // The same gap can give different codes: without a space_id, data_scrubbing answers 101 but
    // pause_data_scrubbing 114. The first row fails because sda and sdb already belong to pool_1,
    // and cancel_data_scrubbing on pool_1 gets 117 because nothing is being scrubbed.
    const std::tuple<const char*, Object, int> rows[] = {
        {"create", mirror, 101},
        {"cancel_create", {{"space_id", 5}}, 114},
        {"cancel_create", unknown, 101},
        {"delete", unknown, 101},
        {"remove_lun", {{"lid", Ids()}}, 114},
        {"remove_lun", {{"lid", Ids("3")}}, 101},
        {"repair", pool.With({{"disk_id", Ids("sdd")}}), 101},
        {"expand_unfinished_vkz", unknown, 101},
        {"data_scrubbing", {}, 101},
        {"pause_data_scrubbing", {}, 114},
        {"cancel_data_scrubbing", unknown, 101},
        {"cancel_data_scrubbing", pool, 117},
        {"set_data_scrubbing_schedule", pool.With({{"schedule", 7}}), 114},
        {"edit_desc", {{"space_path", "/dev/vg1"}}, 114},
        {"edit_desc", {{"space_path", "/dev/vg9"}, {"desc", ""}}, 117},
        {"get_setting", {{"pool_path", "pool_1"}}, 101},
        {"set_setting", {{"desc", "x"}}, 114},
        {"enum_resource", unknown, 101},
        {"estimate_size", {}, 101},
    };
    for (const auto& [method, params, code] : rows) {
        EXPECT_THAT(machine.Call(kPool, method, params), Refused(code, {})) << method << Text(params);
    }
    // One comparison after the whole table suffices, since a change made by any row would still
    // show.
    EXPECT_EQ(machine.State(), before);
}

} // namespace
