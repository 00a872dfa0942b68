#include "kova/feasibility.h"

#include "core/Gate.h"
#include "core/KeyValue.h"
#include "sim/Spaces.h"

using namespace platform;
using namespace sim;

namespace {

/// What stands in the way of a change whatever the description says.
Texts HardFacts(const Machine& machine, KOVA_FEASIBILITY_TYPE type, const std::string& subject)
{
    if (type == FEAS_VOLUME_CREATE && subject == "btrfs" && !Supports("support_btrfs")) {
        return {"btrfs_not_supported"};
    }
    const Space* space = FindSpace(machine, subject);
    if (space != nullptr && (type == FEAS_VOLUME_DELETE || type == FEAS_POOL_DELETE)) {
        for (const Space* deployed : DeployedOn(machine, *space, SPACE_REF_ALL)) {
            const Cache* cache = Find(machine.caches, &Cache::target, deployed->reference);
            if (cache != nullptr && cache->attached) {
                return {"ssd_cache_mounted"};
            }
        }
    }
    return {};
}

} // namespace

int KOVAFeasibilityCheck(KOVA_FEASIBILITY_TYPE type, KOVA_FEASIBILITY_LEVEL level, QLIBSZLIST** reasons, ...)
{
    va_list rest;
    va_start(rest, reasons);
    const Texts arguments = TextArguments(rest);
    va_end(rest);
    KOVA_GATE(-1, type, level, reasons, gate::Rest{arguments});

    const auto machine = Read();
    const bool hard = level == FEASIBILITY_HARD;
    Texts found = hard && !arguments.empty() ? HardFacts(*machine, type, arguments.front()) : Texts();
    for (const FeasibilityRule& rule : machine->feasibility) {
        if (rule.type == type && (rule.level == "hard") == hard &&
            (rule.argument.empty() || Contains(arguments, rule.argument))) {
            found.push_back(rule.reason);
        }
    }
    for (const auto& reason : found) {
        if (QLIBCSzListPush(reasons, reason.c_str()) < 0) {
            return -1;
        }
    }
    return static_cast<int>(found.size());
}
