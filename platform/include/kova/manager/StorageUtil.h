// What every storage back end needs: progress records, validators, the peer check and the services.
#pragma once

#include "kova/conf.h"
#include "kova/space.h"
#include "kova/volume.h"

#include <json/value.h>
#include <set>
#include <string>

namespace KOVA::QRT::STORAGE_MANAGER {

/// What the high-availability peer is asked to agree to.
enum HA_CHECK_TYPE : int {
    HA_CHECK_NEW_DISKS = 1,
    HA_CHECK_ON_POOL = 4,
    HA_CHECK_EXPAND_POOL_CHILD = 10,
    HA_CHECK_ADD_DISKS = 11,
    HA_CHECK_CREATE_CACHE = 19,
    HA_CHECK_EXPAND_UNALLOC = 74,
};

class StorageUtil {
public:
    /// Opens this process's progress entry `index` for work on a space; the overview shows it until it is
    /// ended or the process is gone. `target` is the space that a cache serves.
    bool ProgressBegin(_space_building_task_ task, _space_building_step_ step, _space_reference_type_ kind,
                       const std::string& path, const QLIBSZLIST* disks, int index, const std::string& id,
                       const std::string& target, const QLIBSZLIST* arrays);
    /// Opens entry 0 for a creation. `hostPath` is the pool or unused space below what is created.
    bool ProgressBegin(_space_building_task_ task, _space_building_step_ step, _space_dev_type_ devType,
                       _space_reference_type_ kind, _tag_raid_type_ raidType, unsigned count,
                       const QLIBSZLIST* disks, const std::string& path, const std::string& hostPath,
                       const std::string& id, const std::string& target);
    bool ProgressUpdate(_space_building_step_ step, int index);
    /// Updates the entry that was opened on the path.
    bool ProgressUpdate(_space_building_step_ step, const std::string& path);
    /// Ending an entry that is not open does no harm.
    bool ProgressEnd(int index);
    _space_build_obj_* GetProgressRecord();

    /// Resolves an id of the user interface: a volume's to its path, a LUN's to its name, a pool's to its
    /// device path. Also knows what is still being created, and takes a space's path for its id.
    static bool ValidSpacePath(const char* id, std::string& path);
    static bool ValidSpacePath(const Json::Value& id, std::string& path);
    static bool ValidSpacePath(const Json::Value& id, std::string& path, _space_reference_type_& kind);
    /// The same, with the uuid of the space that the id names, read in the same look: what the id names now,
    /// told apart from any space that is given the id later. False also while that space has no uuid yet.
    static bool ValidSpacePath(const Json::Value& id, std::string& path, std::string& uuid);
    /// The same for an id given as text, with the uuid of the space found in the same look; true with an
    /// empty uuid for an id whose space does not stand yet.
    static bool ValidSpacePath(const char* id, std::string& path, std::string& uuid);
    /// Turns an array of disk ids into a list of devices, which the caller frees.
    static bool ValidDisk(const Json::Value& ids, QLIBSZLIST** devices);
    /// The same for SSDs only.
    static bool ValidCacheDevice(const Json::Value& ids, QLIBSZLIST** devices);
    /// The RAID type of a device type such as "raid_1".
    static bool ValidRaidLevel(const Json::Value& name, _tag_raid_type_& raidType);
    /// Whether the disks can form a space of that device type, and how it would be laid out.
    static bool ValidSpaceDevType(const std::string& deviceType, _space_dev_type_& devType,
                                  _tag_raid_type_& raidType, unsigned& spareCount, unsigned& protectCount,
                                  const QLIBSZLIST* disks);
    /// True when no disk is taken by a space, as a spare, or by a job that came before that of `pid`.
    static bool IsDiskUnused(const QLIBSZLIST* disks, int pid);
    /// True when there is no peer or the peer agrees; otherwise `error` gets the peer's details.
    static bool HAValidRemote(Json::Value& error, HA_CHECK_TYPE type, const QLIBSZLIST* disks,
                              const char* path, bool forSpares = false, bool checkSizes = true);

    static bool GetDataScrubbingSchedulePlan(Json::Value& out);
    /// Makes the spaces with these ids, and no others, part of the scheduled scrubbing.
    static bool SetDataScrubbingSchedule(const Json::Value& ids);
    /// Speeds in MB/s.
    static bool GetRAIDResyncSpeed(Json::Value& out);

    /// Stops and starts the services that keep data on the volumes.
    static bool StopAllServices(const std::set<std::string>& volumes);
    static bool StartAllServices(const std::set<std::string>& volumes);
    static bool StopAllServices(const std::string& volume);
    static bool StartAllServices(const std::string& volume);
    /// Whether services may keep their data on the volume; never on one that is not mounted.
    static bool IsObeyServicePolicy(const tag_KOVAVOLINFOLIST* volume);

    /// Names an interface text under "errinfo" of `error`.
    static void CGIErrno(Json::Value& error, const char* section, const char* key, int line);
    /// Bytes as decimal text.
    static std::string StrSize(uint64_t bytes);
    /// The devices joined by commas.
    static std::string GetDisksString(const QLIBSZLIST* disks);

    /// Bytes, or any other count, as decimal text.
    static std::string UllToStr(uint64_t number);
    /// The id by which the user interface knows the pool at that path, or will once it is created.
    static std::string ToUISpaceID(_space_reference_type_ kind, const std::string& path);
    /// "Volume 1" for /volume1. False for a path that is no volume's.
    static bool GetVolDisplayName(const std::string& volumePath, std::string& name);
    /// "internal" or "ebox".
    static std::string CtnTypeToStr(_tag_disk_container_ container);
    /// The device type of the disks below the space, such as "raid_5".
    static std::string GetRaidTypeStr(const _space_info_* space);
    /// "unknown" for a type that has no name.
    static std::string FsTypeToStr(_tag_FSTYPE type);

    static bool IsSupportEBox();
    static bool IsSupportRAID();
    const KovaConf& GetKovaConf() const;
    const StringBundle& GetString() const;

private:
    _space_build_obj_ record_{};
    KovaConf conf_;
    StringBundle texts_;
};

} // namespace KOVA::QRT::STORAGE_MANAGER
