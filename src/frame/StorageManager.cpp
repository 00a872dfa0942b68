#include "frame/StorageManager.h"

#include "common/Log.h"
#include "kova/manager/Disk.h"
#include "kova/manager/Flashcache.h"
#include "kova/manager/Pool.h"
#include "kova/manager/Spare.h"
#include "kova/manager/Volume.h"
#include "kova/manager/iSCSI.h"

#include <algorithm>

namespace KOVA::Storage::CGI {

bool StorageManager::LoadInfo(Json::Value& out)
{
    Space space(SPACE_REF_ALL);
    Json::Value& pools = out["storagePools"] = Json::arrayValue;
    Json::Value& disks = out["disks"] = Json::arrayValue;
    Json::Value& env = out["env"] = Json::objectValue;
    Json::Value& volumes = out["volumes"] = Json::arrayValue;

    LoadPools(space, pools);
    LoadDisks(space, disks, false);
    LoadPorts(out["ports"] = Json::arrayValue);
    LoadEnv(space, disks, env);
    LoadVolumes(space, volumes);
    LoadISCSILuns(space, out["iscsiLuns"] = Json::arrayValue);
    LoadISCSITargets(out["iscsiTargets"] = Json::arrayValue);
    LoadSpares(out["hotSpares"] = Json::arrayValue);
    LoadSpareConf(out["hotSpareConf"] = Json::objectValue);
    if (IsSupportSSDCache()) {
        LoadCaches(space, out["ssdCaches"] = Json::arrayValue);
        CachesInfoToVolumes(out["ssdCaches"], volumes);
    }
    LoadUnDeployed(space, pools);
    LoadDeployed(space, SPACE_REF_VOLUME, pools);
    LoadDeployed(space, SPACE_REF_ISCSI_LUN, pools);
    env["fs_acting"] = IsAnyVolumeDoingFSExpand(volumes);
    if (QLIBCSupportDualhead() != 0) {
        out["WZRInfo"] = Json::objectValue;
    }
    return true;
}

bool StorageManager::LoadPools(Space& space, Json::Value& out)
{
    return Pool().DumpPools(space, out);
}

bool StorageManager::LoadUnDeployed(Space& space, Json::Value& out)
{
    return Pool().DumpUnDeployed(space, out);
}

bool StorageManager::LoadDeployed(Space& space, _space_reference_type_ kind, Json::Value& out)
{
    return Pool().DumpDeployed(space, kind, out);
}

bool StorageManager::LoadDisks(Space& space, Json::Value& out, bool onlySsds)
{
    if (!Disk(onlySsds).DumpDisks(space, out)) {
        LogError("failed to dump disks");
        return false;
    }
    return true;
}

bool StorageManager::LoadVolumes(Space& space, Json::Value& out)
{
    return Volume::DumpVolumes(space, util_, out);
}

bool StorageManager::LoadISCSILuns(Space& space, Json::Value& out)
{
    return iSCSI().DumpLuns(space, out, true);
}

bool StorageManager::LoadISCSITargets(Json::Value& out)
{
    return iSCSI().LoadTargets(out);
}

bool StorageManager::LoadSpares(Json::Value& out)
{
    return Spare::DumpSpares(out);
}

bool StorageManager::LoadSpareConf(Json::Value& out)
{
    return Spare::GetSpareConf(out);
}

bool StorageManager::LoadCaches(Space& space, Json::Value& out)
{
    return Flashcache::DumpFlashcaches(space, out);
}

bool StorageManager::LoadFlashcaches(Space& space, Json::Value& out)
{
    return LoadCaches(space, out);
}

void StorageManager::CachesInfoToVolumes(const Json::Value& caches, Json::Value& volumes)
{
    for (const auto& cache : caches) {
        for (auto& volume : volumes) {
            if (volume["vol_path"] == cache["path"]) {
                volume["cache"]["id"] = cache["id"];
                volume["cache"]["status"] = cache["status"];
                break;
            }
        }
    }
}

bool StorageManager::IsAnyVolumeDoingFSExpand(const Json::Value& volumes)
{
    if (!volumes.isArray()) {
        LogError("Bad parameters");
        return false;
    }
    return std::any_of(volumes.begin(), volumes.end(), [](const Json::Value& volume) {
        const Json::Value& step = volume["progress"]["step"];
        return volume["is_actioning"].asBool() && (step == "resize_filesystem" || step == "mk_filesystem");
    });
}

} // namespace KOVA::Storage::CGI
