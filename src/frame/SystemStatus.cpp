// The state of the system's own partitions, and the warning about disks that hold a crashed space.
#include "common/Log.h"
#include "common/Records.h"
#include "common/Text.h"
#include "frame/StorageManager.h"
#include "kova/webutils.h"

namespace KOVA::Storage::CGI {
namespace {

constexpr const char* kCrashedSpaceWarning = "/tmp/space/.warn_disks_contain_crashed_space";

bool HasFaultyMember(const _tag_raid_info_& raid)
{
    for (const auto& member : Chain(raid.disks)) {
        if (member.state == RAID_DISK_FAULTY) {
            return true;
        }
    }
    return false;
}

unsigned RequiredSystemDisks()
{
    char value[16] = {};
    if (QLIBCFileGetKeyValue(KOVA_CONF_DEFAULTS, "required_system_disk_number", value, sizeof value, 0) <=
        0) {
        return 0;
    }
    const int required = LeadingInt(value);
    if (required == 0) {
        LogError("Error : Support key required_system_disk_number value (%d) should > 0", required);
    }
    return required;
}

/// Whether a system disk has lost its system partition, or there are fewer of them than the model needs.
bool LacksSystemDisks(const Json::Value& disks)
{
    const unsigned required = RequiredSystemDisks();
    const char* container = QLIBCSupportRootOnIsolatedDisk() != 0 ? "system" : "internal";
    unsigned count = 0;
    for (const auto& disk : disks) {
        if (disk["container"]["type"] == container) {
            if (disk["status"] == "system_crashed") {
                return true;
            }
            ++count;
        }
    }
    return required > count;
}

void CollectWarnedDisks(std::string& ids)
{
    const File file(os::fopen(kCrashedSpaceWarning, "r"));
    StringList seen(file ? QLIBCSzListAlloc(kLargeList) : nullptr);
    if (!seen) {
        return;
    }
    EBoxList units;
    KOVAEBoxInfoEnum(units.Out());
    for (std::string line; os::getline(file.Get(), line);) {
        char device[128] = {};
        if (DiskPartitionNumRemove(line.c_str(), device, sizeof device) < 0 ||
            QLIBCSzListFind(seen.Get(), device) >= 0) {
            continue;
        }
        QLIBCSzListPush(seen.Address(), device);
        DiskInfo disk;
        if (DiskInfoGet(device, disk.Out()) >= 1) {
            ids += (ids.empty() ? "" : ",") + QRT::STORAGE_WEBUTILS::Disk::GetDiskID(disk.Get(), units.Get());
        }
    }
}

} // namespace

bool StorageManager::CheckSystemStatus(std::string& status)
{
    SystemRaid system;
    if (RAIDSystemGet(&system) < 0 || system.root == nullptr || system.swap == nullptr) {
        LogError("Can not render volume status since System RAID can NOT be open.");
        return false;
    }
    const bool hasSwap = QLIBCFileCheckKeyValue(KOVA_CONF_DEFAULTS, "no_disk_swap", "yes", 0) == 0;
    if (!hasSwap) {
        LogAt(LOG_DEBUG, "no disk swap is enabled");
    }
    if (system.root->status == RAID_STATUS_CRASHED ||
        (hasSwap && system.swap->status == RAID_STATUS_CRASHED)) {
        status = "crashed";
    } else if (HasFaultyMember(*system.root) || (hasSwap && HasFaultyMember(*system.swap))) {
        status = "degraded";
    } else {
        status = "normal";
    }
    return true;
}

void StorageManager::EnvToJsonSysStatus(Json::Value& out, const Json::Value& disks)
{
    if (!disks.isArray()) {
        LogError("Bad parameters");
        return;
    }
    std::string status;
    const bool known = CheckSystemStatus(status);
    if (!known) {
        LogError("Fail to check system RAID status");
    }
    const bool crashed = status == "crashed";
    const bool needRepair = known && !crashed && (LacksSystemDisks(disks) || status == "degraded");
    out["system_need_repair"] = needRepair;
    out["system_crashed"] = crashed;
    if (!needRepair || !StorageUtil::IsSupportRAID()) {
        return;
    }
    Json::Value suggestion;
    suggestion["str"] = "volume_status_sysfailedremind2";
    suggestion["note"] = "system partition failed";
    out["suggestions"].append(suggestion);

    std::string names;
    EnvToJsonRAIDSystemDiskGet(names);
    suggestion["str"] = "volume_status_sysfailedrepair";
    suggestion["arg"].append(names);
    out["suggestions"].append(suggestion);
}

void StorageManager::EnvToJsonRAIDSystemDiskGet(std::string& names)
{
    const DISK_INFO_FILTER internal{DISK_CONTAINER_INTERNAL};
    DiskList disks;
    if (DiskInfoEnum(&internal, disks.Out()) < 0) {
        LogError("failed to enum disk info");
        return;
    }
    SystemRaid system;
    if (RAIDSystemGet(&system) < 0) {
        LogError("Failed to get system RAID");
        return;
    }
    for (const auto& disk : Chain(disks)) {
        int state = SYSTEM_PARTITION_NORMAL;
        if (KOVASpaceDiskCheckSystemStatus(disk.info->device.c_str(), &system, &state) > 0 &&
            state == SYSTEM_PARTITION_FAILED) {
            std::string name;
            Json::Value container;
            ToJsonDiskStr(disk.info->id, name, container);
            names += (names.empty() ? "" : ", ") + name;
        }
    }
}

void StorageManager::ToJsonDiskStr(const _tag_disk_id_& id, std::string& name, Json::Value& container)
{
    const StringBundle& texts = util_.GetString();
    if (id.container == DISK_CONTAINER_INTERNAL) {
        container["str"] = util_.GetKovaConf().Def("upnpmodelname", "");
        container["type"] = "internal";
        name = Format("%s %d", texts.Text("volume_disk", "").c_str(), id.number);
    } else if (id.container == DISK_CONTAINER_EBOX) {
        const std::string unit = texts.Text("volume_expansion", "");
        container["str"] = unit;
        container["type"] = "ebox";
        name = Format("%s %d (%s)", texts.Text("volume_disk", "").c_str(), id.number, unit.c_str());
    } else {
        name.clear();
        LogError("bad container: %d", id.container);
    }
}

bool StorageManager::WarnDiskContainsCrashedSpace(std::string& ids)
{
    ids.clear();
    CollectWarnedDisks(ids);
    os::unlink(kCrashedSpaceWarning);
    return !ids.empty();
}

} // namespace KOVA::Storage::CGI
