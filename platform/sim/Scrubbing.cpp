#include "kova/scrubbing.h"

#include "core/Error.h"
#include "core/Gate.h"
#include "core/KeyValue.h"
#include "kova/manager/Space.h"
#include "sim/Names.h"

using namespace platform;
using KOVA::QRT::STORAGE_MANAGER::Space;
using KOVA::QRT::STORAGE_MANAGER::StorageUtil;

namespace {

constexpr const char* kConf = "/etc/kova/data_scrubbing.conf";
constexpr const char* kGeneral = "ScrubbingGeneral";

const KeyValues kStatusNumbers = {{"none", "0"}, {"paused", "1"}, {"done", "2"}, {"disabled", "4"}};

/// What was set, over the plan of a new machine.
KeyValues Plan()
{
    KeyValues plan = ReadSection(kConf, kGeneral).value_or(KeyValues());
    plan.insert({{"starttime", "0"}, {"interval", "0"}, {"scheduleenabled", "0"}, {"schedulestatus", "4"}});
    return plan;
}

} // namespace

int KOVASpaceDataScrubbingGetSection(const char* section, QLIBSZHASH** values)
{
    KOVA_GATE(-1, section, values);
    // A section that was never written is an empty one.
    const int count = QLIBCFileGetSection(kConf, section, values);
    return count < 0 && QLIBCErrGet() == QLIBC_ERR_OPEN_FAILED ? 0 : count;
}

int KOVASpaceDataScrubbingSchedulePlanSet(const char* startTime, const char* plan, const char* interval,
                                          const char* enabled, const char* runTimeOption)
{
    KOVA_GATE(0, startTime, plan, interval, enabled, runTimeOption);
    return WriteSection(kConf, kGeneral,
                        {{"starttime", OrEmpty(startTime)},
                         {"plan", OrEmpty(plan)},
                         {"interval", OrEmpty(interval)},
                         {"scheduleenabled", OrEmpty(enabled)},
                         {"schedulestatus", kStatusNumbers.at(OrEmpty(enabled) == "0" ? "disabled" : "none")},
                         {"runtimeoption", OrEmpty(runTimeOption)}});
}

int KOVASpaceDataScrubbingScheduleStatusSet(const char* status)
{
    KOVA_GATE(0, status);
    std::string number = kStatusNumbers.at("none");
    for (const auto& [name, known] : kStatusNumbers) {
        number = OrEmpty(status) == name || OrEmpty(status) == known ? known : number;
    }
    return WriteSection(kConf, kGeneral,
                        {{"schedulestatus", number}, {"scheduleenabled", Plan()["scheduleenabled"]}});
}

int KOVASpaceDataScrubbingScheduleReset()
{
    KOVA_GATE(-1);
    return WriteSection(kConf, kGeneral, {}, true) ? 0 : Fail(QLIBC_ERR_OPEN_FAILED);
}

int KOVASpaceDataScrubbingIsRunning(const _space_info_* space)
{
    KOVA_GATE_SURE(int, space);
    const auto machine = sim::Read();
    const sim::Space* host = space != nullptr ? FindSpace(*machine, space->poolPath) : nullptr;
    return host != nullptr && host->scrubbing.Running();
}

int KOVACancelDataScrubbingEntry(const _space_info_* space, int reason)
{
    KOVA_GATE(0, space, reason);
    return space != nullptr && Space(SPACE_REF_ALL, space->path, space->uuid).CancelDataScrubbing(false);
}

int KOVADoDataScrubbingEntry(const _space_info_* space, int flags)
{
    KOVA_GATE(0, space, flags);
    return space != nullptr && Space(SPACE_REF_ALL, space->path, space->uuid).DoDataScrubbing();
}

bool StorageUtil::GetDataScrubbingSchedulePlan(Json::Value& out)
{
    KOVA_GATE(false, out);
    KeyValues plan = Plan();
    out["start_time"] = ToNumber<int>(plan["starttime"]).value_or(0);
    out["schedule_plan"] = plan["plan"];
    out["interval"] = ToNumber<int>(plan["interval"]).value_or(0);
    out["scheEnabled"] = ToNumber<int>(plan["scheduleenabled"]).value_or(0);
    out["runTimeOption"] = plan["runtimeoption"];
    Json::Value& scheduled = out["schedule_spaces"] = Json::arrayValue;
    const auto machine = sim::Read();
    for (const sim::Space& space : machine->spaces) {
        if (space.scrubbingScheduled) {
            scheduled.append(space.id);
        }
    }
    return true;
}

bool StorageUtil::SetDataScrubbingSchedule(const Json::Value& ids)
{
    KOVA_GATE(false, ids);
    return sim::Change([&](sim::Machine& machine) {
        for (sim::Space& space : machine.spaces) {
            space.scrubbingScheduled = false;
        }
        for (const auto& id : ids) {
            const auto resolved = ResolveId(machine, AsText(id).value_or(""));
            sim::Space* space = resolved ? FindSpace(machine, resolved->path) : nullptr;
            if (space == nullptr) {
                return false;
            }
            HostOf(machine, *space).scrubbingScheduled = true;
        }
        return true;
    });
}
