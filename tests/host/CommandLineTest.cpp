#include "support/Test.h"

#include <filesystem>
#include <fstream>

namespace {

class CommandLine : public MachineTest {
protected:
    void ExpectCannotRun(const Texts& arguments, const std::string& reason, const EnvVars& variables = {})
    {
        const Outcome outcome = machine.Run("kova-webapi", arguments, "", variables);
        EXPECT_EQ(outcome.status, 2) << reason;
        EXPECT_EQ(outcome.out, "");
        EXPECT_THAT(outcome.err, AllOf(HasSubstr(reason), MatchesRegex("kova-webapi: [^\n]+\n")));
    }
};

TEST_F(CommandLine, ACallThatCannotBeMadeGetsOneLine)
{
    const std::pair<Texts, const char*> cases[] = {
        {{"call", "KOVA.Nothing", "list"}, "unknown API KOVA.Nothing"},
        {{"call", kStorage, "explode"}, "has no method explode"},
        {{"call", kStorage, "load_info", "{oops"}, "broken JSON"},
        {{"call", kStorage, "load_info", "[1]"}, "must be a JSON object"},
        {{"call", kStorage, "load_info", std::string(5000, '[')}, "nested too deeply"},
        {{"call", kStorage}, "METHOD is required"},
        {{"wait", "--root", machine.Scratch()}, "is not a machine"},
        {{"--root", "/tmp/..", "init"}, "/ cannot be a machine's folder"},
        {{"init"}, "is not an empty folder"},
    };
    for (const auto& [arguments, reason] : cases) {
        ExpectCannotRun(arguments, reason);
    }
    ExpectCannotRun({"call", kStorage, "load_info"}, "KOVA_FAULTS",
                    {{"KOVA_FAULTS", R"({"sleep": {"fial": true}})"}});
}

TEST_F(CommandLine, ABadDescriptionIsRefusedBeforeAnythingIsWritten)
{
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "must be an object"},
        {R"({"disks": [{"name": "sda"}, {"size": 5}]})", "disks[1]: needs a name"},
        {R"({"disks": [{"name": "../sda"}]})", "disks[0]: needs a name"},
        {R"({"disks": [{"name": "sda"}, {"name": "sda"}]})", "another disk has that name"},
        {R"({"disks": [{"name": "sda", "size": -1}]})", "disks[0].size: must be a number"},
        {R"({"disks": [{"name": "sda", "kind": "tape"}]})", "the kind must be"},
        {R"({"discs": []})", "discs: no such key"},
        {R"({"conf": {"a": "b\nc"}})", "conf"},
    };
    const std::string file = machine.Scratch() + "/bad.json";
    const std::string folder = machine.Scratch() + "/new";
    for (const auto& [description, reason] : cases) {
        std::ofstream(file) << description;
        ExpectCannotRun({"init", file, "--root", folder}, reason);
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

TEST_F(CommandLine, ADamagedStateIsReportedAndKept)
{
    for (const char* damaged : {"{\"disks\": [", "{\"disks\": 5}"}) {
        machine.WriteFile("/var/lib/kova/machine.json", damaged);
        ExpectCannotRun({"call", kVolume, "create"}, "is damaged");
        EXPECT_EQ(machine.ReadFile("/var/lib/kova/machine.json"), damaged);
    }
}

TEST_F(CommandLine, TheHostAnswersForAHandlerThatThrows)
{
    machine.Fault("Pool::DumpPools", {{"throw", "bang"}});
    const Answer answer = machine.Call(kStorage, "load_info");
    EXPECT_EQ(answer.outcome.status, 1);
    EXPECT_EQ(answer.json["error"], J(R"({"code": 100, "extra": {"host": "the handler threw: bang"}})"));
    EXPECT_THAT(machine.Log(), HasSubstr("load_info: the handler threw: bang"));
}

TEST_F(CommandLine, ALinkDoesNotLeadOutOfTheMachine)
{
    std::ofstream(machine.Scratch() + "/outside") << "1-1=x\n";
    machine.WriteFile("/outside", "1-2=x\n");
    std::filesystem::create_symlink("../../outside", machine.Root() + "/tmp/port_disable_tab");
    EXPECT_THAT(Column(machine.Overview()["ports"], "port_name"), ElementsAre("1-2"));
}

} // namespace
