#include "disk/FirmwareDrives.h"

#include "common/Params.h"
#include "common/RootSection.h"
#include "common/Text.h"
#include "kova/drive.h"
#include "kova/firmware.h"
#include "kova/smart.h"

#include <algorithm>

namespace KOVA::Core::Storage {
namespace {

constexpr int kTextSize = 64;
constexpr int kPathSize = 4095;

struct Activity {
    int (*isRunning)(const char* device);
    const char* failure;
};

constexpr Activity kActivities[] = {
    {KOVADiskIsPerformanceTesting, "Failed to call KOVADiskIsPerformanceTesting, err="},
    {QLIBDiskIsSecureErasing, "Failed to call QLIBDiskIsSecureErasing, err="},
    {KOVADiskIsSmartTesting, "Failed to call KOVADiskIsSmartTesting, err="},
    {KOVADiskIsIhmTesting, "Failed to call KOVADiskIsIhmTesting, err="},
    {KOVADriveBundleFWUpgradeIsUpgrading, "Failed to call KOVADriveBundleFWUpgradeIsUpgrading, err="},
};

bool IsIdle(const char* device)
{
    for (const Activity& activity : kActivities) {
        const int running = activity.isRunning(device);
        if (running < 0) {
            LogError("%s%d", activity.failure, running);
            return false;
        }
        if (running == 1) {
            SetLibraryError(QLIBC_ERR_BUSY);
            return false;
        }
    }
    return true;
}

bool IsWellFormed(const Json::Value& drive)
{
    const Json::Value& uiJson = Member(drive, "ui_json");
    return StringMember(drive, "id") && StringMember(drive, "serial") &&
           (uiJson.isObject() || uiJson.isNull());
}

/// Null on failure.
StringList UpgradableNames()
{
    DiskList disks;
    if (KOVADriveBundleDiskEnum(disks.Out()) < 0) {
        LogError("Failed to enum bundle drive");
        return StringList();
    }
    StringList names(QLIBCSzListAlloc(kLargeList));
    if (!names) {
        LogError("Failed to allocate list");
        return names;
    }
    for (const auto& node : Chain(disks)) {
        const std::string name = DiskName(node.info->device).value_or("");
        if (QLIBCSzListPush(names.Address(), name.c_str()) < 0) {
            LogError("Failed to push %s", name.c_str());
            return StringList();
        }
    }
    return names;
}

/// The drive's device, when it is still the one with that serial number and has nothing else to do.
std::optional<std::string> CheckedDevice(const std::string& id, const std::string& serial,
                                         const StringList& names)
{
    if (QLIBCSzListFind(names.Get(), id.c_str()) < 0) {
        SetLibraryError(QLIBC_ERR_OUT_OF_DATE);
        return std::nullopt;
    }
    char device[kPathSize] = {};
    if (KOVADiskDevPathGetByName(id.c_str(), device, sizeof device) < 0) {
        LogError("Failed to get device path of %s", id.c_str());
        return std::nullopt;
    }
    if (!IsIdle(device)) {
        return std::nullopt;
    }
    char firmware[kTextSize] = {};
    char presentSerial[kTextSize] = {};
    if (SmartFirmAndSerialRead(device, firmware, kTextSize, presentSerial, kTextSize) < 0) {
        LogError("Fail to get firmware and serial of [%s]", id.c_str());
    } else if (serial == presentSerial) {
        return device;
    }
    SetLibraryError(QLIBC_ERR_OUT_OF_DATE);
    return std::nullopt;
}

bool AddDrive(const Json::Value& drive, const StringList& names, const HashList& entries, StringList& devices)
{
    const std::string serial = drive["serial"].asString();
    SetLibraryError(0);
    StringHash entry(QLIBCSzHashAlloc(kLargeList));
    if (!entry) {
        LogError("Failed to alloc hash for %s", serial.c_str());
        return false;
    }
    const auto device = CheckedDevice(drive["id"].asString(), serial, names);
    if (!device) {
        return false;
    }
    if (QLIBCSzListPush(devices.Address(), device->c_str()) < 0) {
        LogError("Failed to push %s", device->c_str());
        return false;
    }
    if (QLIBCSzHashSetValue(entry.Address(), "drive_path", device->c_str()) < 0 ||
        QLIBCSzHashSetValue(entry.Address(), "ui_json", JsonText(drive["ui_json"]).c_str()) < 0 ||
        QLIBCDListAppend(entries.Get(), entry.Get()) < 0) {
        LogError("Failed to push %s", serial.c_str());
        return false;
    }
    entry.Release();
    return true;
}

} // namespace

std::optional<Json::Value> FirmwareOffer(const _tag_disk_info_& disk)
{
    constexpr const char* kSuggestedKey = "sug_firm_upd_ver";
    const std::string name = DiskName(disk.device).value_or("");
    const int status = AsRoot([&] { return KOVADriveBundleFWUpgradeStatusGet(&disk); });
    if (status == -1) {
        LogError("Failed to get firmware upgrade status on %s", name.c_str());
    }
    if (status != FW_UPGRADE_OPTIONAL && status != FW_UPGRADE_REQUIRED) {
        return std::nullopt;
    }
    char serial[kTextSize] = {};
    char firmware[kTextSize] = {};
    char suggested[kTextSize] = {};
    if (KOVADiskCacheGet(name.c_str(), "serial", serial, kTextSize) < 0 ||
        KOVADiskCacheGet(name.c_str(), "firm", firmware, kTextSize) < 0) {
        LogError("Fail to get serial of [%s]", name.c_str());
        return std::nullopt;
    }
    if (KOVADiskGetStrValueCacheFile(disk.model.c_str(), kSuggestedKey, suggested, kTextSize) < 0) {
        LogError("Failed to get %s of %s in disk cache", kSuggestedKey, disk.model.c_str());
        return std::nullopt;
    }
    Json::Value offer;
    offer["id"] = name;
    offer["serial"] = serial;
    offer["current_fw"] = firmware;
    offer["available_fw"] = suggested;
    offer["status"] = status == FW_UPGRADE_REQUIRED ? "required" : "optional";
    return offer;
}

bool CollectChosenDrives(const Json::Value& drives, const HashList& entries, StringList& devices)
{
    if (!drives.isArray() || !std::all_of(drives.begin(), drives.end(), IsWellFormed)) {
        LogError("Bad parameters");
        return false;
    }
    if (drives.empty()) {
        return true;
    }
    const StringList names = UpgradableNames();
    if (!names) {
        return false;
    }
    for (const auto& drive : drives) {
        if (!AddDrive(drive, names, entries, devices)) {
            LogLibraryError("Failed to check drive[%s] is valid or not. ", drive["serial"].asCString());
            return false;
        }
    }
    return true;
}

} // namespace KOVA::Core::Storage
