// The interface texts.
#include "core/Gate.h"
#include "kova/conf.h"

#include <algorithm>

namespace {

struct InterfaceText {
    std::string_view section;
    std::string_view key;
    const char* text;
};

constexpr InterfaceText kTexts[] = {
    {"volume", "volume_disk", "Drive"},
    {"volume", "volume_expansion", "Expansion Unit"},
    {"volume", "volume_type_basic", "Basic"},
};

} // namespace

StringBundle::StringBundle(const char* first, const char* second, const char* third, const char* fourth,
                           const char* fifth, const char* sixth)
    : sections_{first, second, third, fourth, fifth, sixth}
{}

std::string StringBundle::Text(const char* key, const char* fallback) const
{
    KOVA_GATE_SURE(std::string, key, fallback);
    for (const InterfaceText& entry : kTexts) {
        const auto isItsSection = [&](const char* section) { return section && entry.section == section; };
        if (key != nullptr && entry.key == key &&
            (sections_[0] == nullptr ||
             std::any_of(std::begin(sections_), std::end(sections_), isItsSection))) {
            return entry.text;
        }
    }
    return platform::OrEmpty(fallback);
}
