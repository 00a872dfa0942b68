#include "support/Test.h"

namespace {

class RootSection : public MachineTest {
protected:
    /// The id changes that a method with one section asks for, such as "setresuid 0".
    Texts IdChanges()
    {
        machine.Call(kCheck, "do_disk_scan");
        Texts changes;
        for (const auto& call : machine.Trace()) {
            if (call["call"].asString().starts_with("setres")) {
                changes.push_back(call["call"].asString() + ' ' + call["args"][1].asString());
            }
        }
        return changes;
    }

    const Texts upAndDown{"setresgid 0", "setresuid 0", "setresuid 0", "setresgid 100", "setresuid 1024"};
};

TEST_F(RootSection, RaisesTheGroupFirstAndDropsTheUserLast)
{
    EXPECT_EQ(IdChanges(), upAndDown);
    EXPECT_THAT(machine.Log(),
                ContainsRegex("^<38> CheckApiV1.cpp:[0-9]+ WARNING: setresgid\\(-1, 0, -1\\)\n"));
    EXPECT_THAT(machine.Log(), Not(HasSubstr("1024")));
}

TEST_F(RootSection, AnExceptionDropsRootToo)
{
    machine.Fault("QLIBCFileTouch", {{"throw", "bang"}});
    EXPECT_EQ(IdChanges(), upAndDown);
}

TEST_F(RootSection, AFailedRaiseIsLoggedAndTheWorkStillRuns)
{
    machine.Fail("setresuid", EPERM);
    EXPECT_THAT(IdChanges(), ElementsAre("setresgid 0", "setresuid 0", "setresgid 100"));
    EXPECT_TRUE(machine.Exists("/.vscan_confirmed"));
    EXPECT_THAT(machine.Log(),
                ContainsRegex("<35> [^ ]+ ERROR: setresuid\\(-1, 0, -1\\) \\[Operation not permitted\\]\n"
                              "<35> [^ ]+ ERROR: ENTERCriticalSection\n$"));
}

TEST_F(RootSection, AFailedDropIsLoggedAndSkipsTheRest)
{
    machine.Fault("setresgid", {{"fail", true}, {"skip", 1}});
    EXPECT_THAT(IdChanges(), ElementsAre("setresgid 0", "setresuid 0", "setresuid 0", "setresgid 100"));
    EXPECT_THAT(machine.Log(),
                AllOf(HasSubstr("ERROR: setresgid(-1, 100, -1)"), EndsWith("ERROR: LEAVECriticalSection\n")));
}

} // namespace
