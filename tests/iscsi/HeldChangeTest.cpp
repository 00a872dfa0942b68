// A change of a LUN that is held between its checks and the change itself acts only on the LUN and the
// targets that its request named, and only while the hard reasons against it that it checked still hold.
#include "iscsi/IscsiTest.h"

#include <future>

namespace {

struct HeldChange {
    const char* method;
    Object params;
    const char* check; ///< the call of its feasibility check
    const char* change;
    bool namesALun;
    bool mapsTargets;
};

void PrintTo(const HeldChange& change, std::ostream* out)
{
    *out << change.method;
}

class HeldChanges : public IscsiTest, public WithParamInterface<HeldChange> {
protected:
    HeldChanges()
    {
        machine.Do(kTargets, "create",
                   Target("vm").With({{"chap", true}, {"username", "ann"}, {"password", "s"}}));
        machine.Do(kLun, "create", FileLun("f1"));
    }

    /// The request held at the call while `meanwhile` runs, and its answer once it has been let go. Nothing
    /// may have changed since `meanwhile` ended.
    Answer HeldWhile(const char* call, const std::function<void()>& meanwhile)
    {
        machine.Forget();
        machine.Hold(call);
        auto answer = std::async(std::launch::async,
                                 [this] { return machine.Call(kLun, GetParam().method, GetParam().params); });
        machine.Reached(call);
        machine.ClearFaults();
        meanwhile();
        machine.Wait();
        const auto before = machine.State();
        machine.Release(call);
        Answer answered = answer.get();
        machine.Wait();
        EXPECT_EQ(machine.State(), before);
        return answered;
    }

    /// The request held at its check and then at its change, each time from the same state, and refused.
    void AtCheckAndChange(const std::function<void()>& meanwhile,
                          const std::function<void(const char* call, const Answer&)>& expect)
    {
        const auto start = machine.State();
        for (const char* call : {GetParam().check, GetParam().change}) {
            SCOPED_TRACE(call);
            machine.EditState([&](Json::Value& now) { now = start; });
            const Answer answer = HeldWhile(call, meanwhile);
            EXPECT_THAT(answer, Not(Succeeded()));
            expect(call, answer);
        }
    }

    /// Lid 1 goes, and "g1", against whose change hard reasons stand, is given it.
    void ReplaceTheLun()
    {
        machine.Do(kLun, "remove", {{"lid", Ids(1)}});
        machine.Wait();
        machine.Do(kLun, "create", FileLun("g1"));
        ASSERT_EQ(Lun("g1")["lid"], 1);
        machine.EditState([](Json::Value& state) {
            for (const int type : {50, 51, 52}) {
                state["feasibility"].append(
                    Object{{"type", type}, {"level", "hard"}, {"argument", "g1"}, {"reason", "replicated"}});
            }
        });
    }

    /// Target 1 goes, and one without CHAP is given its tid.
    void ReplaceTheTarget()
    {
        machine.Do(kTargets, "remove", {{"tid", 1}, {"lids", Ids()}});
        machine.Do(kTargets, "create", Target("other"));
        ASSERT_EQ(Targets()[0]["tid"], 1);
    }

    void AddHardReasons()
    {
        machine.EditState([](Json::Value& state) {
            for (const int type : {50, 51, 52}) {
                state["feasibility"].append(
                    Object{{"type", type}, {"level", "hard"}, {"reason", "replicated"}});
            }
        });
    }
};

/// Held at its check, the request checks what has come meanwhile; held at its change, the change itself
/// refuses, and says why.
TEST_P(HeldChanges, ChangeNothingOfALunThatWasGivenTheLidMeanwhile)
{
    if (!GetParam().namesALun) {
        GTEST_SKIP() << "names no LUN";
    }
    AtCheckAndChange([&] { ReplaceTheLun(); },
                     [&](const char* call, const Answer& answer) {
                         EXPECT_EQ(answer.Extra()["errinfo"]["desc"],
                                   call == GetParam().change ? "No such LUN" : Json::Value());
                         EXPECT_THAT(Luns(), ElementsAre("g1"));
                     });
}

TEST_P(HeldChanges, MapNoTargetThatWasGivenTheTidMeanwhile)
{
    if (!GetParam().mapsTargets) {
        GTEST_SKIP() << "maps no target";
    }
    AtCheckAndChange([&] { ReplaceTheTarget(); },
                     [&](const char*, const Answer& answer) {
                         EXPECT_EQ(answer.Extra()["errinfo"]["desc"], "No such target");
                         EXPECT_EQ(Targets()[0]["mapped_luns"], Ids());
                     });
}

TEST_P(HeldChanges, PassOverNoHardReasonThatCameMeanwhile)
{
    const Answer answer = HeldWhile(GetParam().change, [&] { AddHardReasons(); });
    EXPECT_THAT(answer, Not(Succeeded()));
    EXPECT_EQ(answer.Extra()["errinfo"]["desc"], "Another service stands in the way");
}

const Object mapped{{"mapped_targets", Ids(1)}};

INSTANTIATE_TEST_SUITE_P(
    Requests, HeldChanges,
    Values(HeldChange{"update", Object{{"lid", 1}, {"size", "1000"}}.With(mapped),
                      "iSCSIUtil::UpdateLunFeasibilityCheck", "iSCSIUtil::UpdateLun", true, true},
           HeldChange{"clone",
                      {{"iscsi_lun", Object{{"name", "copy"}}}, {"parent_lun", Object{{"lid", 1}}}},
                      "iSCSIUtil::CloneLunFeasibilityCheck",
                      "iSCSIUtil::CloneLun",
                      true,
                      false},
           HeldChange{
               "create",
               Object{{"iscsi_lun", Object{{"name", "new"}, {"size", "100"}, {"location", "/volume1"}}}}.With(
                   mapped),
               "iSCSIUtil::CreateLunFeasibilityCheck", "iSCSIUtil::CreateLun", false, true}),
    [](const TestParamInfo<HeldChange>& row) { return std::string(row.param.method); });

} // namespace
