// Ids that a LUN or a target gives back are given out again: a job that gave one back, or that read one
// earlier, touches only what was its own, whatever another job does meanwhile.
#include "iscsi/IscsiTest.h"

#include <future>
#include <map>
#include <set>

namespace {

/// A call at which a job is held: the number of such calls that its process made before, and whether that
/// process is one that the request forked.
struct HoldPoint {
    std::string call;
    unsigned skip = 0;
    bool forked = false;
};

/// The calls of a request and of the processes that it forked, as a run without faults made them, but those
/// that both make, which a hold would stop in either.
std::vector<HoldPoint> HoldPoints(const Entries& trace)
{
    if (trace.empty()) {
        return {};
    }
    const Json::Value request = trace.front()["pid"];
    std::map<bool, std::set<std::string>> made;
    for (const auto& line : trace) {
        made[line["pid"] != request].insert(line["call"].asString());
    }
    std::vector<HoldPoint> points;
    std::map<std::pair<Json::Value, std::string>, unsigned> before;
    for (const auto& line : trace) {
        const std::string call = line["call"].asString();
        const bool forked = line["pid"] != request;
        const unsigned skip = before[{line["pid"], call}]++;
        if (!made[!forked].contains(call)) {
            points.push_back({call, skip, forked});
        }
    }
    return points;
}

std::string Where(const HoldPoint& point)
{
    return "held at " + point.call + " #" + std::to_string(point.skip + 1);
}

class GivenBackIds : public IscsiTest {
protected:
    /// Calls, held at the point, and returns once the call has been reached. A request that is held itself
    /// is answered in another thread, which does nothing else until it has been let go.
    std::future<Answer> CallHeld(const HoldPoint& point, const char* api, const char* method,
                                 const Object& params)
    {
        machine.Hold(point.call, point.skip, point.forked);
        std::future<Answer> answer;
        if (point.forked) {
            std::promise<Answer> answered;
            answered.set_value(machine.Call(api, method, params));
            answer = answered.get_future();
        } else {
            answer = std::async(std::launch::async, [=, this] { return machine.Call(api, method, params); });
        }
        machine.Reached(point.call, point.skip + 1);
        machine.ClearFaults();
        return answer;
    }

    /// Starts again from the state, with the logs and the trace empty.
    void Restore(const Json::Value& state)
    {
        machine.EditState([&](Json::Value& now) { now = state; });
        machine.Forget();
    }

    /// The trace of a request that runs alone from the state, which it then leaves as it was.
    Entries TraceOf(const Json::Value& state, const char* api, const char* method, const Object& params)
    {
        Restore(state);
        machine.Do(api, method, params);
        const auto trace = machine.Trace();
        Restore(state);
        return trace;
    }

    /// Makes "b", whole or held at its publish step, and meanwhile lets what is held go on to its end.
    void MakeB(bool whole, const std::function<void()>& letGo)
    {
        if (whole) {
            machine.Do(kLun, "create_block_lun", newB);
            return letGo();
        }
        machine.Hold("KOVAiSCSITargetEnable", 0, Machine::kForkedOnly);
        EXPECT_THAT(machine.Call(kLun, "create_block_lun", newB), Succeeded());
        machine.Reached("KOVAiSCSITargetEnable");
        machine.ClearFaults();
        letGo();
        machine.Release("KOVAiSCSITargetEnable");
        machine.Wait();
    }

    /// Holds a cancel of "a" at each of its calls in turn, from the state, while `meanwhile` runs and "b" is
    /// made, whole or up to its publish step. `check` gets the cancel's answer once both have ended.
    void HoldTheCancel(const Json::Value& state, const std::function<void()>& meanwhile,
                       const std::function<void(const Answer&)>& check)
    {
        for (const auto& point : HoldPoints(TraceOf(state, kLun, "cancel_iscsilun_create", cancelA))) {
            for (const bool whole : {true, false}) {
                SCOPED_TRACE("the cancel " + Where(point) +
                             (whole ? ", b made whole" : ", b held at its publish"));
                Restore(state);
                auto cancel = CallHeld(point, kLun, "cancel_iscsilun_create", cancelA);
                meanwhile();
                Answer answer;
                MakeB(whole, [&] {
                    machine.Release(point.call);
                    answer = cancel.get();
                });
                check(answer);
            }
        }
    }

    /// The LUN "b" is in service on a target of its own, and nothing else is there.
    void ExpectOnlyB()
    {
        EXPECT_THAT(Luns(), ElementsAre("b"));
        EXPECT_EQ(Lun("b")["status"], "normal");
        ASSERT_THAT(Targets(), SizeIs(1));
        EXPECT_EQ(Ids(Targets()[0]["enabled"], Targets()[0]["mapped_luns"]), Ids(true, Ids(Lun("b")["lid"])));
        EXPECT_THAT(machine.State()["iscsi"]["tasks"], IsEmpty());
        EXPECT_THAT(machine.Actions("Create"), ElementsAre(Began(), Ended(true)));
    }

    const Object withTarget{{"create_target", true}};
    const Object cancelA{{"space_id", "iscsilun_a"}};
    const Object newB =
        Named("b").With(withTarget).With({{"device_type", "raid_1"}, {"disk_id", Ids("sdc", "sdd")}});
};

/// A creation of "a" with a target of its own, killed before it put the LUN into service.
struct KilledCreation {
    const char* name;
    std::function<void(Machine&)> make;
};

void PrintTo(const KilledCreation& way, std::ostream* out)
{
    *out << way.name;
}

class CancelOfAKilledCreation : public GivenBackIds, public WithParamInterface<KilledCreation> {};

TEST_P(CancelOfAKilledCreation, TakesItsOwnTargetOnlyWhileANewLunMayGetItsId)
{
    GetParam().make(machine);
    ASSERT_EQ(Lun("a")["status"], "unavailable");
    const auto left = machine.State();
    const auto check = [&](const Answer& cancel) {
        EXPECT_THAT(cancel, Succeeded());
        ExpectOnlyB();
    };
    // The cancel held at each of its calls while "b" is made, and then the other way round.
    HoldTheCancel(
        left, [] {}, check);
    for (const auto& point : HoldPoints(TraceOf(left, kLun, "create_block_lun", newB))) {
        SCOPED_TRACE("the creation of b " + Where(point));
        Restore(left);
        auto created = CallHeld(point, kLun, "create_block_lun", newB);
        const Answer cancel = machine.Call(kLun, "cancel_iscsilun_create", cancelA);
        machine.Release(point.call);
        EXPECT_THAT(created.get(), Succeeded());
        machine.Wait();
        check(cancel);
    }
}

TEST_P(CancelOfAKilledCreation, TakesItsOwnTargetOnlyWhenAnotherCancelTookItFirst)
{
    GetParam().make(machine);
    const auto left = machine.State();
    // One cancel held at each of its calls while another takes everything back and "b" gets the ids.
    Answer second;
    HoldTheCancel(
        left, [&] { second = machine.Call(kLun, "cancel_iscsilun_create", cancelA); },
        [&](const Answer& first) {
            EXPECT_TRUE(Matches(Succeeded())(first) || Matches(Succeeded())(second));
            ExpectOnlyB();
        });
}

TEST_P(CancelOfAKilledCreation, KeepsATargetThatWasGivenTheIdOfItsOwnMeanwhile)
{
    GetParam().make(machine);
    machine.Forget();
    // Held once it has read which target the task names; that target goes, and the user's gets its id.
    auto cancel = CallHeld({"iSCSI::GetTargetConf"}, kLun, "cancel_iscsilun_create", cancelA);
    machine.Do(kTargets, "remove", {{"tid", 1}, {"lids", Ids()}});
    machine.Do(kTargets, "create", Target("vm"));
    ASSERT_EQ(Targets()[0]["tid"], 1);
    machine.Release("iSCSI::GetTargetConf");
    EXPECT_THAT(cancel.get(), Succeeded());
    EXPECT_THAT(Luns(), IsEmpty());
    EXPECT_THAT(Column(Targets(), "name"), ElementsAre("vm"));
    EXPECT_THAT(machine.State()["iscsi"]["tasks"], IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CancelOfAKilledCreation,
    Values(KilledCreation{"BlockLunOnDisks",
                          [](Machine& machine) {
                              machine.Hold("Space::Create", 0, Machine::kForkedOnly);
                              machine.Call(kLun, "create_block_lun",
                                           {{"iscsi_lun", Object{{"name", "a"}}},
                                            {"create_target", true},
                                            {"device_type", "raid_1"},
                                            {"disk_id", Ids("sda", "sdb")}});
                              machine.Kill(machine.Reached("Space::Create"));
                              machine.ClearFaults();
                          }},
           KilledCreation{"FileLun",
                          [](Machine& machine) {
                              machine.SetTimeScale(50);
                              machine.Call(
                                  kLun, "create",
                                  {{"iscsi_lun",
                                    Object{{"name", "a"}, {"size", "100"}, {"location", "/volume1"}}},
                                   {"create_target", true}});
                              machine.Kill(machine.State()["jobs"][0]["pid"].asInt());
                              machine.SetTimeScale(0);
                          }}),
    [](const TestParamInfo<KilledCreation>& row) { return std::string(row.param.name); });

TEST_F(GivenBackIds, TheCancelOfALunInServiceFinishesNoTaskOfALunThatWasGivenItsIdMeanwhile)
{
    // "a" is in service; its creation was killed before it finished its task.
    machine.Hold("Task::finish", 0, Machine::kForkedOnly);
    machine.Call(
        kLun, "create_block_lun",
        Named("a").With(withTarget).With({{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}}));
    machine.Kill(machine.Reached("Task::finish"));
    machine.ClearFaults();
    ASSERT_EQ(Lun("a")["status"], "normal");
    machine.Forget();
    // Held once it has seen "a" in service, while "a" and its target go and "b" gets both ids.
    auto cancel = CallHeld({"TaskMgr::getAllTaskId"}, kLun, "cancel_iscsilun_create", cancelA);
    machine.Do(kLun, "remove", {{"lid", Ids(1)}});
    machine.Do(kTargets, "remove", {{"tid", 1}, {"lids", Ids()}});
    MakeB(false, [&] {
        ASSERT_EQ(Ids(Lun("b")["lid"], Targets()[0]["tid"]), Ids(1, 1));
        machine.Release("TaskMgr::getAllTaskId");
        EXPECT_THAT(cancel.get(), Refused(101, Object()));
        EXPECT_THAT(machine.State()["iscsi"]["tasks"], SizeIs(1)) << "the task of b's creation";
    });
    ExpectOnlyB();
}

TEST_F(GivenBackIds, ALunsRemovalTakesOnlyTheLunThatItsIdNamedAsTheRequestCame)
{
    machine.Do(kLun, "create", FileLun("old"));
    machine.Forget();
    // Its job held before it shows the LUN as being deleted, while another removal takes the LUN and a new
    // one gets its id.
    CallHeld({"iSCSIUtil::RemoveLunWriteProgress", 0, true}, kLun, "remove", {{"lid", Ids(1)}}).get();
    EXPECT_THAT(machine.Call(kLun, "remove", {{"lid", Ids(1)}}), Succeeded());
    Await("the other removal", [&] { return Luns().empty(); });
    EXPECT_THAT(machine.Call(kLun, "create", FileLun("new")), Succeeded());
    EXPECT_EQ(Lun("new")["lid"], 1);
    machine.Release("iSCSIUtil::RemoveLunWriteProgress");
    machine.Wait();
    EXPECT_THAT(Luns(), ElementsAre("new"));
}

} // namespace
