/*
 * Deletes pools and block LUNs, then reads the recorded calls, the action entries and the state to
 * see what went, what stayed after a failure and in which order it happened. The races are built
 * with HeldThenDoneAgain: one worker is stopped at a named call, an identical deletion runs to its
 * end, and the test puts a new pool or LUN in the freed place before it lets the first worker go
 * on. That worker must then notice that its target is another one. Recorded calls pile up, so
 * Forget or Afresh has to come before the part that a test counts.
 */
#include "volume/PoolTest.h"

#include <future>

namespace {

/// A deletion whose worker waits at `call`, and the same deletion again, which runs to its end meanwhile. The
/// held one is still in the background, so what is done meanwhile is awaited by what it leaves.
void HeldThenDoneAgain(Machine& machine, const std::string& call, const char* method, const Object& params)
{
    // Only forked processes are held, because the request may make the same call itself and would
    // then not return.
    machine.Hold(call, 0, Machine::kForkedOnly);
    EXPECT_THAT(machine.Call(kPool, method, params), Succeeded());
    // The process id of the held worker, which tells its calls from those of the second one below.
    const int held = machine.Reached(call);
    // Lifts the hold for later callers, so the second worker passes this call while the first
    // stays where it is until the test releases it.
    machine.ClearFaults();
    EXPECT_THAT(machine.Call(kPool, method, params), Succeeded());
    // The second deletion's worker holds the pool's id until it has exited, not only until its end entry.
    Await("the deletion's end", [&] {
        const Entries calls = machine.Trace(call);
        const Entries exits = machine.Trace("_exit");
        // Looks for a process other than the held one that has both made the call and exited. The
        // held worker made the call too, so without the first condition it could be taken for the
        // second.
        return std::any_of(calls.begin(), calls.end(), [&](const Json::Value& line) {
            return line["pid"] != held &&
                   std::any_of(exits.begin(), exits.end(),
                               [&](const Json::Value& exit) { return exit["pid"] == line["pid"]; });
        });
    });
}

/// A pool with a volume, a file LUN (1) and a block LUN (2); beside it, a block LUN on its own disk (3).
class PoolDeletion : public PoolTest {
protected:
    // The file LUN has a location on /volume1 and no space, db has a space inside pool_1, and raw
    // has /dev/md3 to itself. Deleting pool_1 must therefore take the first two and leave raw
    // alone. The database lies on /volume1 as well, so the deletion has to deal with it.
    PoolDeletion()
    {
        machine.Describe(J(R"({
            "spaces": [
              {"path": "/dev/vg1", "id": "pool_1", "kind": 4, "layout": "basic", "members": [{"disk": "sda"}]},
              {"path": "/dev/vg1/volume_1", "id": "volume_1", "kind": 1, "reference": "/volume1",
               "pool": "/dev/vg1", "size": 1000, "fs": {"mounted": false}},
              {"path": "/dev/vg1/iscsilun_db", "id": "iscsilun_db", "kind": 2, "reference": "db",
               "pool": "/dev/vg1", "size": 500},
              {"path": "/dev/md3", "id": "pool_2", "kind": 2, "reference": "raw", "layout": "basic",
               "members": [{"disk": "sdb"}]}],
            "iscsi": {"luns": [{"lid": 1, "name": "file", "size": 10, "location": "/volume1"},
                               {"lid": 2, "name": "db", "size": 500}, {"lid": 3, "name": "raw", "size": 9}]},
            "services": {"database_volume": "/volume1", "shares": [{"name": "photo", "volume": "/volume1"}]},
            "peer": {}})"));
    }

    Texts Luns() { return Column(machine.Overview()["iscsiLuns"], "name"); }
};

TEST_F(PoolDeletion, TakesWhatTheResourcesListedAndNothingElse)
{
    // Asked before the deletion, so that the listed resources can be compared with what is gone
    // afterwards.
    const auto resources = machine.Do(kPool, "enum_resource", pool);
    EXPECT_THAT(Column(resources["iscsiluns"], "name"), ElementsAre("file", "db"));
    EXPECT_THAT(Column(resources["shares"], "name"), ElementsAre("photo"));

    // Gives the deletion a scheduled task to remove; that step is part of the order checked below.
    AddTrimTask();
    machine.Do(kPool, "delete", pool);
    EXPECT_THAT(Column(machine.Overview()["storagePools"], "id"), ElementsAre("pool_2"));
    EXPECT_THAT(Luns(), ElementsAre("raw"));
    EXPECT_THAT(machine.State()["services"]["shares"], IsEmpty());
    // The services stop before the database is moved and the volume removed, and start only once
    // the space is gone. The trim task and setting go before the space, so a failure there still
    // leaves a pool to retry on. The lock is given back last.
    ExpectOrder({"StorageUtil::ProgressBegin", "KOVASpaceLock", "KOVARAIDResyncSpeedMinimize",
                 "ActionLog::Delete", "StorageUtil::StopAllServices", "Volume::CheckAndMovePgSQL",
                 "Volume::CheckAndMoveEPJournal", "Pool::RemoveChildOnPool", "KOVASchedTaskRemove",
                 "KOVASpaceTrimEnableSet", "Space::Delete", "ActionLog::Delete",
                 "StorageUtil::StartAllServices", "StorageUtil::ProgressEnd", "KOVARAIDStripeCacheTune",
                 "KOVARAIDResyncSpeedUpdate", "KOVASpaceUnLock"});
    EXPECT_EQ(machine.Args("StorageUtil::ProgressEnd"), Ids(-1));
}

TEST_F(PoolDeletion, AFailureKeepsThePoolAndRestartsTheServicesThatWereStopped)
{
    const Object fail{{"fail", true}};
    // The last column says how often the services are started again: not at all when the lock or
    // the stop itself fails, once for a failure after the stop. The row that throws has to clean
    // up just like one that returns a failure.
    const std::tuple<const char*, Object, size_t> rows[] = {
        {"KOVASpaceLock", fail, 0},
        {"StorageUtil::StopAllServices", fail, 0},
        {"Volume::CheckAndMovePgSQL", fail, 1},
        {"Volume::CheckAndMoveEPJournal", fail, 1},
        {"Pool::RemoveChildOnPool", fail, 1},
        {"Pool::RemoveChildOnPool", {{"throw", "out of luck"}}, 1},
    };
    const auto before = machine.Overview();
    for (const auto& [call, fault, restarts] : rows) {
        SCOPED_TRACE(call);
        Afresh();
        machine.Fault(call, fault);
        machine.Do(kPool, "delete", pool);
        EXPECT_THAT(machine.Actions("Delete").back(), Ended(false));
        EXPECT_THAT(machine.Trace("StorageUtil::StartAllServices"), SizeIs(restarts));
        // The progress record is closed once on each of these roads, even when the lock was never
        // taken.
        EXPECT_THAT(machine.Trace("StorageUtil::ProgressEnd"), SizeIs(1));
        EXPECT_EQ(machine.Overview(), before);
    }
}

TEST_F(PoolDeletion, ATrimTaskThatStaysKeepsThePoolForTheRetry)
{
    AddTrimTask();
    // A retry needs the pool to address. If the pool went while its task stayed, nothing would be
    // left through which to remove the task.
    machine.Fail("KOVASchedTaskRemove");
    machine.Do(kPool, "delete", pool);
    EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Began(), Ended(false)));
    EXPECT_FALSE(machine.Pool("pool_1").isNull());
    EXPECT_TRUE(HasTrimTask());

    machine.ClearFaults();
    machine.Do(kPool, "delete", pool);
    EXPECT_TRUE(machine.Pool("pool_1").isNull());
    EXPECT_FALSE(HasTrimTask());
}

TEST_F(PoolDeletion, PackagesStandInTheWayOfBothInterfaces)
{
    machine.EditState([](Json::Value& state) {
        state["services"]["packages"] = J(R"([{"name": "Mail", "volume": "/volume1"}])");
    });
    // Force does not get past an installed package; the answer names the volume and the package
    // that block the deletion.
    const Answer answer = machine.Call(kPool, "delete", pool.With({{"force", true}}));
    EXPECT_THAT(answer, Refused(101));
    EXPECT_EQ(answer.Extra()["errinfo"]["key"], "error_remove_vol_dep_packages");
    EXPECT_EQ(answer.Extra()["errinfo"]["params"], Ids("/volume1", "Mail"));
    EXPECT_THAT(machine.Call(kCorePool, "delete", pool), Refused(101, {}));
}

TEST_F(PoolDeletion, ABlockLunGoesWithItsSpace)
{
    // Two ids are sent but only the first is acted on: raw goes, while db stays until it is named
    // by itself below.
    machine.Do(kPool, "remove_lun", {{"lid", Ids(3, 2)}});
    EXPECT_THAT(Luns(), ElementsAre("file", "db"));
    EXPECT_EQ(machine.Disk("sdb")["used_by"], "");
    ExpectOrder({"iSCSIUtil::SetEnableLog", "StorageUtil::ProgressBegin", "KOVASpaceLock",
                 "ActionLog::Delete", "iSCSIUtil::RemoveLun", "Space::Delete", "ActionLog::Delete",
                 "StorageUtil::ProgressEnd", "KOVARAIDResyncSpeedUpdate", "KOVARAIDStripeCacheTune",
                 "KOVASpaceMetaFree", "KOVASpaceUnLock"});

    machine.Do(kPool, "remove_lun", {{"lid", Ids(2)}});
    EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Began(), Ended(true), Began(), Ended(true)));
    // db gave back its 500, which leaves the 1000 of volume_1.
    EXPECT_EQ(machine.Pool("pool_1")["size"]["used"], "1000");
}

TEST_F(PoolDeletion, AFileLunOrAnUnknownOneDeletesNothing)
{
    const auto before = machine.Overview();
    machine.Do(kPool, "remove_lun", {{"lid", Ids(1)}});
    machine.Do(kPool, "remove_lun", {{"lid", Ids(9)}});
    // There is an end entry for each request but no start entry: the work gave up before it began
    // to delete.
    EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Ended(false), Ended(false)));
    EXPECT_EQ(machine.Overview(), before);
}

TEST_F(PoolDeletion, AStaleLunRemovalLeavesTheLunThatTookItsId)
{
    const Object removal{{"lid", Ids(2)}};
    // One hold comes while the worker looks up the space, the other when it asks for the lock, so
    // the change of LUN falls before the lock is held in both cases.
    for (const char* call : {"Space::GetCurrent", "KOVASpaceLock"}) {
        SCOPED_TRACE(call);
        // The wait below counts two CreateOnPool entries, so those of the previous round have to
        // be gone.
        machine.Forget();
        HeldThenDoneAgain(machine, call, "remove_lun", removal);
        EXPECT_THAT(
            machine.Call(
                kLun, "create_block_lun_on_pool",
                {{"pool_path", "pool_1"}, {"allocate_size", "500"}, {"iscsi_lun", Object{{"name", "db"}}}}),
            Succeeded());
        // Listed from its start, the new LUN is awaited to the end of its creation.
        Await("the new LUN", [&] {
            // The ids 1 and 3 are still taken, so the new LUN gets 2, the very id that the held
            // removal was asked to delete. The two entries are the start and the end of its
            // creation.
            return Entry(machine.Overview()["iscsiLuns"], "name", "db")["lid"] == 2 &&
                   machine.Actions("CreateOnPool").size() == 2;
        });
        // The held worker wakes up to a LUN with the id and name that it expects, so neither is
        // enough to recognise its target.
        machine.Release(call);
        machine.Wait();
        // The order is left open, since the new LUN need not be listed where the old one was.
        EXPECT_THAT(Luns(), UnorderedElementsAre("file", "db", "raw"));
        EXPECT_THAT(Column(machine.State()["spaces"], "id"), Contains("iscsilun_db"));
        EXPECT_THAT(machine.Actions("Delete").back(), Ended(false));
        EXPECT_THAT(machine.Log(), HasSubstr("is another since the request"));
    }
}

/// pool_1 on sdb and sdc with /volume1, which holds the database; /volume2 on sdd, a space of its own.
class PoolWithTheDatabase : public PoolTest {
protected:
    void SetUp() override
    {
        NewVolume("raid_1", Ids("sdb", "sdc"), {{"is_pool_child", true}, {"allocate_size", "1000"}});
        NewVolume("basic", Ids("sdd"));
        // The tests mean nothing unless the pool's volume holds the database, so the setup stops
        // here if it does not.
        ASSERT_EQ(machine.State()["services"]["database_volume"], "/volume1");
        machine.Forget();
    }
};

TEST_F(PoolWithTheDatabase, ADeletionThatCannotNameItsVolumesChangesNothing)
{
    // The listing that the deletion asks when the pool seems to hold no volume fails too, or sees one.
    const char* const failing[][2] = {{"Space::GetReferencePath", ""},
                                      {"Space::GetReferencePath", "KOVASpaceInfoEnum"}};
    const auto before = machine.State();
    for (const auto& calls : failing) {
        SCOPED_TRACE(calls[1]);
        Afresh();
        for (const char* call : calls) {
            if (*call != '\0') {
                machine.Fail(call);
            }
        }
        machine.Do(kPool, "delete", pool);
        // The job has already written its start entry when it finds that it can't name the
        // volumes. It has to end there, before a service is stopped or a child removed.
        EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Began(), Ended(false)));
        EXPECT_THAT(machine.Trace("StorageUtil::StopAllServices"), IsEmpty());
        EXPECT_THAT(machine.Trace("Pool::RemoveChildOnPool"), IsEmpty());
        // An empty answer from a failed lookup must not be taken for an empty pool, or the pool
        // would go along with the database on it.
        EXPECT_EQ(machine.State()["spaces"], before["spaces"]);
        EXPECT_EQ(machine.State()["services"], before["services"]);
    }
}

/// A pool on sdi and sdj whose trim is scheduled.
class PoolTrim : public PoolTest {
protected:
    void NewTrimmedPool()
    {
        machine.Do(kPool, "create", {{"device_type", "raid_1"}, {"disk_id", Ids("sdi", "sdj")}});
        machine.Do(kVolume, "ssd_trim_save", trim);
        // In a helper, ASSERT only returns from the helper, so a test that calls it carries on
        // after a failure here.
        ASSERT_EQ(Trim()["enable"], true);
        machine.Forget();
    }

    Json::Value Trim() { return machine.Do(kVolume, "ssd_trim_get", trim)["ssd_trim"]; }

    // The trim is saved under the path of the space and not under an id, so a setting left behind
    // would pass to the next pool made at /dev/vg1.
    const Object trim{{"space_path", "/dev/vg1"},
                      {"enable", true},
                      {"num_id", 1},
                      {"schedule", Object{{"hour", 3}, {"minute", 15}}}};
};

TEST_F(PoolTrim, AKilledDeletionLeavesNoTrimToTheNextPoolAtItsPath)
{
    // The worker is killed at each call in turn that reads or clears the trim, so the retry meets
    // a different half-done state in each round.
    for (const char* call : {"KOVASpaceTrimEnableGet", "KOVASchedTaskRemove", "KOVASpaceTrimEnableSet"}) {
        SCOPED_TRACE(call);
        Afresh();
        NewTrimmedPool();
        machine.Hold(call, 0, Machine::kForkedOnly);
        EXPECT_THAT(machine.Call(kPool, "delete", pool), Succeeded());
        machine.Kill(machine.Reached(call));
        // The hold has to go before the retry, whose worker would otherwise stop at the same call.
        machine.Release(call);
        machine.Wait();
        // The retry finishes what the killed deletion left.
        EXPECT_THAT(machine.Call(kPool, "delete", pool), Succeeded());
        machine.Wait();
        EXPECT_TRUE(machine.Pool("pool_1").isNull());
        EXPECT_FALSE(HasTrimTask());

        machine.Do(kPool, "create", {{"device_type", "raid_1"}, {"disk_id", Ids("sdk", "sdl")}});
        // The check after this one only says something if the new pool really got the old path.
        ASSERT_EQ(machine.Pool("pool_1")["space_path"], "/dev/vg1");
        // The new pool never asked for a trim, so an enabled one could only come from its
        // predecessor.
        EXPECT_EQ(Trim()["enable"], false);
        machine.Do(kPool, "delete", pool);
    }
}

/// Where a pool's deletion waits while the same deletion runs and the next pool gets the path.
class StalePoolDeletion : public PoolTest, public WithParamInterface<const char*> {};

TEST_P(StalePoolDeletion, LeavesThePoolThatTookItsPathAndItsVolume)
{
    const std::string call = GetParam();
    NewPoolWithVolume();
    machine.Forget();
    // On return pool_1 is gone and its path is free, while the first deletion is still waiting.
    HeldThenDoneAgain(machine, call, "delete", pool);
    // The new pool uses other disks, so the disks checked at the end tell it from the old one.
    EXPECT_THAT(machine.Call(kPool, "create", {{"device_type", "raid_1"}, {"disk_id", Ids("sdd", "sde")}}),
                Succeeded());
    Await("the new pool", [&] {
        const auto made = machine.Pool("pool_1");
        // A pool is listed while it is still being created, so its presence alone does not show
        // that it is ready.
        return !made.isNull() && made["is_actioning"] == false;
    });
    EXPECT_THAT(machine.Call(kVolume, "create_on_existing_pool",
                             {{"pool_path", "pool_1"}, {"allocate_size", "1000"}}),
                Succeeded());
    // Two entries are the start and the end of the creation; the setup's own were cleared by
    // Forget.
    Await("the new volume", [&] { return machine.Actions("CreateOnPool").size() == 2; });
    machine.Release(call);
    machine.Wait();

    EXPECT_EQ(machine.Pool("pool_1")["disks"], Ids("sdd", "sde"));
    EXPECT_EQ(machine.Volume("volume_1")["status"], "normal");
    EXPECT_THAT(machine.Actions("Delete").back(), Ended(false));
    EXPECT_THAT(machine.Log(), HasSubstr("is another since the request"));
    // The one stop belongs to the deletion that ran through. The late one has to give up before it
    // touches the services of the new volume.
    EXPECT_THAT(machine.Trace("StorageUtil::StopAllServices"), SizeIs(1));
}

INSTANTIATE_TEST_SUITE_P(Holds, StalePoolDeletion,
                         Values("Volume::ToUISpaceID", "StorageUtil::ProgressBegin"),
                         [](const TestParamInfo<const char*>& row) {
                             // GoogleTest takes no colons in a parameter's name, so
                             // "Volume::ToUISpaceID" becomes "VolumeToUISpaceID".
                             std::string name = row.param;
                             std::erase(name, ':');
                             return name;
                         });

} // namespace
