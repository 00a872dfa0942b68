// A cancel or a creation that waited acts on the LUN and the targets that its request named, never on those
// that took their names or ids meanwhile.
#include "iscsi/IscsiTest.h"

#include <future>
#include <map>

namespace {

class ReplacedLuns : public IscsiTest {
protected:
    /// Targets "vm" (1, with CHAP) and "db" (2).
    ReplacedLuns()
    {
        machine.Do(kTargets, "create",
                   Target("vm").With({{"chap", true}, {"username", "ann"}, {"password", "secret"}}));
        machine.Do(kTargets, "create", Target("db"));
    }

    /// Calls in another thread, and returns once the request, or the job that it forked, is at the call.
    std::future<Answer> CallHeld(const std::string& call, const char* method, const Object& params,
                                 bool forked = false)
    {
        machine.Hold(call, 0, forked);
        auto answer =
            std::async(std::launch::async, [=, this] { return machine.Call(kLun, method, params); });
        machine.Reached(call);
        machine.ClearFaults();
        return answer;
    }

    /// "b2" with a target of its own (3), its worker killed before it put the LUN into service.
    void KillACreation()
    {
        machine.Hold("iSCSI::AddLunToTarget", 0, Machine::kForkedOnly);
        EXPECT_THAT(machine.Call(kLun, "create_block_lun", OnDisks("sdc", "sdd").With(withTarget)),
                    Succeeded());
        machine.Kill(machine.Reached("iSCSI::AddLunToTarget"));
        machine.ClearFaults();
        ASSERT_EQ(Lun("b2")["status"], "unavailable");
        machine.Forget();
    }

    /// A creation of b2 whose worker is about to map the LUN when a cancel takes its array away and waits; it
    /// returns the cancel once the creation has ended, false.
    std::future<Answer> StopACreation(const Object& params)
    {
        machine.Hold("iSCSI::AddLunToTarget", 0, Machine::kForkedOnly);
        EXPECT_THAT(machine.Call(kLun, "create_block_lun", params), Succeeded());
        machine.Reached("iSCSI::AddLunToTarget");
        machine.ClearFaults();
        auto cancel = CallHeld("iSCSI::RemoveBlockLunConf", "cancel_iscsilun_create", cancelB2);
        machine.Release("iSCSI::AddLunToTarget");
        Await("the stopped creation's end", [&] { return machine.Actions("Create").size() == 2; });
        EXPECT_THAT(machine.Actions("Create"), ElementsAre(Began(), Ended(false)));
        return cancel;
    }

    static Object OnDisks(const char* first, const char* second)
    {
        return Named("b2").With({{"device_type", "raid_1"}, {"disk_id", Ids(first, second)}});
    }

    /// The LUN "b2" that took the name: in service on its own disks and served by "db".
    void ExpectTheNewB2()
    {
        EXPECT_EQ(Lun("b2")["status"], "normal");
        EXPECT_EQ(Entry(machine.State()["spaces"], "reference", "b2")["members"][0]["disk"], "sde");
        EXPECT_EQ(Entry(Targets(), "name", "db")["mapped_luns"], Ids(Lun("b2")["lid"]));
    }

    const Object withTarget{{"create_target", true}};
    const Object newB2 = OnDisks("sde", "sdf").With({{"mapped_targets", Ids(2)}});
    const Object cancelB2{{"space_id", "iscsilun_b2"}};
};

struct StaleCancel {
    const char* call; ///< where the cancel waits
    const char* meanwhile;
    bool whole; ///< whether the new b2 is made whole before the cancel goes on, or waits to be put into
                ///< service
};

void PrintTo(const StaleCancel& row, std::ostream* out)
{
    *out << row.call << ", " << row.meanwhile << (row.whole ? ", made whole" : ", being made");
}

class AStaleCancel : public ReplacedLuns, public WithParamInterface<StaleCancel> {};

TEST_P(AStaleCancel, LeavesTheLunThatTookTheNameAndItsCreationAlone)
{
    const auto& [call, meanwhile, whole] = GetParam();
    KillACreation();
    auto cancel = CallHeld(call, "cancel_iscsilun_create", cancelB2);
    if (std::string(meanwhile) == "cancel") {
        EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", cancelB2), Succeeded());
    } else {
        machine.Do(kLun, "remove", {{"lid", Ids(Lun("b2")["lid"])}});
    }
    if (whole) {
        machine.Do(kLun, "create_block_lun", newB2);
    } else {
        machine.Hold("KOVAiSCSILunUpdate", 0, Machine::kForkedOnly);
        EXPECT_THAT(machine.Call(kLun, "create_block_lun", newB2), Succeeded());
        machine.Reached("KOVAiSCSILunUpdate");
        machine.ClearFaults();
    }
    machine.Release(call);
    EXPECT_THAT(cancel.get(), Refused(101, Object()));
    machine.Release("KOVAiSCSILunUpdate");
    machine.Wait();
    ExpectTheNewB2();
    EXPECT_THAT(machine.Actions("Create"), ElementsAre(Began(), Ended(true)));
    // The second cancel, or the removal, took the killed creation's target: none is left for the stale one.
    EXPECT_THAT(Column(Targets(), "name"), ElementsAre("vm", "db"));
}

INSTANTIATE_TEST_SUITE_P(Holds, AStaleCancel,
                         Values(StaleCancel{"iSCSI::RemoveLun", "cancel", true},
                                StaleCancel{"iSCSI::RemoveLun", "cancel", false},
                                StaleCancel{"iSCSI::RemoveLun", "remove", true},
                                StaleCancel{"iSCSI::GetTargetConf", "remove", true},
                                StaleCancel{"Space::Cancel", "cancel", false}));

TEST_F(ReplacedLuns, ACancelThatWaitedAfterItStoppedTheCreationLeavesTheLunThatTookTheName)
{
    auto cancel = StopACreation(OnDisks("sdc", "sdd").With(withTarget));
    // The stopped creation has taken itself back, and a new b2 is made.
    machine.Wait();
    machine.Do(kLun, "create_block_lun", newB2);
    machine.Release("iSCSI::RemoveBlockLunConf");
    EXPECT_THAT(cancel.get(), Succeeded()) << "the creation that it was asked for was stopped";
    ExpectTheNewB2();
    EXPECT_THAT(Column(Targets(), "name"), ElementsAre("vm", "db"));
}

TEST_F(ReplacedLuns, AStoppedCreationPutsNothingIntoServiceAndEndsFalse)
{
    auto cancel = StopACreation(OnDisks("sdc", "sdd").With({{"mapped_targets", Ids(2)}}));
    EXPECT_NE(Lun("b2")["status"], "normal");
    EXPECT_EQ(Entry(Targets(), "name", "db")["mapped_luns"], Ids());
    machine.Release("iSCSI::RemoveBlockLunConf");
    EXPECT_THAT(cancel.get(), Succeeded());
    machine.Wait();
    EXPECT_THAT(Luns(), IsEmpty());
    EXPECT_EQ(Entry(machine.State()["spaces"], "reference", "b2"), Json::nullValue);
}

TEST_F(ReplacedLuns, AStaleCancelOfAFileLunKillsNoWorkerOfTheLunThatTookTheName)
{
    machine.Do(kLun, "create", FileLun("f1").With({{"mapped_targets", Ids(1)}}));
    auto cancel =
        CallHeld("KOVAiSCSILunProgressGet", "cancel_iscsilun_create", {{"space_id", "iscsilun_f1"}});
    machine.Do(kLun, "remove", {{"lid", Ids(1)}});
    machine.Hold("Space::Create", 0, Machine::kForkedOnly);
    EXPECT_THAT(machine.Call(kLun, "create_block_lun",
                             Named("f1").With({{"device_type", "raid_1"}, {"disk_id", Ids("sdc", "sdd")}})),
                Succeeded());
    const int worker = machine.Reached("Space::Create");
    machine.ClearFaults();
    machine.Release("KOVAiSCSILunProgressGet");
    EXPECT_THAT(cancel.get(), Refused(101, Object()));
    EXPECT_FALSE(Machine::HasEnded(worker));
    machine.Release("Space::Create");
    machine.Wait();
    EXPECT_EQ(Lun("f1")["status"], "normal");
    EXPECT_THAT(machine.Actions("Create"), ElementsAre(Began(), Ended(true)));
}

TEST_F(ReplacedLuns, ACancelKilledAfterItTookTheTargetIsTakenUpAgainByItsRetry)
{
    KillACreation();
    machine.Hold("KOVAiSCSITargetRemove");
    auto killed = std::async(std::launch::async,
                             [&] { return machine.Call(kLun, "cancel_iscsilun_create", cancelB2); });
    machine.Kill(machine.Reached("KOVAiSCSITargetRemove"));
    killed.get();
    machine.ClearFaults();
    EXPECT_THAT(machine.Call(kLun, "cancel_iscsilun_create", cancelB2), Succeeded());
    EXPECT_THAT(Luns(), IsEmpty());
    EXPECT_THAT(Column(Targets(), "name"), ElementsAre("vm", "db"));
    EXPECT_THAT(machine.State()["iscsi"]["tasks"], IsEmpty());
    EXPECT_EQ(Entry(machine.State()["spaces"], "reference", "b2"), Json::nullValue);
}

TEST_F(ReplacedLuns, ARemovalOfAnUnfinishedLunTakesTheTargetThatItsCreationMadeForIt)
{
    KillACreation();
    const Object remove{{"lid", Ids(Lun("b2")["lid"])}};
    // Killed once the target has gone: the LUN stays, and the next removal takes what is left.
    machine.Hold("KOVAiSCSITargetRemove", 0, Machine::kForkedOnly);
    EXPECT_THAT(machine.Call(kLun, "remove", remove), Succeeded());
    machine.Kill(machine.Reached("KOVAiSCSITargetRemove"));
    machine.ClearFaults();
    EXPECT_THAT(Luns(), ElementsAre("b2"));
    machine.Do(kLun, "remove", remove);
    EXPECT_THAT(Luns(), IsEmpty());
    EXPECT_THAT(Column(Targets(), "name"), ElementsAre("vm", "db"));
    EXPECT_THAT(machine.State()["iscsi"]["tasks"], IsEmpty());
    // The next LUN gets the id, and nothing of the old one's creation is left to be taken for its own.
    machine.Do(kLun, "create_block_lun", newB2);
    ExpectTheNewB2();
}

/// Where a block LUN's creation waits while its target goes and another is given the id.
struct Waiting {
    const char* method;
    const char* call;
};

void PrintTo(const Waiting& row, std::ostream* out)
{
    *out << row.method << " at " << row.call;
}

class ACreationThatWaited : public ReplacedLuns, public WithParamInterface<Waiting> {};

TEST_P(ACreationThatWaited, MapsToNoTargetThatTookTheIdOfOneItWasAskedFor)
{
    const std::map<std::string, Object> ways = {
        {"create_block_lun", OnDisks("sdc", "sdd")},
        {"create_block_lun_on_pool", Named("b2").With({{"pool_path", "pool_1"}, {"allocate_size", "400"}})},
        {"deploy_unused", Named("b2").With({{"space_path", "/dev/md3"}})},
    };
    const Object& params = ways.at(GetParam().method);
    machine.Hold(GetParam().call, 0, Machine::kForkedOnly);
    EXPECT_THAT(machine.Call(kLun, GetParam().method, params.With({{"mapped_targets", Ids(1)}})),
                Succeeded());
    machine.Reached(GetParam().call);
    machine.ClearFaults();
    // Not waited for with the job: it waits itself.
    EXPECT_THAT(machine.Call(kTargets, "remove", {{"tid", "1"}, {"lids", Ids()}}), Succeeded());
    Await("the target's removal", [&] { return Column(Targets(), "name") == Texts{"db"}; });
    EXPECT_THAT(machine.Call(kTargets, "create", Target("other")), Succeeded());
    ASSERT_EQ(Entry(Targets(), "name", "other")["tid"], 1);
    machine.Release(GetParam().call);
    machine.Wait();
    EXPECT_EQ(Entry(Targets(), "name", "other")["mapped_luns"], Ids());
    EXPECT_THAT(Luns(), IsEmpty());
    EXPECT_THAT(machine.Log(), HasSubstr("is another since the request"));
}

INSTANTIATE_TEST_SUITE_P(Holds, ACreationThatWaited,
                         Values(Waiting{"create_block_lun", "KOVASpaceLock"},
                                Waiting{"create_block_lun", "iSCSI::AddLunToTarget"},
                                Waiting{"create_block_lun_on_pool", "KOVASpaceLock"},
                                Waiting{"deploy_unused", "KOVASpaceLock"},
                                Waiting{"deploy_unused", "iSCSI::AddLunToTarget"}));

} // namespace
