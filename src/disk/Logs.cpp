#include "disk/Logs.h"

#include "common/Owned.h"
#include "common/RootSection.h"
#include "common/Text.h"
#include "kova/disklog.h"
#include "kova/drive.h"
#include "kova/manager/StorageUtil.h"

#include <algorithm>
#include <map>

namespace KOVA::Core::Storage {
namespace {

using QRT::STORAGE_MANAGER::StorageUtil;

constexpr size_t kLineSize = 1024;

struct TextKey {
    std::string_view value;
    const char* key;
};

constexpr TextKey kSmartTestTypes[] = {
    {"quick", "smart_smart_quick_test"},
    {"extend", "smart_smart_extend_test"},
};

constexpr TextKey kSmartResults[] = {
    {"smart_complete", "volume_status_normal"},
    {"smart_aborted", "smart_status_aborted"},
    {"smart_interrupt", "smart_status_interrupted"},
    {"smart_damage", "smart_status_damage"},
};

struct VendorResult {
    std::string_view value;
    const char* number; ///< null: the entry's test code
    const char* key;
};

constexpr VendorResult kVendorResults[] = {
    {"ihm_000", "000", "disk_status_normal"},  {"ihm_100", "100", "disk_status_warning"},
    {"ihm_101", "101", "disk_status_warning"}, {"ihm_102", "102", "disk_status_warning"},
    {"ihm_105", "105", "disk_status_warning"}, {"ihm_106", "106", "disk_status_warning"},
    {"ihm_200", "200", "disk_status_warning"}, {"ihm_201", "201", "disk_status_warning"},
    {"ihm_202", "202", "disk_status_warning"}, {"ihm_203", "203", "disk_status_warning"},
    {"ihm_81", "081", "disk_can_not_test"},    {"ihm_unknown", nullptr, "disk_can_not_test"},
};

/// The first of these that an event's text holds decides.
constexpr TextKey kEvents[] = {
    {"UNC", "disk_log_event_unc"},
    {"ICRC", "disk_log_event_retry"},
    {"IDNF", "disk_log_event_idnf"},
    {"IOERR", "disk_log_event_ioerr"},
    {"plugin", "disk_log_event_plugin"},
    {"plugout", "disk_log_event_plugout"},
    {"quick", "disk_log_event_quick_smart_failed"},
    {"extend", "disk_log_event_extend_smart_failed"},
    {"retry", "disk_log_event_retry"},
    {"switch", "disk_log_event_switch"},
    {"restore", "disk_log_event_restore"},
};

template <size_t Size>
const char* KeyFor(const TextKey (&table)[Size], const Json::Value& value, const char* otherwise)
{
    const auto found = std::ranges::find(table, value.asString(), &TextKey::value);
    return found != std::end(table) ? found->key : otherwise;
}

std::string VendorResultText(const StringBundle& texts, const Json::Value& entry)
{
    const auto* found = std::ranges::find(kVendorResults, entry["result"].asString(), &VendorResult::value);
    if (found == std::end(kVendorResults)) {
        return texts.Text("disk_status_warning", "");
    }
    const std::string number = found->number != nullptr ? found->number : entry["test_code"].asString();
    return std::string(Cut(number + ". " + texts.Text(found->key, ""), kLineSize - 1));
}

std::string EventText(const StringBundle& texts, const DISK_XML_LOG& entry)
{
    const auto* found = std::ranges::find_if(
        kEvents, [&](const TextKey& event) { return entry.event.find(event.value) != std::string::npos; });
    if (found == std::end(kEvents)) {
        return texts.Text("volume_status_deverr", "");
    }
    if (found->value != "switch") {
        return texts.Text(found->key, "");
    }
    const bool plural = LeadingInt(entry.count.c_str()) > 1;
    const std::string text = texts.Text(plural ? found->key : "disk_log_event_switch_singular", "");
    char event[kLineSize] = {};
    if (QLIBCStrReplace(text.c_str(), "{0}", entry.count.c_str(), event, sizeof event) != 1) {
        LogLibraryError("Failed to replace string %s", entry.event.c_str());
        return {};
    }
    return event;
}

struct Place {
    std::string position;
    std::string container;
    bool inUnit = false; ///< the unit's name in the entry, if any, comes before `container`
};

std::optional<Place> PlaceOf(const StorageUtil& util, const std::string& device)
{
    const auto machineName = [&] { return util.GetKovaConf().Def("upnpmodelname", ""); };
    if (device.find("nvc") != std::string::npos) {
        return Place{"-", machineName()};
    }
    _tag_disk_id_ id{};
    if (AsRoot([&] { return DiskPathParse(device.c_str(), &id); }) < 0) {
        LogError("Failed to get disk id.");
        return std::nullopt;
    }
    const bool isCacheSlot = id.container == DISK_CONTAINER_SYSTEM && id.unit == DISK_UNIT_CACHE_SLOTS;
    const std::string slot = util.GetString().Text(isCacheSlot ? "dedicated_ssd_cache" : "volume_disk", "");
    const std::string position =
        Format("%s %d", slot.c_str(), id.number - (isCacheSlot ? DISK_CACHE_SLOT_BASE : 0));
    if (KOVADiskPortCheck(device.c_str()) == DISK_PORT_EBOX) {
        return Place{position, util.GetString().Text("volume_expansion", ""), true};
    }
    return Place{position, machineName()};
}

bool Matches(const Json::Value& row, const std::string& query)
{
    const auto keys = {"time", "model", "serial", "position", "event"};
    return std::ranges::any_of(
        keys, [&](const char* key) { return row[key].asString().find(query) != std::string::npos; });
}

bool compareTime(const DISK_XML_LOG* a, const DISK_XML_LOG* b)
{
    return a->time > b->time;
}

/// Entries are ordered before they become rows, which are slow to compare and to visit out of their order.
std::vector<const DISK_XML_LOG*> NewestFirst(const Owned<DISK_XML_LOG, KOVADiskXmlLogFree>& entries)
{
    std::vector<const DISK_XML_LOG*> sorted;
    for (const auto& entry : Chain(entries)) {
        sorted.push_back(&entry);
    }
    std::stable_sort(sorted.begin(), sorted.end(), compareTime);
    return sorted;
}

} // namespace

int DiskTestLogRead(const std::string& device, const std::string& type, int limit, int offset,
                    Json::Value& out)
{
    Owned<DISK_TEST_LOG, DiskTestLogFree> entries;
    const int total = KOVADiskTestLogGet(device.c_str(), type.c_str(), limit, offset, entries.Out());
    if (total < 0) {
        LogError("Failed to get disk log on %s", device.c_str());
        return -1;
    }
    Json::Value& log = out["testLog"] = Json::arrayValue;
    for (const auto& entry : Chain(entries)) {
        Json::Value& item = log.append(Json::objectValue);
        item["time"] = entry.time;
        item["type"] = entry.type;
        item["test_type"] = entry.testType;
        item["result"] = entry.result;
        item["test_code"] = entry.testCode;
    }
    out["total"] = total;
    return 0;
}

int ProcessTestLog(const std::string& device, const std::string& type, int limit, int offset, LogRows& rows)
{
    Json::Value log;
    if (DiskTestLogRead(device, type, limit, offset, log) < 0) {
        LogError("Failed to get disk log on %s %s", device.c_str(), type.c_str());
        return -1;
    }
    const StringBundle texts("smart", "disk_info", "volume");
    for (const Json::Value& entry : log["testLog"]) {
        Json::Value row;
        row["time"] = entry["time"];
        if (entry["type"] == "smart") {
            row["type"] = texts.Text(KeyFor(kSmartTestTypes, entry["test_type"], "disk_status_unknown"), "");
            row["result"] = texts.Text(KeyFor(kSmartResults, entry["result"], "smart_status_unknow"), "");
        } else if (entry["type"] == "ihm") {
            row["type"] = texts.Text("disk_ironwolf_test", "");
            row["result"] = VendorResultText(texts, entry);
        } else {
            continue;
        }
        rows.push_back(std::move(row));
    }
    return 0;
}

bool DiskLogRead(const std::string& query, LogRows& rows)
{
    Owned<DISK_XML_LOG, KOVADiskXmlLogFree> entries;
    if (KOVADiskXmlLogGet(entries.Out()) != 0) {
        LogError("Failed to parse disk_log.xml");
        return false;
    }
    char version[128] = {};
    if (KovaHWVersionGet(version, sizeof version) < 0) {
        LogError("Failed to get HW version");
        return false;
    }
    const StorageUtil util;
    // Placing a disk takes a root section, which writes to the system log: once a disk, not once an entry.
    std::map<std::string, std::optional<Place>> places;
    for (const DISK_XML_LOG* entry : NewestFirst(entries)) {
        auto& place = places[entry->device];
        if (!place) {
            place = PlaceOf(util, entry->device);
        }
        if (!place) {
            return false;
        }
        Json::Value row;
        row["time"] = entry->time;
        row["model"] = entry->model.empty() ? "-" : entry->model;
        row["serial"] = entry->serial.empty() ? "-" : entry->serial;
        row["container"] = place->inUnit && !entry->unit.empty() ? entry->unit : place->container;
        row["position"] = place->position;
        row["event"] = EventText(util.GetString(), *entry);
        if (Matches(row, query)) {
            rows.push_back(std::move(row));
        }
    }
    return true;
}

} // namespace KOVA::Core::Storage
