/*
 * Translates between the names of warnings and actions and the codes of the SMART library, and
 * refreshes or lists what that library keeps for a device. Two constant tables hold the pairs, and
 * the lookups in both directions search them, so that a row added to a table serves parsing and
 * output alike. A refresh chooses its cache by the kind of warning; the listing walks the device's
 * action log and turns the codes back into names. Nothing is kept here between calls.
 */
#include "disk/Warnings.h"

#include "common/Owned.h"
#include "common/RootSection.h"
#include "common/Text.h"

#include <algorithm>

namespace KOVA::Core::Storage {
namespace {

template <typename Code>
struct Named {
    const char* name;
    Code code;
};

constexpr Named<SMART_ACTION> kActions[] = {
    {"suppress", SMART_ACTION_SUPPRESS},
    {"disable", SMART_ACTION_DISABLE},
    {"remove", SMART_ACTION_REMOVE},
    {"enable", SMART_ACTION_ENABLE},
};

constexpr Named<SMART_WARNING> kWarnings[] = {
    {"smart", SMART_WARNING_ATTRIBUTE},
    {"unc", SMART_WARNING_UNC},
    {"life", SMART_WARNING_LIFE},
    {"adv", SMART_WARNING_ADV},
    {"smart_test", SMART_WARNING_SELF_TEST},
};

// The match is exact, so "SMART" does not find "smart"; a name without a row gives nullopt.
template <typename Code, size_t Size>
std::optional<Code> CodeOf(const Named<Code> (&table)[Size], std::string_view name)
{
    const auto* found = std::ranges::find_if(table, [&](const auto& row) { return row.name == name; });
    return found != std::end(table) ? std::optional(found->code) : std::nullopt;
}

// Null for a code that has no row, so the caller must test the result before it prints or stores
// it.
template <typename Code, size_t Size>
const char* NameOf(const Named<Code> (&table)[Size], Code code)
{
    const auto* found = std::ranges::find(table, code, &Named<Code>::code);
    return found != std::end(table) ? found->name : nullptr;
}

// Attribute and adv warnings keep their ids in different fields; the others have none and give an
// empty text.
std::string IdOf(const SMART_ACTION_LOG& mark)
{
    if (mark.warning == SMART_WARNING_ATTRIBUTE) {
        return mark.smartId;
    }
    return mark.warning == SMART_WARNING_ADV ? mark.advId : "";
}

} // namespace

std::optional<SMART_ACTION> ActionNamed(std::string_view name)
{
    return CodeOf(kActions, name);
}

std::optional<SMART_WARNING> WarningNamed(std::string_view name)
{
    return CodeOf(kWarnings, name);
}

bool RefreshWarning(const std::string& device, SMART_WARNING warning)
{
    const std::string name = DiskName(device).value_or("");
    if (warning == SMART_WARNING_ADV) {
        if (KOVADiskAdvStatusInit(name.c_str()) < 0) {
            LogError("Failed to update adv cache file: %s", name.c_str());
            return false;
        }
        return true;
    }
    // Refreshed for all warnings but adv, which has returned above with a cache of its own.
    if (AsRoot([&] { return SmartTotalStatusCacheUpdate(device.c_str()); }) < 0) {
        LogError("Failed to update smart cache on %s", device.c_str());
        return false;
    }
    // Attribute and self-test warnings need a second cache refreshed. For "unc" and "life" the
    // short circuit skips that call and the result is true.
    const bool isSmart = warning == SMART_WARNING_ATTRIBUTE || warning == SMART_WARNING_SELF_TEST;
    return !isSmart || SmartNVMeCritialWarnCacheUpdateIfSupport(name.c_str()) >= 0;
}

Json::Value WarningMarks(const std::string& device)
{
    Owned<SMART_ACTION_LOG, SmartInfoActionLogFree> marks;
    // A failure is only logged, and the walk goes over what the call left, so the caller gets an
    // array in either case.
    if (SmartInfoActionLogGet(device.c_str(), marks.Out(), SMART_ACTION_LOG_LATEST) < 0) {
        LogError("Failed to get smart action info: %s", device.c_str());
    }
    Json::Value entries(Json::arrayValue);
    for (const auto& mark : Chain(marks)) {
        // Both names are looked up before the choice, so that a code without a row is logged,
        // while a known "remove" or "enable" mark is passed over in silence.
        const char* warning = NameOf(kWarnings, mark.warning);
        const char* action = NameOf(kActions, mark.action);
        if (warning == nullptr) {
            LogError("undefined warning type: %d (%s)", mark.warning, device.c_str());
        } else if (action == nullptr) {
            LogError("undefined action type: %d (%s)", mark.action, device.c_str());
        } else if (mark.action == SMART_ACTION_SUPPRESS || mark.action == SMART_ACTION_DISABLE) {
            Json::Value& entry = entries.append(Json::objectValue);
            entry["warning"] = warning;
            entry["id"] = IdOf(mark);
            entry["action"] = action;
        }
    }
    return entries;
}

} // namespace KOVA::Core::Storage
