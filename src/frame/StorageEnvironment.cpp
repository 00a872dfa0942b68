// The overview's "env" and "ports": what the machine is and can do.
#include "common/Log.h"
#include "common/Params.h"
#include "common/Records.h"
#include "common/Text.h"
#include "frame/StorageManager.h"
#include "kova/manager/SysRaid.h"
#include "kova/manager/Volume.h"
#include "kova/manager/iSCSIUtil.h"
#include "kova/scrubbing.h"
#include "kova/service.h"

#include <algorithm>
#include <strings.h>

namespace KOVA::Storage::CGI {
namespace {

constexpr uint64_t kHighEndFsLimit = uint64_t{200} << 40;
constexpr uint64_t kPetabyte = uint64_t{1} << 50;
constexpr int kDefaultBatchTasks = 64;

std::string UniqueKey()
{
    constexpr size_t kKeyLength = 10;
    char account[1024] = {};
    char token[1024] = {};
    if (KOVACloudServiceVqtokenGetToken(account, sizeof account, token, sizeof token) < 0) {
        LogLibraryError("KOVACloudServiceVqtokenGetToken failed: ");
    }
    return std::string(Cut(token, kKeyLength));
}

/// Both are the fraction of a volume that is still free, so the warning must be the larger.
void AddFullThresholds(Json::Value& env)
{
    constexpr double kGap = 0.01;
    constexpr double kHighestWarning = 0.99;
    const double warning = KOVAStorageUIConfKeyValueDoubleGet("disk_warning_percent", 0.2);
    const double critical = KOVAStorageUIConfKeyValueDoubleGet("disk_critical_percent", 0.1);
    env["volume_full_warning"] = warning < critical ? std::min(critical + kGap, kHighestWarning) : warning;
    env["volume_full_critical"] = critical;
}

int QueuedTasks()
{
    _space_lock_info_ lock{};
    const char* lockFile = KOVALockFileGet(SPACE_LOCK_OPERATION);
    if (KOVASpaceLockGet(lockFile, &lock) >= 0) {
        return lock.queued;
    }
    if (QLIBCErrGet() != QLIBC_ERR_NO_SUCH_PATH) {
        LogLibraryError("Failed to get space lock [%s], kovaerr=", lockFile);
    }
    return 0;
}

const char* ScheduleStatusName(long status)
{
    constexpr std::pair<long, const char*> kNames[] = {{1, "paused"}, {2, "done"}, {4, "disabled"}};
    for (const auto& [known, name] : kNames) {
        if (known == status) {
            return name;
        }
    }
    return "none";
}

std::string UnitName(const EBOX_INFO& unit)
{
    constexpr std::string_view kMaker = "Kovarion-";
    constexpr size_t kLongestName = 31;
    const std::string name(Cut(Format("%s-%u", unit.modelName(&unit), unit.unit), kLongestName));
    return name.starts_with(kMaker) ? name.substr(kMaker.size()) : name;
}

} // namespace

bool StorageManager::LoadEnv(Space& space, const Json::Value& disks, Json::Value& env)
{
    EnvToJsonSupport(env["support"] = Json::objectValue);
    EnvToJsonEBoxs(env["ebox"] = Json::arrayValue);
    EnvToJsonBatchTask(env["batchtask"] = Json::objectValue);
    if (QLIBCSupportRAID() != 0) {
        EnvToJsonSysStatus(env["status"] = Json::objectValue, disks);
    }
    EnvToJsonScrubbing(env["data_scrubbing"] = Json::objectValue);
    EnvToJsonSpaceSizeLimit(env["space_size_limit"] = Json::objectValue);
    env["model_name"] = util_.GetKovaConf().Def("upnpmodelname", "");
    env["bay_number"] = util_.GetKovaConf().Def("maxdisks", "");
    env["is_space_actioning"] = space.HasSpaceActioning();
    env["max_fs_bytes"] = StorageUtil::StrSize(Volume::MaxFileSystemCreateSize());
    env["max_fs_bytes_high_end"] = StorageUtil::StrSize(kHighEndFsLimit);
    env["max_fs_bytes_1PB"] = StorageUtil::StrSize(kPetabyte);
    env["isns_server"] = Member(iSCSIUtil::GetISNSJson(), "address");
    env["isns"] = iSCSIUtil::GetISNSJson();
    env["showpooltab"] = IsShowPoolTab();
    env["isSyncSysPartition"] = SysRaid::IsInSync();
    env["support_fit_fs_limit"] = false;
    env["unique_key"] = UniqueKey();
    AddFullThresholds(env);
    return true;
}

void StorageManager::EnvToJsonSupport(Json::Value& out)
{
    out["ebox"] = StorageUtil::IsSupportEBox();
    out["sysdef"] = StorageUtil::IsSupportRAID();
    out["raid_cross"] = strcasecmp(util_.GetKovaConf().Def("supportraidcross", "no").c_str(), "yes") == 0;
}

bool StorageManager::EnvToJsonEBoxs(Json::Value& out)
{
    if (!StorageUtil::IsSupportEBox()) {
        return true;
    }
    EBoxList units;
    if (KOVAEBoxInfoEnum(units.Out()) < 0) {
        LogError("Failed to enum ebox");
        return false;
    }
    for (const auto& unit : Chain(units)) {
        if (KOVAEBoxIsPoweron(&unit) != 0) {
            Json::Value& entry = out.append(Json::objectValue);
            entry["id"] = Format("sd%c", 'a' + unit.index);
            entry["str"] =
                unit.modelName != nullptr ? UnitName(unit) : util_.GetString().Text("volume_expansion", "");
        }
    }
    return true;
}

void StorageManager::EnvToJsonBatchTask(Json::Value& out)
{
    int quota = kDefaultBatchTasks;
    char value[256] = {};
    if (QLIBCFileGetKeyValue(KOVA_CONF_DEFAULTS, "max_storage_batch_task", value, sizeof value, 0) > 0) {
        quota = LeadingInt(value);
    }
    const int queued = QueuedTasks();
    if (queued > quota) {
        LogError("queue task (%d)should not bigger than max task (%d)", queued, quota);
        quota = queued + 1;
    }
    out["remain_task"] = quota - queued;
    out["max_task"] = quota;
}

void StorageManager::EnvToJsonScrubbing(Json::Value& out)
{
    constexpr const char* kSection = "ScrubbingGeneral";
    StringHash values(QLIBCSzHashAlloc(kMediumList));
    if (!values) {
        LogLibraryError("Scrubbing:Failed to allocate hash");
        return;
    }
    if (KOVASpaceDataScrubbingGetSection(kSection, values.Address()) < 0) {
        LogError("Scrubbing:Failed to get section '%s'", kSection);
        return;
    }
    const char* status = QLIBCSzHashGetValue(values.Get(), "schedulestatus");
    const char* enabled = QLIBCSzHashGetValue(values.Get(), "scheduleenabled");
    if (status != nullptr && enabled != nullptr) {
        out["sche_enabled"] = enabled;
        out["sche_status"] = ScheduleStatusName(std::strtol(status, nullptr, 10));
    }
}

void StorageManager::EnvToJsonSpaceSizeLimit(Json::Value& out)
{
    out["size_limit"] = KOVASpaceSizeLimitGet();
    uint64_t allocatable = 0;
    out["is_limited"] = KOVASpaceAllocatableSizeGet(&allocatable) == 1;
    out["allocatable_size"] = allocatable;
}

bool StorageManager::IsShowPoolTab()
{
    return QLIBCFileCheckKeyValue(KOVA_CONF, "showpooltab", "yes", 0) != 0;
}

bool StorageManager::LoadPorts(Json::Value& out)
{
    constexpr int kOwnPorts = 1; // the other groups are those of expansion units
    const File file(os::fopen("/tmp/port_disable_tab", "r"));
    for (std::string line; file && os::getline(file.Get(), line);) {
        const std::string name = line.substr(0, line.find('='));
        int group = 0;
        int port = 0;
        if (std::sscanf(name.c_str(), "%d-%d", &group, &port) == 2 && group == kOwnPorts) {
            Json::Value& entry = out.append(Json::objectValue);
            entry["port_name"] = name;
            entry["port_type"] = "disabled";
            entry["port_num"] = port;
        }
    }
    return true;
}

} // namespace KOVA::Storage::CGI
