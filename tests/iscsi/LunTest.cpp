/*
 * Sends LUN requests to the machine that IscsiTest describes and checks the answers, the state
 * left behind, the log and the order of calls. Many requests name lid 1 outright, so their tests
 * make "db" first on a machine without LUNs. Where a job has to be caught midway, a test either
 * stretches time with SetTimeScale or stops a call with Hold, waits for it with Reached and lets
 * it go with Release. Forget empties the trace and the log before a step whose own calls are to be
 * checked.
 */
#include "iscsi/IscsiTest.h"

#include <future>

namespace {

class FileLuns : public IscsiTest {
protected:
    // Hands back the answer unchecked, so that a test can expect a refusal as well as a success.
    Answer Snapshot(const char* mode, const Object& more)
    {
        return machine.Call(kLun, "snapshot", more.With({{"mode", mode}, {"lid", 1}}));
    }
    Texts Snapshots() { return Column(machine.Do(kLun, "load_snapshot", {{"lid", 1}})["snapshots"], "name"); }

    const Object clone = Named("copy").With({{"parent_lun", Object{{"lid", 1}}}});
    // The empty list is there on purpose: an update without mapped_targets is refused with 101, as
    // RefusalsChangeNothing shows.
    const Object update{{"lid", 1}, {"mapped_targets", Ids()}};
};

TEST_F(FileLuns, ALunIsCreatedMappedSnapshottedClonedGrownAndRemoved)
{
    machine.Do(kLun, "create", FileLun("db"));
    machine.Do(kTargets, "create", Target("vm"));
    EXPECT_THAT(Snapshot("take", {{"name", "monday"}, {"lock", true}}), Succeeded());
    EXPECT_THAT(Snapshot("take", {{"name", "tuesday"}}), Succeeded());
    // Comes after both snapshots were taken at size 100, on which the sizes further down depend.
    EXPECT_EQ(machine.Do(kLun, "update", update.With({{"size", "1000"}, {"mapped_targets", Ids(1)}})),
              Object({{"lid", 1}, {"size", "1000"}}));
    EXPECT_EQ(Targets()[0]["mapped_luns"], Ids(1));

    machine.Do(kLun, "clone", clone);
    EXPECT_THAT(Snapshot("clone", Named("old").With({{"parent_lun", Object{{"lid", 1}, {"sid", 1}}}})),
                Succeeded());
    // "db" has grown to 1000 and "copy" was cloned from it after that, but "old" comes from
    // snapshot 1, taken at 100. The volume therefore holds 1000 + 1000 + 100 = 2100.
    EXPECT_THAT(Column(machine.Overview()["iscsiLuns"], "size"), ElementsAre("1000", "1000", "100"));
    EXPECT_EQ(machine.Volume("volume_1")["size"]["used"], "2100");

    // Snapshot 1 is locked and 2 is not, yet both stay: one locked snapshot refuses the whole
    // deletion. Once 1 has been unlocked it can be deleted.
    EXPECT_THAT(Snapshot("delete", {{"sids", Ids(1, 2)}}), Refused(18990517));
    EXPECT_THAT(Snapshots(), ElementsAre("monday", "tuesday"));
    EXPECT_THAT(Snapshot("edit", {{"sid", 1}, {"lock", false}}), Succeeded());
    EXPECT_THAT(Snapshot("delete", {{"sids", Ids(1)}}), Succeeded());
    EXPECT_THAT(Snapshots(), ElementsAre("tuesday"));
    EXPECT_THAT(Snapshot("restore", {{"sid", 2}}), Succeeded());
    // The restored snapshot brings back the size it was taken at, 100, and undoes the growth to
    // 1000.
    EXPECT_EQ(Lun("db")["size"], "100");

    machine.Forget();
    // The illegal id does not make the request fail, but it ends the work: "db", named before it,
    // goes, while "copy" and "old" stay although a 3 follows.
    EXPECT_EQ(machine.Do(kLun, "remove", {{"lid", Ids(1, "x", 3)}}), Object());
    EXPECT_THAT(Luns(), ElementsAre("copy", "old"));
    EXPECT_EQ(Targets()[0]["mapped_luns"], Ids());
    EXPECT_THAT(machine.Log(), HasSubstr("Illegal lid"));
    // The progress is written before the lock is taken, and the lock is given back after the
    // removal, just before the job exits.
    ExpectOrder({"iSCSIUtil::RemoveLunWriteProgress", "KOVASpaceLock", "iSCSIUtil::RemoveLun",
                 "KOVARAIDStripeCacheTune", "KOVASpaceUnLock", "_exit"});
}

TEST_F(FileLuns, TheListIsPagedAndShowsSinksAndBlockLunsOnRequest)
{
    machine.Describe({{"iscsi", J(R"({"luns": [{"lid": 1, "name": "a", "location": "/volume1"},
        {"lid": 2, "name": "sink", "location": "/volume1", "sink": true}, {"lid": 3, "name": "block"},
        {"lid": 4, "name": "b", "location": "/volume1"}]})")}});
    // An offset of 1 skips the first LUN that passes the filter. By default "a" and "b" pass,
    // which leaves "b"; with sinks it is "a", "sink", "b", and the limit of 1 leaves "sink"; with
    // block LUNs it is "a", "block", "b", which leaves the last two.
    const auto list = [&](const Object& params) {
        return Column(
            machine.Do(kLun, "list", Object{{"offset", 1}, {"limit", INT_MAX}}.With(params))["luns"], "name");
    };
    EXPECT_THAT(list({}), ElementsAre("b"));
    EXPECT_THAT(list({{"blSink", true}, {"limit", 1}}), ElementsAre("sink"));
    EXPECT_THAT(list({{"is_include_blun", true}}), ElementsAre("block", "b"));
}

TEST_F(FileLuns, RefusalsChangeNothing)
{
    machine.Do(kLun, "create", FileLun("db"));
    const auto before = machine.State();
    // "db" takes 100 of the 3000 bytes of /volume1, so 2901 more would make 3001, one too many. An
    // update to 99 is refused because it would shrink the LUN. The update to 3001 also carries a
    // new name, which must not be kept when the size is refused.
    const std::tuple<const char*, Object, int> cases[] = {
        {"list", {{"offset", 0}, {"limit", 1}, {"blSink", "yes"}}, 101},
        {"create", FileLun("db"), 18990513},
        {"create", FileLun("big", "2901"), 18990514},
        {"create", FileLun("a").With({{"mapped_targets", Ids(9)}}), 18990511},
        {"create", FileLun("a").With({{"ignore_soft_feasibility", "yes"}}), 101},
        {"create", FileLun("/volume1"), 101},
        {"create", FileLun("a..b"), 101},
        {"create", FileLun("iscsilun_db"), 101},
        {"create", FileLun(std::string(65, 'a')), 101},
        {"clone", clone.With({{"iscsi_lun", 7}}), 101},
        {"clone", clone.With({{"parent_lun", Object{{"lid", 2}}}}), 18990510},
        {"update", update.Without("mapped_targets"), 101},
        {"update", update.With({{"size", "99"}}), 101},
        {"update", update.With({{"name", "new"}, {"size", "3001"}}), 101},
        {"remove", {{"lid", 1}}, 101},
        {"snapshot", {{"mode", "melt"}, {"lid", 1}}, 101},
        {"load_snapshot", {{"lid", "1"}}, 101},
        {"set_sched_snapshot", {{"lid", 1}, {"general", Object()}}, 101},
        {"load_sched_snapshot", {}, 101},
        {"load_sched_snapshot", {{"lid", "1"}}, 117},
        {"load_sched_snapshot", {{"lid", 2}}, 117},
        {"load_lunbackup_tasks", {{"lids", Ids("x")}, {"uuids", Ids("u")}}, 101},
    };
    for (const auto& [method, params, code] : cases) {
        EXPECT_THAT(machine.Call(kLun, method, params), Refused(code)) << method << Text(params);
    }
    EXPECT_EQ(machine.Call(kLun, "create", FileLun("db")).Extra()["errinfo"]["desc"],
              "The name is already in use");
    EXPECT_THAT(machine.Log(), HasSubstr("error code: 18990514 (Not enough space) [{"));
    // Compared once after the whole table, so a change made by any of the refused requests shows
    // up here.
    EXPECT_EQ(machine.State(), before);
}

TEST_F(FileLuns, OnlyARefusalOrAFailureOfTheFeasibilityCheckStopsAChange)
{
    machine.Describe({{"feasibility", J(R"([{"type": 51, "level": "soft", "reason": "busy"},
                                            {"type": 52, "level": "hard", "reason": "replicated"}])")}});
    // A return of 7 is neither a refusal nor a failure, so the creation that follows goes through.
    machine.Fault("iSCSIUtil::CreateLunFeasibilityCheck", {{"return", 7}});
    machine.Do(kLun, "create", FileLun("db"));
    const Object ignoreSoft{{"ignore_soft_feasibility", true}};
    EXPECT_THAT(machine.Call(kLun, "clone", clone),
                Refused(18990606, J(R"({"check": {"iscsiluns": {"db": {"soft": ["busy"]}}}})")));
    // Ignoring soft reasons does not help against a hard one. The same flag lets the clone below
    // pass, against which a soft reason stands.
    EXPECT_THAT(machine.Call(kLun, "update", update.With(ignoreSoft)),
                Refused(18990605, J(R"({"check": {"iscsiluns": {"db": {"hard": ["replicated"]}}}})")));
    machine.Fail("iSCSIUtil::CreateLunFeasibilityCheck");
    EXPECT_THAT(machine.Call(kLun, "create", FileLun("other")), Refused(117, Object()));

    machine.Do(kLun, "clone", clone.With(ignoreSoft));
    EXPECT_THAT(Luns(), ElementsAre("db", "copy"));
}

TEST_F(FileLuns, ARemovalThatFailsAnswersOrStillCloses)
{
    machine.Do(kLun, "create", FileLun("db"));
    machine.Fail("QLIBCProcFork");
    EXPECT_THAT(machine.Call(kLun, "remove", {{"lid", Ids(1)}}), Refused(101, {}));
    EXPECT_THAT(machine.Log(), HasSubstr("Failed to fork a process"));

    // In both cases the request is answered with success, since the trouble comes in the forked
    // job. That job must still run its closing calls, even after an exception, and put the LUN
    // back to "normal".
    for (const auto& [call, fault] : {std::pair{"KOVASpaceLock", Object{{"fail", true}}},
                                      {"iSCSIUtil::RemoveLun", {{"throw", "ouch"}}}}) {
        // Also lifts the failing fork set above, without which no job would start.
        machine.ClearFaults();
        machine.Forget();
        machine.Fault(call, fault);
        machine.Do(kLun, "remove", {{"lid", Ids(1)}});
        ExpectOrder({"KOVARAIDStripeCacheTune", "KOVASpaceUnLock", "_exit"});
        EXPECT_EQ(Lun("db")["status"], "normal") << call;
    }
}

TEST_F(FileLuns, AWaitingRemovalNeverHitsALaterLun)
{
    machine.Do(kLun, "create", FileLun("db"));
    // Stops the job after it has marked the LUN as being deleted but before it removes anything.
    machine.Hold("KOVASpaceLock");
    machine.Call(kLun, "remove", {{"lid", Ids(1)}});
    machine.Reached("KOVASpaceLock");
    EXPECT_EQ(Lun("db")["status"], "deleting");
    // A removal is no creation to cancel.
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", {{"space_id", "iscsilun_db"}}),
                Refused(101, Object()));
    // The LUN goes meanwhile, behind the removal's back.
    machine.EditState([](Json::Value& state) { state["iscsi"]["luns"] = Json::arrayValue; });
    // With no LUN left, the new one may be given lid 1, which the held job still carries. The job
    // must therefore recognise its LUN by more than the lid.
    EXPECT_THAT(machine.Call(kLun, "create", FileLun("later")), Succeeded());
    machine.Release("KOVASpaceLock");
    machine.Wait();
    EXPECT_THAT(Luns(), ElementsAre("later"));
}

TEST_F(FileLuns, ASnapshotScheduleIsKept)
{
    machine.Do(kLun, "create", FileLun("db"));
    const Object task = J(
        R"({"lid": 1, "general": {"enabled": false, "name": "nightly"}, "schedule": {"hour": 3, "minute": 30}})");
    machine.Do(kLun, "set_sched_snapshot", task);
    EXPECT_THAT(machine.Call(kLun, "set_sched_snapshot", task.With({{"schedule", Object{{"hour", 24}}}})),
                Refused(101));
    // Equals the first task, so the refused one with hour 24 has overwritten nothing.
    EXPECT_EQ(machine.Do(kLun, "load_sched_snapshot", {{"lid", 1}}), task);
}

TEST_F(FileLuns, BackupTasksComeWithTheReasonsAgainstDeletingEachFileLun)
{
    // The hard reason has the argument "1" and so meets just lid 1, while the soft one has none
    // and shows up for "ub". LUN 3 has no location, is thus no file LUN, and gets no entry in the
    // check.
    machine.Describe({{"iscsi", J(R"({"luns": [
        {"lid": 1, "name": "a", "uuid": "ua", "location": "/volume1", "backup_tasks": ["nightly"]},
        {"lid": 2, "name": "b", "uuid": "ub", "location": "/volume1"}, {"lid": 3, "name": "c", "uuid": "uc"}]})")},
                      {"feasibility", J(R"([{"type": 3, "level": "hard", "reason": "in_use", "argument": "1"},
                                            {"type": 3, "level": "soft", "reason": "shared"}])")}});
    const Object all{{"lids", Ids(1, 2, 3)}, {"uuids", Ids("ua", "ub", "uc")}};
    EXPECT_EQ(machine.Do(kLun, "load_lunbackup_tasks", all), J(R"({
        "taskluns": [{"lid": 1, "name": "a"}], "tasks": [{"lid": 1, "name": "nightly"}],
        "check": {"iscsiluns": {"ua": {"hard": ["in_use"]}, "ub": {"soft": ["shared"]}}}})"));
    // The reasons are listed under uuids, so without these the check stays empty.
    EXPECT_EQ(machine.Do(kLun, "load_lunbackup_tasks", all.Without("uuids"))["check"], Object());

    // A failing check costs the answer its reasons but does not fail the request; the log names
    // the lid and the uuid concerned.
    machine.Fail("KOVAFeasibilityCheck");
    EXPECT_EQ(machine.Do(kLun, "load_lunbackup_tasks", all)["check"], Object());
    EXPECT_THAT(machine.Log(), HasSubstr("FeasibilityCheckDeleteFileLun internal error. [2] [ub]"));
}

TEST_F(FileLuns, CancellingKillsTheWriterAndRemovesTheLunWithItsTarget)
{
    // Stretches the creation, so that its writer is still at work when the cancel comes.
    machine.SetTimeScale(50);
    EXPECT_THAT(machine.Call(kLun, "create", FileLun("db").With({{"create_target", true}})), Succeeded());
    EXPECT_EQ(Lun("db")["status"], "creating");
    EXPECT_THAT(Snapshot("take", {}), Refused(18990516));

    machine.Do(kLun, "cancel_iscsilun_create", {{"space_id", "iscsilun_db"}});
    EXPECT_EQ(machine.Args("kill")[1], 9);
    // The LUN goes last, so that a cancel killed on the way leaves it for its retry to find what is left.
    ExpectOrder({"kill", "KOVAiSCSITargetRemove", "Task::finish", "KOVAiSCSILunConfRemove"});
    // A null value here means that no LUN, target or task is left.
    EXPECT_EQ(machine.State()["iscsi"], Json::Value());
    EXPECT_THAT(machine.Actions("CancelCreate"), ElementsAre(Began(), Ended(true)));
}

// A process's id is given out again once it has gone: a cancel that found the writer in the LUN's record
// kills no process that was given the writer's id after the writer ended.
TEST_F(FileLuns, CancellingKillsNoProcessThatWasGivenTheIdOfTheWriter)
{
    machine.SetTimeScale(50);
    EXPECT_THAT(machine.Call(kLun, "create", FileLun("db")), Succeeded());
    const int writer = machine.State()["jobs"][0]["pid"].asInt();
    // Stops the cancel when it has already chosen its process but has not yet signalled it, the
    // moment at which the id can change hands.
    machine.Hold("kill");
    // Runs in another thread because the held call does not return, while this thread has to end
    // the writer and start the stranger.
    auto cancel = std::async(std::launch::async, [this] {
        return machine.Call(kLun, "cancel_iscsilun_create", {{"space_id", "iscsilun_db"}});
    });
    machine.Reached("kill");
    machine.Kill(writer);
    const auto stranger = StrangerWithId(writer);
    machine.Release("kill");
    if (!stranger) {
        // Waits for the cancel, already let go, before the test is left.
        cancel.get();
        GTEST_SKIP() << "the writer's id could not be given to another process here";
    }
    EXPECT_THAT(cancel.get(), Succeeded());
    // The id now belongs to the stranger, so it must still name a living process.
    EXPECT_FALSE(Machine::HasEnded(writer)) << "the stranger was killed";
    EXPECT_EQ(machine.State()["iscsi"], Json::Value());
}

TEST_F(FileLuns, AWriterThatWasKilledLeavesItsLunOutOfServiceToBeTakenBack)
{
    machine.SetTimeScale(50);
    EXPECT_THAT(machine.Call(kLun, "create", FileLun("db")), Succeeded());
    machine.Kill(machine.State()["jobs"][0]["pid"].asInt());
    EXPECT_EQ(Lun("db")["status"], "unavailable");
    machine.Forget();
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", {{"space_id", "iscsilun_db"}}), Succeeded());
    // The writer is already gone, so the cancel has nobody to signal and must not use its old id.
    EXPECT_THAT(machine.Trace("kill"), IsEmpty());
    EXPECT_EQ(machine.State()["iscsi"], Json::Value());
}

TEST_F(FileLuns, ALateCancelKeepsALunThatWasMadeWithItsSnapshotsAndTarget)
{
    machine.SetTimeScale(0.01);
    machine.Do(kLun, "create", FileLun("db").With({{"create_target", true}}));
    machine.SetTimeScale(0);
    EXPECT_THAT(Snapshot("take", {{"name", "monday"}}), Succeeded());
    // As when its writer died after it had written the LUN through, but before it finished its task.
    machine.EditState([](Json::Value& state) {
        // The task names a target and a LUN that are both in service. A cancel that went by the
        // task alone would take them away.
        state["iscsi"]["tasks"].append(
            Object{{"id", "iscsi_target_1"}, {"properties", Object{{"tid", 1}, {"lid", 1}}}});
    });
    // Taken after the task was added, so the refused cancel has to leave that task in place too.
    const auto before = machine.State();
    machine.Forget();
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", {{"space_id", "iscsilun_db"}}),
                Refused(101, Object()));
    EXPECT_THAT(machine.Log(), HasSubstr("user failed to cancel [db] creation"));
    EXPECT_THAT(machine.Actions("CancelCreate"), ElementsAre(Began(), Ended(false)));
    EXPECT_EQ(machine.State(), before);
}

// A kill with pid 0 reaches the caller's whole process group, and one with -1 every process it may
// signal. A progress without a process must therefore lead to no kill at all.
TEST_F(FileLuns, CancellingSignalsNobodyWhenTheProgressNamesNoProcess)
{
    machine.Do(kLun, "create", FileLun("db"));
    machine.Fault("KOVAiSCSILunProgressGet", {{"return", 1}});
    // The failure and its log line show that the cancel got as far as the removal without a
    // signal. The space_id is the bare name here, and it finds the LUN just as "iscsilun_db" does
    // elsewhere.
    machine.Fail("KOVAiSCSILunDelete");
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", {{"space_id", "db"}}), Refused(101, Object()));
    EXPECT_THAT(machine.Trace("kill"), IsEmpty());
    EXPECT_THAT(machine.Log(), HasSubstr("Failed to remove lun [db]"));
}

} // namespace
