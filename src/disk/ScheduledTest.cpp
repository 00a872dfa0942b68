#include "disk/ScheduledTest.h"

#include "common/Log.h"
#include "common/Params.h"
#include "common/Text.h"
#include "kova/manager/Disk.h"
#include "kova/smart.h"

#include <algorithm>

namespace KOVA::Core::Storage {
namespace {

using namespace QRT::STORAGE_MANAGER;

struct TestType {
    std::string_view name;
    const char* appName;
    bool smart;
    bool advanced;
};

constexpr TestType kTestTypes[] = {
    {"smart", "#smart:smart_toolbar_smart_test#", true, false},
    {"adv", "#disk_info:disk_ironwolf_test#", false, true},
    {"all", "#disk_info:disk_health_test#", true, true},
};

/// The texts that say what a task does, for every disk and for selected ones.
struct Actions {
    const char* all;
    const char* selected;
};

struct TestStyle {
    std::string_view name;
    Actions alone;
    Actions withAdvanced;
};

constexpr TestStyle kTestStyles[] = {
    {"quick",
     {"#disk_info:disk_smart_test_quick_all#", "#smart:smart_desc_quick_sel#"},
     {"#disk_info:disk_health_test_action_quick_type_all#",
      "#disk_info:disk_health_test_action_quick_type_sel#"}},
    {"extend",
     {"#disk_info:disk_smart_test_extend_all#", "#smart:smart_desc_extend_sel#"},
     {"#disk_info:disk_health_test_action_extend_type_all#",
      "#disk_info:disk_health_test_action_extend_type_sel#"}},
};

constexpr Actions kAdvancedActions = {"#disk_info:disk_ironwolf_test_action_type_all#",
                                      "#disk_info:disk_ironwolf_test_action_type_sel#"};

/// Empty for null. An array or an object gives its JSON, which is no name of anything.
std::string AsText(const Json::Value& value)
{
    return value.isArray() || value.isObject() ? JsonText(value) : value.asString();
}

template <typename Row, size_t Size>
const Row* FindRow(const Row (&table)[Size], const Json::Value& name)
{
    const auto* found = std::ranges::find(table, AsText(name), &Row::name);
    return found != std::end(table) ? found : nullptr;
}

std::string Quoted(const std::string& text)
{
    return text.empty() ? text : '"' + text + '"';
}

Json::Value StoredArguments(const KOVASchedTask* task)
{
    const auto stored = ParseJson(KOVASchedTaskGetAppArgs(task));
    return stored && stored->isObject() ? *stored : Json::Value(Json::objectValue);
}

bool IsDisk(std::string_view word)
{
    return IsPlainName(word) || DiskName(word);
}

bool IsDiskList(std::string_view words)
{
    for (size_t start = 0; (start = words.find_first_not_of(' ', start)) != std::string_view::npos;) {
        const std::string_view word = words.substr(start, words.find(' ', start) - start);
        if (!IsDisk(word)) {
            return false;
        }
        start += word.size();
    }
    return true;
}

struct Plan {
    std::string command;
    std::string action;

    /// The scheduler runs the command as root, so nothing but the names of disks may get into it.
    bool AddDisks(const Json::Value& selected)
    {
        if (!selected.isArray() || selected.empty()) {
            const std::string words = selected.isArray() ? "" : AsText(selected);
            command += ' ' + words;
            return IsDiskList(words);
        }
        return std::all_of(selected.begin(), selected.end(), [&](const Json::Value& disk) {
            command += ' ' + AsText(disk);
            return IsDisk(AsText(disk));
        });
    }

    /// One run of a tool. Without `actions` the task does not say which test it is, and gets no options.
    bool AddRun(const char* tool, const std::string& options, const Actions* actions,
                const std::string& range, const Json::Value& selected)
    {
        command += tool;
        if (actions != nullptr && (range == "all" || range == "sel")) {
            action = range == "all" ? actions->all : actions->selected;
            command += options + " --disk=" + range;
        }
        if (range == "sel" && !AddDisks(selected)) {
            LogError("Bad selected disks: %s", JsonText(selected).c_str());
            return false;
        }
        command += ';';
        return true;
    }
};

std::optional<Plan> PlanOf(const TestType& type, const Json::Value& app)
{
    const TestStyle* style = FindRow(kTestStyles, app["test_style"]);
    const std::string range = AsText(app["test_range"]);
    const std::string advancedRange = AsText(app["adv_test_range"]);
    Plan plan;
    if (type.smart &&
        !plan.AddRun(SMART_TEST_TOOL, " --type=" + AsText(app["test_style"]),
                     style != nullptr ? &style->alone : nullptr, range, app["selected_disks"])) {
        return std::nullopt;
    }
    if (type.advanced &&
        !plan.AddRun(ADV_TEST_TOOL, "", &kAdvancedActions, advancedRange, app["selected_adv_disks"])) {
        return std::nullopt;
    }
    if (type.smart && type.advanced && style != nullptr) {
        plan.action =
            range == "all" && advancedRange == "all" ? style->withAdvanced.all : style->withAdvanced.selected;
    }
    return plan;
}

} // namespace

bool DiskTestToJson(const KOVASchedTask* task, Json::Value& app)
{
    Json::Value disks(Json::arrayValue);
    if (!Disk(false).DumpDisks(Space(SPACE_REF_ALL), disks)) {
        LogError("failed to dump disks");
        return false;
    }
    if (KOVASchedTaskIsNew(task)) {
        app["test_style"] = "quick";
        app["test_range"] = "all";
        app["adv_test_range"] = "all";
    } else {
        app = StoredArguments(task);
    }
    Json::Value& testable = app["disk_store"] = Json::arrayValue;
    for (Json::Value& disk : disks) {
        if (Member(disk, "diskType") != "NVMe") {
            testable.append(std::move(disk));
        }
    }
    return true;
}

bool DiskTestFromJson(const Json::Value& app, KOVASchedTask* task)
{
    const Json::Value arguments = AsText(Member(app, "test_range")).empty() ? StoredArguments(task) : app;
    const TestType* type = FindRow(kTestTypes, arguments["test_type"]);
    if (type == nullptr) {
        LogError("Failed to get test_type: %s", AsText(arguments["test_type"]).c_str());
        return false;
    }
    const auto plan = PlanOf(*type, arguments);
    if (!plan) {
        return false;
    }
    KOVASchedCTaskSetSimpleEditForm(task, 0);
    KOVASchedCTaskSetCanEditName(task, 1);
    KOVASchedCTaskSetCanEditOwner(task, 0);
    KOVASchedCTaskSetListable(task, 1);
    KOVASchedCTaskSetApp(task, Quoted(kDiskTestApp).c_str());
    KOVASchedCTaskSetAppName(task, Quoted(type->appName).c_str());
    KOVASchedCTaskSetAppArgs(task, JsonText(arguments).c_str());
    KOVASchedCTaskSetState(task, AsText(arguments["enabled"]) == "true" ? 1 : 0);
    KOVASchedCTaskSetAction(task, Quoted(plan->action).c_str());
    KOVASchedCTaskSetCommand(task, plan->command.c_str());
    return true;
}

} // namespace KOVA::Core::Storage
