#include "disk/SmartReports.h"

#include "common/Records.h"
#include "common/RootSection.h"
#include "disk/StateFiles.h"
#include "kova/firmware.h"
#include "kova/manager/Space.h"
#include "kova/smart.h"
#include "kova/webutils.h"

#include <algorithm>
#include <cstdlib>
#include <span>

namespace KOVA::Core::Storage {
namespace {

using QRT::STORAGE_MANAGER::Space;
using WebDisk = QRT::STORAGE_WEBUTILS::Disk;

constexpr size_t kValueSize = 256;

void FreeTable(const char** table)
{
    std::free(table);
}

bool ShowsTemperature(const KovaConf& conf)
{
    return conf.Def("showdisktemperature", "") != "no";
}

void SmartStatusToJson(Json::Value& entry, const char* device)
{
    std::string status;
    std::string progress;
    AsRoot([&] { return WebDisk::SmartStatusGet(device, status, progress); });
    entry["smart_status"] = status;
    entry["smart_progress"] = progress;
}

Json::Value ESataDiskEntry(const KovaConf& conf, LNX_DISK_INFO& info)
{
    constexpr float kKibi = 1024;
    KOVALnxDiskGetInfo(&info);
    Json::Value entry;
    entry["capacity"] = double{info.gibibytes * kKibi * kKibi * kKibi};
    entry["device"] = info.device;
    SmartStatusToJson(entry, info.device);
    entry["model"] = info.model;
    if (ShowsTemperature(conf)) {
        entry["temp"] = info.temperature;
    }
    entry["diskno"] = "eSATA";
    entry["volume"] = "";
    return entry;
}

const char* AttributeStatusText(int status)
{
    constexpr const char* kTexts[] = {"OK", "In_the_past", "FAILING_NOW"};
    return status >= 0 && status < std::ssize(kTexts) ? kTexts[status] : "-";
}

bool ReadProgress(const std::string& device, char (&line)[SMART_TEXT_SIZE])
{
    const std::string path = StateFile(DiskName(device).value_or(""), "smart_progress");
    const File file(os::fopen(path.c_str(), "r"));
    if (!file) {
        LogError("Failed to open %s", path.c_str());
        return false;
    }
    if (QLIBCFgets(line, sizeof line, file.Get()) == nullptr) {
        LogError("Failed to get content of %s", path.c_str());
        return false;
    }
    return true;
}

} // namespace

Json::Value InternalDiskInfo(const KovaConf& conf)
{
    Json::Value entries(Json::arrayValue);
    const DISK_INFO_FILTER filter{DISK_CONTAINER_INTERNAL | DISK_CONTAINER_EBOX};
    DiskList disks;
    if (DiskInfoEnum(&filter, disks.Out()) < 0) {
        LogError("BUG: RAID exist but no disk is detected");
        return entries;
    }
    SpaceInfo spaces;
    if (KOVASpaceInfoEnum(SPACE_REF_VOLUME | SPACE_REF_ISCSI_LUN | SPACE_REF_POOL, spaces.Out()) < 0) {
        LogError("Failed to enum space");
        return entries;
    }
    const bool showsTemperature = ShowsTemperature(conf);
    for (const auto& node : Chain(disks)) {
        const _tag_disk_info_& disk = *node.info;
        Json::Value& entry = entries.append(Json::objectValue);
        entry["device"] = disk.device;
        entry["diskno"] = WebDisk::ToUIDiskID(disk.id);
        entry["model"] = disk.model;
        if (showsTemperature) {
            entry["temp"] = disk.temperature;
        }
        entry["capacity"] = std::to_string(disk.size);
        SmartStatusToJson(entry, disk.device.c_str());
        std::string volume;
        std::string status;
        Space::GetDiskStatus(disk.device, spaces.Get(), nullptr, volume, status);
        entry["volume"] = volume;
    }
    return entries;
}

bool ESataDiskInfoAppend(const KovaConf& conf, Json::Value& answer)
{
    int count = 0;
    if (KOVAUSBDevEnum(USB_DEV_ESATA, nullptr, 0, &count) < 0) {
        LogError("Failed to enum ESATA device.");
        return false;
    }
    const int capacity = std::max(count, 0);
    // One more, since a block of no size may be null.
    const Owned<const char*, FreeTable> table(
        static_cast<const char**>(std::calloc(capacity + 1U, sizeof(const char*))));
    if (!table) {
        LogError("Failed to calloc(%d).", capacity);
        return false;
    }
    const int listed = KOVAUSBDevEnum(USB_DEV_ESATA, table.Get(), capacity, &count);
    for (const char* name : std::span(table.Get(), std::clamp(listed, 0, capacity))) {
        LNX_DISK_INFO info{};
        if (name != nullptr && CopyName(info.device, Format("/dev/%s", name))) {
            answer["hddinfo"].append(ESataDiskEntry(conf, info));
        }
    }
    return true;
}

void SmartLastTestTimeGet(Json::Value& out, const std::string& device)
{
    char firmware[kValueSize] = {};
    char serial[kValueSize] = {};
    const bool known =
        SmartFirmAndSerialRead(device.c_str(), firmware, sizeof firmware, serial, sizeof serial) != -1;
    if (!known) {
        LogError("SmartFirmAndSerialRead failed");
    }
    const std::string key = (known ? serial : device) + "_TIME";
    const auto lastTime = [&](const char* file) {
        char time[kValueSize] = {};
        return std::string(QLIBCFileGetKeyValue(file, key.c_str(), time, sizeof time, 0) < 0 ? "" : time);
    };
    out["quick_last"] = lastTime(SMART_QUICK_LOG);
    out["extend_last"] = lastTime(SMART_EXTEND_LOG);
}

bool SmartAttributesGet(const std::string& device, Json::Value& out)
{
    Owned<SMART_ATTR, KOVADiskSmartInfoFree> attributes;
    if (AsRoot([&] { return KOVADiskAtaSmartInfoParse(device.c_str(), attributes.Out()); }) == -1) {
        return false;
    }
    out = Json::arrayValue;
    for (const auto& attribute : Chain(attributes)) {
        Json::Value& entry = out.append(Json::objectValue);
        entry["name"] = attribute.name;
        entry["id"] = attribute.id;
        entry["current"] = attribute.current;
        entry["worst"] = attribute.worst;
        entry["threshold"] = attribute.threshold;
        entry["raw"] = attribute.raw;
        entry["status"] = AttributeStatusText(attribute.status);
    }
    return true;
}

bool SelfTestInfoGet(const std::string& device, Json::Value& entry)
{
    SMART_SELF_TEST_LOG log{};
    if (SMARTSelfTestLogRead(device.c_str(), &log) == -1) {
        LogError("SmartSelfTestLogRead failed");
        return false;
    }
    char quick[SMART_TEXT_SIZE] = {};
    char extend[SMART_TEXT_SIZE] = {};
    if (SmartTestResultStringTransfer(log.quickResult, quick, sizeof quick) < 0 ||
        SmartTestResultStringTransfer(log.extendResult, extend, sizeof extend) < 0) {
        LogError("Failed to get test result string");
        return false;
    }
    const bool testing = KOVADiskIsSmartTesting(device.c_str()) == 1;
    char progress[SMART_TEXT_SIZE] = {};
    if (testing && !ReadProgress(device, progress)) {
        return false;
    }
    entry["quickTime"] = log.quickTime;
    entry["extendTime"] = log.extendTime;
    entry["quick"] = quick;
    entry["extend"] = extend;
    entry["quick_error_before"] = log.quickErrorBefore != 0;
    entry["extend_error_before"] = log.extendErrorBefore != 0;
    entry["testing"] = testing;
    entry["remain"] = log.state == SMART_SELF_TEST_IN_PROGRESS ? log.remaining : progress;
    entry["device"] = device;
    entry["perf_testing"] = KOVADiskIsPerformanceTesting(device.c_str()) == 1;
    entry["ihm_testing"] = KOVADiskIsIhmTesting(device.c_str()) == 1;
    return true;
}

bool DatabaseUpdateTimeGet(Json::Value& out)
{
    long time = 0;
    if (DiskDbLastUpdateTimeGet(&time) < 0) {
        LogError("Failed to get db last update time");
        return false;
    }
    out["db_last_update_time"] = Json::Int64{time};
    return true;
}

} // namespace KOVA::Core::Storage
