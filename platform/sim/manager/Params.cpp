/*
 * Turns the JSON parameters of a request into typed values, and answers nothing or null for one
 * that cannot be read or is not offered.
 */
#include "sim/manager/Params.h"

#include "core/KeyValue.h"
#include "core/Text.h"

namespace sim {

std::optional<Texts> ReadDevices(const Machine& machine, const Json::Value& ids)
{
    Texts devices;
    for (const auto& id : ids) {
        // An id such as "sda" becomes "/dev/sda" while "/dev/sda" stays as it is, so both
        // spellings reach AsMembers alike.
        const std::string text = platform::AsText(id).value_or("");
        devices.push_back(text.starts_with('/') ? text : "/dev/" + text);
    }
    return ids.isArray() && AsMembers(machine, devices) ? std::optional(devices) : std::nullopt;
}

std::optional<uint64_t> ReadSize(const Json::Value& value)
{
    return value.isUInt64() ? value.asUInt64()
                            : platform::ToNumber<uint64_t>(platform::AsText(value).value_or(""));
}

std::optional<uint64_t> ReadSize(const Json::Value& params, const char* key, uint64_t absent)
{
    const Json::Value& value = platform::Member(params, key);
    return value.isNull() ? absent : ReadSize(value);
}

std::optional<bool> ReadFlag(const Json::Value& params, const char* key, bool absent)
{
    const Json::Value& value = platform::Member(params, key);
    if (value.isNull()) {
        return absent;
    }
    // Only a JSON boolean counts: the text "true" or the number 1 gives nothing, not a guess.
    return value.isBool() ? std::optional(value.asBool()) : std::nullopt;
}

const Layout* SupportedLayout(const std::string& deviceType)
{
    const Layout* layout = FindLayout(deviceType);
    if (layout == nullptr || layout->raidType == RAID_TYPE_BASIC) {
        // An unknown type leaves here as null, and a basic layout passes without asking for a
        // platform feature.
        return layout;
    }
    return platform::Supports(layout->IsHybrid() ? "support_kova_hybrid_raid" : "supportraid") ? layout
                                                                                               : nullptr;
}

} // namespace sim
