/*
 * Checks what the iSCSI web API handlers write to the log and how that fits their answers. The
 * first test calls the methods with a harmless request and looks for the one debug line that holds
 * it. The second makes clone, create and snapshot fail and compares the error line with the code
 * and details answered. Both clear the log before each call, so that a line found there belongs to
 * that call.
 */
#include "iscsi/IscsiTest.h"

#include <map>
#include <sstream>

namespace {

using IscsiHandlers = IscsiTest;

// Returns the matching lines in the order of the text, without their line ends. A last line with
// no line end counts too, and no match gives an empty list.
std::vector<std::string> LinesWith(const std::string& text, const std::string& needle)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(needle) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

TEST_F(IscsiHandlers, AllButTheReadersWriteTheRequestBeforeAnythingElse)
{
    // The handler's name in the request line; none for those that write no such line.
    const std::tuple<const char*, const char*, const char*> methods[] = {
        {kTargets, "list", nullptr},
        {kTargets, "disable", "iSCSITrgDisable_v1"},
        {kTargets, "enable", "iSCSITrgEnable_v1"},
        {kTargets, "create", "iSCSITrgCreate_v1"},
        {kTargets, "update", "iSCSITrgUpdate_v1"},
        {kTargets, "remove", "iSCSITrgRemove_v1"},
        {kLun, "list", nullptr},
        {kLun, "create", "iSCSILunCreate_v1"},
        {kLun, "remove", "iSCSILunRemove_v1"},
        {kLun, "create_block_lun", "iSCSILunCreateBlockLun_v1"},
        {kLun, "create_block_lun_on_pool", "iSCSILunCreateBlockLunOnPool_v1"},
        {kLun, "repair", "iSCSILunRepair_v1"},
        {kLun, "update", "iSCSILunUpdate_v1"},
        {kLun, "snapshot", "iSCSILunSnapshot_v1"},
        {kLun, "load_snapshot", nullptr},
        {kLun, "clone", "iSCSILunClone_v1"},
        {kLun, "load_lunbackup_tasks", nullptr},
        {kLun, "load_sched_snapshot", nullptr},
        {kLun, "set_sched_snapshot", "iSCSILunSetSchedSnapshot_v1"},
        {kLun, "data_scrubbing", "iSCSILunDataScrubbing_v1"},
        {kLun, "expand_by_add_disk", "iSCSILunExpandByDisk_v1"},
        {kLun, "expand_unallocated", "iSCSILunExpandByUnallocated_v1"},
        {kLun, "migrate", "iSCSILunMigrate_v1"},
        {kLun, "cancel_data_scrubbing", "iSCSILunCancelDataScrubbing_v1"},
        {kLun, "pause_data_scrubbing", "iSCSILunPauseDataScrubbing_v1"},
        {kLun, "estimate_size", nullptr},
        {kLun, "cancel_iscsilun_create", "iSCSILunCancelCreation_v1"},
        {kLun, "deploy_unused", "iSCSILunDeplyUnused_v1"},
        {kIscsiUtils, "load_plugin", nullptr},
        {kIscsiUtils, "update_isns", "iSCSIUtilUpdateISNS_v1"},
    };
    // Every method refuses this, or changes nothing; the line comes before the refusal.
    const Object request{{"probe", Ids(7, "x")}};
    for (const auto& [api, method, handler] : methods) {
        SCOPED_TRACE(std::string(api) + ' ' + method);
        machine.Forget();
        machine.Call(api, method, request);
        const std::string log = machine.Log();
        // A method without a handler name must leave no iSCSIWebAPI line at all, neither debug nor
        // error.
        if (handler == nullptr) {
            EXPECT_THAT(log, Not(HasSubstr("iSCSIWebAPI")));
            continue;
        }
        // The regex has to match the whole first line, so the request must follow the handler's
        // name as compact JSON with nothing after it. Only the source file and line number are
        // left open.
        EXPECT_THAT(log.substr(0, log.find('\n')),
                    MatchesRegex(std::string("<7> \\[D\\] iSCSIWebAPI:[A-Za-z0-9]+\\.cpp:[0-9]+:") + handler +
                                 " \\{\"probe\":\\[7,\"x\"\\]\\}"));
        // The request is written once, not again further down in the log.
        EXPECT_THAT(LinesWith(log, "[D] iSCSIWebAPI"), SizeIs(1));
    }
}

TEST_F(IscsiHandlers, CloneCreateAndSnapshotLogEachErrorAndAnswerItWithTheirAnswer)
{
    // Sets up LUN 1 with the locked snapshot 1, which the refused delete below needs.
    machine.Do(kLun, "create", FileLun("db"));
    machine.Do(kLun, "snapshot", {{"mode", "take"}, {"lid", 1}, {"name", "kept"}, {"lock", true}});
    const std::map<std::string, std::string> handlers{
        {"clone", "iSCSILunClone_v1"}, {"create", "iSCSILunCreate_v1"}, {"snapshot", "iSCSILunSnapshot_v1"}};
    const Object copy = Named("copy").With({{"parent_lun", Object{{"lid", 1}}}});
    // Replaces the parent with LUN 2, which does not exist, so the request is well formed and
    // fails only at the lookup.
    const Object orphan = copy.With({{"parent_lun", Object{{"lid", 2}}}});
    const Object take{{"mode", "take"}, {"lid", 1}};
    const Object deleteLocked{{"mode", "delete"}, {"lid", 1}, {"sid", 1}};
    const auto explained = [](int code, const char* text) {
        return Object{{"errinfo", Object{{"code", code}, {"desc", text}}}};
    };
    // The method, its parameters, a call that throws "ouch", and the answer.
    const std::tuple<const char*, Object, const char*, int, Json::Value> cases[] = {
        {"clone", {}, nullptr, 101, Object()},
        {"clone", copy.Without("parent_lun"), nullptr, 101, Object()},
        {"clone", orphan, nullptr, 18990510, explained(18990510, "No such LUN")},
        {"clone", copy, "iSCSIUtil::CloneLun", 101, Described("ouch")},
        {"create", {}, nullptr, 101, Object()},
        {"snapshot", {{"lid", 1}}, nullptr, 101, Object()},
        {"snapshot", deleteLocked, nullptr, 18990517, explained(18990517, "The snapshot is locked")},
        {"snapshot", take, "iSCSIUtil::SnapShot", 101, Described("ouch")},
    };
    for (const auto& [method, params, throwing, code, extra] : cases) {
        SCOPED_TRACE(std::string(method) + ' ' + Text(params));
        // Removes the fault of the last case, which would otherwise still throw in this one.
        machine.ClearFaults();
        machine.Forget();
        if (throwing != nullptr) {
            machine.Fault(throwing, {{"throw", "ouch"}});
        }
        EXPECT_THAT(machine.Call(kLun, method, params), Refused(code, extra));
        const auto errors = LinesWith(machine.Log(), "[E] iSCSIWebAPI");
        // An ASSERT and not an EXPECT, because errors[0] is read next and must exist.
        ASSERT_THAT(errors, SizeIs(1));
        EXPECT_THAT(errors[0], StartsWith("<3> [E] iSCSIWebAPI:"));
        // For the orphan clone this is ":iSCSILunClone_v1 error code: 18990510 (". What stands
        // inside the parentheses is not compared, but the parameters must close the line.
        EXPECT_THAT(errors[0],
                    HasSubstr(':' + handlers.at(method) + " error code: " + std::to_string(code) + " ("));
        EXPECT_THAT(errors[0], EndsWith(") [" + Text(params) + "]"));
    }

    machine.ClearFaults();
    machine.Forget();
    // The same two requests that threw above now succeed, so the failed clone did not leave the
    // name "copy" taken. Success writes no error line.
    machine.Do(kLun, "clone", copy);
    machine.Do(kLun, "snapshot", take);
    EXPECT_THAT(machine.Log(), Not(HasSubstr("[E] iSCSIWebAPI")));
}

} // namespace
