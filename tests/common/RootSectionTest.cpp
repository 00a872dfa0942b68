/*
 * Checks which calls run with effective user id 0 and how the process gets into and out of that
 * state. The RootSections helpers compare a row's lists with the machine's trace: listed calls
 * must occur with the right id, and no unlisted call may run as root apart from the section's own
 * steps. The RootSection tests follow the id changes of a single request through success, an
 * exception, a failed raise and a failed drop.
 */
#include "support/RootSections.h"

#include <set>
#include <sstream>

void PrintTo(const Sections& row, std::ostream* out)
{
    *out << row.api << ' ' << row.method;
}

// Rows that share a method need a `name` of their own, because GoogleTest does not accept two
// parameters with the same name.
std::string MethodName(const TestParamInfo<Sections>& info)
{
    return info.param.name != nullptr ? info.param.name : info.param.method;
}

namespace {

std::string ArgumentText(const Json::Value& argument)
{
    // A string is taken bare, since its JSON text would carry quotes and never equal a plain word.
    // Other values are compared by their JSON text, so the number 1 matches the word "1".
    return argument.isString() ? argument.asString() : Text(argument);
}

/// Whether the traced call is one that the row names: its name, then words that its arguments must hold.
bool Names(const std::string& named, const Json::Value& line)
{
    std::istringstream words(named);
    std::string word;
    words >> word;
    if (line["call"] != word) {
        return false;
    }
    // Each word must equal a whole argument, at any position: "setresuid 0" fits a setresuid whose
    // arguments are -1, 0, -1. As words are split at spaces, an argument that contains a space
    // cannot be named.
    while (words >> word) {
        const Json::Value& arguments = line["args"];
        if (std::none_of(arguments.begin(), arguments.end(),
                         [&](const Json::Value& argument) { return ArgumentText(argument) == word; })) {
            return false;
        }
    }
    return true;
}

/// The section's own steps: reading and changing the ids, and logging those changes to the authorisation
/// facility.
bool IsSectionStep(const Json::Value& line)
{
    static const std::set<std::string> idCalls{"geteuid", "getegid", "setresuid", "setresgid"};
    // A syslog priority is the facility times 8 plus the severity. The authorisation facility is
    // 4, so info is 4 * 8 + 6 = 38 and error is 4 * 8 + 3 = 35.
    constexpr int kAuthInfo = 38;
    constexpr int kAuthError = 35;
    return idCalls.contains(line["call"].asString()) ||
           (line["call"] == "syslog" && (line["args"][0] == kAuthInfo || line["args"][0] == kAuthError));
}

} // namespace

void RootSections::ExpectEveryCall(const Texts& calls, bool root)
{
    const Entries trace = machine.Trace();
    for (const auto& call : calls) {
        Entries made;
        std::copy_if(trace.begin(), trace.end(), std::back_inserter(made),
                     [&](const Json::Value& line) { return Names(call, line); });
        // Without this, a call that was never made would pass, as the loop below would have
        // nothing to check.
        EXPECT_THAT(made, Not(IsEmpty())) << call << " was not called";
        for (const auto& line : made) {
            EXPECT_EQ(line["euid"] == 0, root) << call << (root ? " without root" : " as root");
        }
    }
}

void RootSections::ExpectNoOtherCallAsRoot(const Texts& calls)
{
    for (const auto& line : machine.Trace()) {
        // Log lines of other facilities are not exempt: written as root, they must be in the row's
        // list.
        if (line["euid"] == 0 && !IsSectionStep(line)) {
            EXPECT_TRUE(
                std::any_of(calls.begin(), calls.end(), [&](const auto& call) { return Names(call, line); }))
                << Text(line) << " ran as root";
        }
    }
}

namespace {

class RootSection : public MachineTest {
protected:
    /// The id changes that a method with one section asks for, such as "setresuid 0".
    Texts IdChanges()
    {
        // The answer is ignored, because some tests make a step of this request fail or throw.
        machine.Call(kCheck, "do_disk_scan");
        Texts changes;
        for (const auto& call : machine.Trace()) {
            if (call["call"].asString().starts_with("setres")) {
                // Argument 1 is the effective id; the real and saved ids around it are passed as
                // -1, which leaves them unchanged.
                changes.push_back(call["call"].asString() + ' ' + call["args"][1].asString());
            }
        }
        return changes;
    }

    // The first two entries are the raise, the last three the drop. The user goes last because
    // changing the group to 100 takes the rights of user 0, which are gone after "setresuid 1024".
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
    // The trace holds failed calls too, so the refused "setresuid 0" is listed. The user never
    // changed, so only the group is put back.
    EXPECT_THAT(IdChanges(), ElementsAre("setresgid 0", "setresuid 0", "setresgid 100"));
    EXPECT_TRUE(machine.Exists("/.vscan_confirmed"));
    EXPECT_THAT(machine.Log(),
                ContainsRegex("<35> [^ ]+ ERROR: setresuid\\(-1, 0, -1\\) \\[Operation not permitted\\]\n"
                              "<35> [^ ]+ ERROR: ENTERCriticalSection\n$"));
}

TEST_F(RootSection, AFailedDropIsLoggedAndSkipsTheRest)
{
    // Skip 1 lets the raise's setresgid through and fails the drop's, after which "setresuid 1024"
    // is not tried.
    machine.Fault("setresgid", {{"fail", true}, {"skip", 1}});
    EXPECT_THAT(IdChanges(), ElementsAre("setresgid 0", "setresuid 0", "setresuid 0", "setresgid 100"));
    EXPECT_THAT(machine.Log(),
                AllOf(HasSubstr("ERROR: setresgid(-1, 100, -1)"), EndsWith("ERROR: LEAVECriticalSection\n")));
}

TEST_P(RootSections, HoldJustTheCallsThatNeedRoot)
{
    const Sections& row = GetParam();
    // A download answers with its file, not with JSON: its exit status tells how it went.
    const Answer answer = Request(row.prepare, row.api, row.method, row.params);
    EXPECT_EQ(answer.outcome.status, 0) << answer.outcome.out;
    ExpectEveryCall(row.asRoot, true);
    ExpectEveryCall(row.asUser, false);
    // Only `asRoot` excuses a call here. A call in neither list may run as the user without being
    // reported.
    ExpectNoOtherCallAsRoot(row.asRoot);
}

} // namespace
