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
    // The logs of the disks
    {"disk_info", "dedicated_ssd_cache", "Cache Device"},
    {"disk_info", "disk_can_not_test", "Unable to test"},
    {"disk_info", "disk_ironwolf_test", "Advanced Health Test"},
    {"disk_info", "disk_log_event_extend_smart_failed", "Extended S.M.A.R.T. test failed"},
    {"disk_info", "disk_log_event_idnf", "Sector not found"},
    {"disk_info", "disk_log_event_ioerr", "I/O error"},
    {"disk_info", "disk_log_event_plugin", "Drive plugged in"},
    {"disk_info", "disk_log_event_plugout", "Drive unplugged"},
    {"disk_info", "disk_log_event_quick_smart_failed", "Quick S.M.A.R.T. test failed"},
    {"disk_info", "disk_log_event_restore", "Link speed restored"},
    {"disk_info", "disk_log_event_retry", "Drive reconnected"},
    {"disk_info", "disk_log_event_switch", "Link speed lowered {0} times"},
    {"disk_info", "disk_log_event_switch_singular", "Link speed lowered {0} time"},
    {"disk_info", "disk_log_event_unc", "Bad sector found"},
    {"disk_info", "disk_status_normal", "Normal"},
    {"disk_info", "disk_status_unknown", "Unknown"},
    {"disk_info", "disk_status_warning", "Warning"},
    {"disk_info", "log_import_done_note", "The previous drive logs have been imported."},
    {"log", "log_time", "Time"},
    {"notification", "notification_title", "Event"},
    {"pxmoption", "login_logo_position", "Position"},
    {"report", "report_type", "Type"},
    {"smart", "smart_disk_serial", "Serial Number"},
    {"smart", "smart_smart_extend_test", "Extended Test"},
    {"smart", "smart_smart_quick_test", "Quick Test"},
    {"smart", "smart_status_aborted", "Aborted"},
    {"smart", "smart_status_damage", "Damaged"},
    {"smart", "smart_status_interrupted", "Interrupted"},
    {"smart", "smart_status_unknow", "Unknown"},
    {"smart", "smart_test_result", "Result"},
    {"status", "status_disk_model", "Model"},
    {"time", "time_time", "Time"},
    {"volume", "volume_e_unit", "Unit"},
    {"volume", "volume_status_deverr", "Drive error"},
    {"volume", "volume_status_normal", "Normal"},

    // Spaces and their disks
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
