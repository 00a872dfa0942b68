#include "kova/manager/StorageUtil.h"

#include "core/Gate.h"
#include "core/KeyValue.h"
#include "core/Process.h"
#include "sim/Jobs.h"
#include "sim/Names.h"
#include "sim/Spaces.h"
#include "sim/disk/Drives.h"
#include "sim/manager/Params.h"

#include <unistd.h>

using namespace platform;
using sim::Job;
using sim::Machine;

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

bool OpenEntry(const Job& job)
{
    return sim::Change([&](Machine& machine) {
        SignIn();
        std::erase_if(machine.jobs,
                      [&](const Job& old) { return old.pid == job.pid && old.index == job.index; });
        machine.jobs.push_back(job);
        return true;
    });
}

bool MoveEntry(_space_building_step_ step, const std::function<bool(const Job&)>& isMeant)
{
    return sim::Change([&](Machine& machine) {
        for (Job& job : machine.jobs) {
            if (job.pid == getpid() && isMeant(job)) {
                job.step = step;
                job.percent = 0;
                return true;
            }
        }
        return false;
    });
}

bool SetServicesStopped(bool stopped)
{
    return sim::Change([&](Machine& machine) {
        machine.services.stopped = stopped;
        return true;
    });
}

} // namespace

bool StorageUtil::ProgressBegin(_space_building_task_ task, _space_building_step_ step,
                                _space_reference_type_ kind, const std::string& path, const QLIBSZLIST* disks,
                                int index, const std::string& id, const std::string& target,
                                const QLIBSZLIST* arrays)
{
    KOVA_GATE(false, task, step, kind, path, disks, index, id, target, arrays);
    record_.index = index;
    return OpenEntry({getpid(), index, task, step, 0, kind, path, target, id, Items(disks)});
}

bool StorageUtil::ProgressBegin(_space_building_task_ task, _space_building_step_ step,
                                _space_dev_type_ devType, _space_reference_type_ kind,
                                _tag_raid_type_ raidType, unsigned count, const QLIBSZLIST* disks,
                                const std::string& path, const std::string& hostPath, const std::string& id,
                                const std::string& target)
{
    KOVA_GATE(false, task, step, devType, kind, raidType, count, disks, path, hostPath, id, target);
    return ProgressBegin(task, step, kind, path, disks, 0, id, hostPath, nullptr);
}

bool StorageUtil::ProgressUpdate(_space_building_step_ step, int index)
{
    KOVA_GATE(false, step, index);
    return MoveEntry(step, [&](const Job& job) { return job.index == index; });
}

bool StorageUtil::ProgressUpdate(_space_building_step_ step, const std::string& path)
{
    KOVA_GATE(false, step, path);
    return MoveEntry(step, [&](const Job& job) { return job.path == path || job.host == path; });
}

bool StorageUtil::ProgressEnd(int index)
{
    KOVA_GATE(false, index);
    return sim::Change([&](Machine& machine) {
        return std::erase_if(machine.jobs,
                             [&](const Job& job) { return job.pid == getpid() && job.index == index; }) > 0;
    });
}

_space_build_obj_* StorageUtil::GetProgressRecord()
{
    KOVA_GATE_SURE(_space_build_obj_*);
    return &record_;
}

bool StorageUtil::ValidSpacePath(const char* id, std::string& path)
{
    KOVA_GATE(false, id, path);
    return ValidSpacePath(Json::Value(OrEmpty(id)), path);
}

bool StorageUtil::ValidSpacePath(const Json::Value& id, std::string& path)
{
    KOVA_GATE(false, id, path);
    _space_reference_type_ kind = SPACE_REF_NONE;
    return ValidSpacePath(id, path, kind);
}

bool StorageUtil::ValidSpacePath(const Json::Value& id, std::string& path, _space_reference_type_& kind)
{
    KOVA_GATE(false, id, path, kind);
    const auto resolved = sim::ResolveId(*sim::Read(), AsText(id).value_or(""));
    if (resolved) {
        path = resolved->path;
        kind = resolved->kind;
    }
    return resolved.has_value();
}

bool StorageUtil::ValidSpacePath(const Json::Value& id, std::string& path, std::string& uuid)
{
    KOVA_GATE(false, id, path, uuid);
    const auto machine = sim::Read();
    const auto resolved = sim::ResolveId(*machine, AsText(id).value_or(""));
    const sim::Space* space = resolved ? sim::FindSpace(*machine, resolved->path) : nullptr;
    if (space == nullptr || space->uuid.empty()) {
        return false;
    }
    path = resolved->path;
    uuid = space->uuid;
    return true;
}

bool StorageUtil::ValidSpacePath(const char* id, std::string& path, std::string& uuid)
{
    KOVA_GATE(false, id, path, uuid);
    const auto machine = sim::Read();
    const auto resolved = sim::ResolveId(*machine, OrEmpty(id));
    if (resolved) {
        path = resolved->path;
        const sim::Space* space = FindSpace(*machine, path);
        uuid = space != nullptr ? space->uuid : "";
    }
    return resolved.has_value();
}

bool StorageUtil::ValidDisk(const Json::Value& ids, QLIBSZLIST** devices)
{
    KOVA_GATE(false, ids, devices);
    auto found = sim::ReadDevices(*sim::Read(), ids);
    if (!found || devices == nullptr) {
        return false;
    }
    *devices = NewList(std::move(*found));
    return true;
}

bool StorageUtil::ValidCacheDevice(const Json::Value& ids, QLIBSZLIST** devices)
{
    KOVA_GATE(false, ids, devices);
    const auto machine = sim::Read();
    const auto found = sim::ReadDevices(*machine, ids);
    const auto isSsd = [&](const std::string& device) { return FindDisk(*machine, device)->IsSsd(); };
    return found && std::all_of(found->begin(), found->end(), isSsd) && ValidDisk(ids, devices);
}

bool StorageUtil::ValidRaidLevel(const Json::Value& name, _tag_raid_type_& raidType)
{
    KOVA_GATE(false, name, raidType);
    const sim::Layout* layout = sim::FindLayout(AsText(name).value_or(""));
    raidType = layout != nullptr ? layout->raidType : RAID_TYPE_NONE;
    return layout != nullptr;
}

bool StorageUtil::ValidSpaceDevType(const std::string& deviceType, _space_dev_type_& devType,
                                    _tag_raid_type_& raidType, unsigned& spareCount, unsigned& protectCount,
                                    const QLIBSZLIST* disks)
{
    KOVA_GATE(false, deviceType, devType, raidType, spareCount, protectCount, disks);
    const sim::Layout* layout = sim::SupportedLayout(deviceType);
    const size_t count = Items(disks).size();
    if (layout == nullptr || spareCount > count || !layout->Takes(count - spareCount)) {
        return false;
    }
    devType = DevTypeOf(*layout);
    raidType = layout->raidType;
    protectCount = layout->parity;
    return true;
}

bool StorageUtil::IsDiskUnused(const QLIBSZLIST* disks, int pid)
{
    KOVA_GATE(false, disks, pid);
    const auto machine = sim::Read();
    const auto isClaimed = [&](const std::string& device) { return sim::OtherHolder(device).has_value(); };
    return !IsPromised(*machine, Items(disks), pid) && AsFreeMembers(*machine, Items(disks)).has_value() &&
           std::ranges::none_of(Items(disks), isClaimed);
}

bool StorageUtil::HAValidRemote(Json::Value& error, HA_CHECK_TYPE type, const QLIBSZLIST* disks,
                                const char* path, bool forSpares, bool checkSizes)
{
    KOVA_GATE(false, error, type, disks, path, forSpares, checkSizes);
    const auto peer = sim::Read()->peer;
    if (!peer || (peer->online && peer->refusal.empty())) {
        return true;
    }
    CGIErrno(error, "ha", peer->online ? peer->refusal.c_str() : "passive_offline", 0);
    return false;
}

bool StorageUtil::StopAllServices(const std::set<std::string>& volumes)
{
    KOVA_GATE(false, volumes);
    return SetServicesStopped(true);
}

bool StorageUtil::StartAllServices(const std::set<std::string>& volumes)
{
    KOVA_GATE(false, volumes);
    return SetServicesStopped(false);
}

bool StorageUtil::StopAllServices(const std::string& volume)
{
    KOVA_GATE(false, volume);
    return SetServicesStopped(true);
}

bool StorageUtil::StartAllServices(const std::string& volume)
{
    KOVA_GATE(false, volume);
    return SetServicesStopped(false);
}

bool StorageUtil::IsObeyServicePolicy(const tag_KOVAVOLINFOLIST* volume)
{
    KOVA_GATE_SURE(bool, volume);
    return volume != nullptr && volume->state != 0 && volume->attribute != VOL_ATTR_COLD_STORAGE;
}

void StorageUtil::CGIErrno(Json::Value& error, const char* section, const char* key, int line)
{
    KOVA_GATE_SURE(void, error, section, key, line);
    Json::Value& info = error["errinfo"];
    info["sec"] = OrEmpty(section);
    info["key"] = OrEmpty(key);
    info["line"] = line;
}

std::string StorageUtil::StrSize(uint64_t bytes)
{
    KOVA_GATE_SURE(std::string, bytes);
    return std::to_string(bytes);
}

std::string StorageUtil::GetDisksString(const QLIBSZLIST* disks)
{
    KOVA_GATE_SURE(std::string, disks);
    return Join(Items(disks), ",");
}

bool StorageUtil::IsSupportEBox()
{
    KOVA_GATE_SURE(bool);
    return Supports("support_ebox");
}

bool StorageUtil::IsSupportRAID()
{
    KOVA_GATE_SURE(bool);
    return QLIBCSupportRAID() != 0;
}

const KovaConf& StorageUtil::GetKovaConf() const
{
    KOVA_GATE_ENTER(Never);
    return conf_;
}

const StringBundle& StorageUtil::GetString() const
{
    KOVA_GATE_ENTER(Never);
    return texts_;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
