// The volumes that the system makes by itself: at network installation, and on the virtual edition's disks.
#include "kova/autovolume.h"

#include "common/DiskClaims.h"
#include "common/Job.h"
#include "common/Log.h"
#include "common/SpaceIdentity.h"
#include "kova/manager/Volume.h"
#include "volume/StoppedServices.h"
#include "volume/VolumeManager.h"

#include <algorithm>
#include <optional>

namespace KOVA::Storage::CGI {
namespace {

constexpr const char* kSystemDisk = "/dev/sda";
constexpr const char* kResizeLockFailure = "failed to lock vPXM volume resize.";

std::string DataPartition(const std::string& disk)
{
    return disk + '1';
}

bool IsVirtualEdition()
{
    if (QLIBCIsVPXM() == 0) {
        LogError("Not supported for non-vPXM.");
        return false;
    }
    return true;
}

StringList NewDiskList()
{
    StringList list(QLIBCSzListAlloc(kSmallList));
    if (!list) {
        LogLibraryError("Failed to allocate list");
    }
    return list;
}

enum class Contents {
    Empty,
    FileSystem,
    Block
};

/// What a disk carries: a file system on its first partition, or the system's mark of its storage. A disk
/// that cannot be probed may hold data too, and counts as marked.
Contents ContentsOf(const std::string& disk)
{
    if (KOVAFSTypeGetFromDisk(DataPartition(disk).c_str()) != FSTYPE_UNKNOWN) {
        return Contents::FileSystem;
    }
    return KOVASpaceDiskBlockExist(disk.c_str()) != 0 ? Contents::Block : Contents::Empty;
}

/// Whether another job holds the disk (a test, an erase, a job that makes an array on it): what the disk
/// shows is then that job's doing, and the disk is not this run's to sort.
bool HeldByAnotherJob(const std::string& disk)
{
    int holder = 0;
    int use = 0;
    if (KOVADiskClaimHolderGet(disk.c_str(), &holder, &use) != 1) {
        return false;
    }
    LogError("[%s] is held by another job, skip creating volumes.", disk.c_str());
    return true;
}

/// The disks of a run sorted by what they carry.
struct SortedDisks {
    /// Empty, which the run claims before it waits for the space lock.
    StringList empty;
    StringList formatted;
    /// Those that may get a volume, in the order of the list: the empty ones, and those that carried the
    /// system's storage, which another job may free before the lock is had.
    StringList candidates;
    /// The candidates that carried the system's storage, claimed only once they are found empty under the
    /// lock.
    std::vector<std::string> marked;
};

/// Sorts out the disks that are empty, those that have a file system and those that carry the system's
/// storage. False when another job holds one that has no file system, or a list cannot take one.
bool SortDisks(const QLIBSZLIST* disks, SortedDisks& sorted)
{
    for (const auto& disk : Items(disks)) {
        if (disk == kSystemDisk) {
            continue;
        }
        const std::string partition = DataPartition(disk);
        const Contents contents = ContentsOf(disk);
        if (contents == Contents::FileSystem) {
            LogError(
                "[Info] [%s] contains a file system. Skip creating a volume on it and check if resizable.",
                partition.c_str());
            if (QLIBCSzListPush(sorted.formatted.Address(), disk.c_str()) < 0) {
                return false;
            }
            continue;
        }
        if (HeldByAnotherJob(disk)) {
            return false;
        }
        if (contents == Contents::Block) {
            LogError(
                "[Info] [%s] doesn't contain a file system but contains kovablock. Don't create volume on it.",
                partition.c_str());
            sorted.marked.push_back(disk);
        } else {
            LogError("[Info] [%s] doesn't contain a file system. Prepare creating a volume on it.",
                     partition.c_str());
            if (QLIBCSzListPush(sorted.empty.Address(), disk.c_str()) < 0) {
                return false;
            }
        }
        if (QLIBCSzListPush(sorted.candidates.Address(), disk.c_str()) < 0) {
            return false;
        }
    }
    return true;
}

/// Takes back the space of a volume whose creation was killed before it made the file system, so that its
/// disk is empty again and gets its volume anew; under the space lock, which the caller holds. A volume that
/// had its file system once is the user's, whatever befell it since, and never comes here.
bool TakeBackUnmade(const std::string& volume)
{
    if (!Space(SPACE_REF_VOLUME, volume).Delete()) {
        LogLibraryError("Failed to take back the space of [%s], whose creation was killed", volume.c_str());
        return false;
    }
    LogError("[Info] Took back the space of [%s], whose creation was killed before its file system",
             volume.c_str());
    return true;
}

bool SetDeviceType(const char* deviceType, CREATE_SPACE_INPUT& input)
{
    if (!StorageUtil::ValidSpaceDevType(deviceType, input.devType, input.raidType, input.spareCount,
                                        input.protectCount, input.disks)) {
        LogError("Bad parameters");
        return false;
    }
    return true;
}

/// The growth of one virtual disk's volume.
struct Resize {
    std::string device;
    std::string volume;
    /// The space of the volume that was found, which no other space takes after it.
    std::string uuid;
    bool servicesStopped = false;
    /// The volume was unmounted to make its partition again, and that failed.
    bool failedAway = false;
    /// It is still unmounted.
    bool away = false;
    StoppedServices note;
    /// The disk, held from before the grow's first change to after its last.
    std::optional<HeldDisks> held;

    bool Find(const char* disk)
    {
        if (!IsVirtualEdition()) {
            return false;
        }
        if (!VolumeManager::ValidVolumeResizeDiskPath(disk, device, volume)) {
            LogError("Failed to ValidVolumeResizeDiskPath.");
            return false;
        }
        const auto found = SpaceUuidAt(DataPartition(device));
        if (!found) {
            return false;
        }
        uuid = *found;
        return true;
    }

    /// False when another job holds the disk.
    bool Claim()
    {
        held.emplace(std::vector<std::string>{device}, DISK_CLAIM_ARRAY);
        if (held->Held()) {
            return true;
        }
        LogError("[%s] is held by another job, skip resizing it.", device.c_str());
        return false;
    }

    /// Under the lock: the volume that was found is still mounted there from its partition. Another that took
    /// its path or the partition meanwhile is not this grow's to take away.
    bool StillThere() const
    {
        const std::string partition = DataPartition(device);
        std::string nowDevice;
        std::string nowVolume;
        if (VolumeManager::ValidVolumeResizeDiskPath(device.c_str(), nowDevice, nowVolume) &&
            nowVolume == volume && StillTheSpace(partition, uuid) && StillTheSpace(volume, uuid)) {
            return true;
        }
        LogError("[%s] on [%s] is gone or another since it was found. Leave it alone.", volume.c_str(),
                 partition.c_str());
        return false;
    }

    bool GrowPartition()
    {
        if (PartitionCreateForVPXM(device.c_str()) >= 0) {
            return true;
        }
        LogLibraryError("Failed to create vPXM data partition of [%s]. Retry with unmounting volume.",
                        device.c_str());
        const std::string partition = DataPartition(device);
        // Should this process end with the volume away, the note has it mounted again.
        if (!note.Note({volume}, partition, uuid)) {
            return false;
        }
        servicesStopped = StorageUtil::StopAllServices(volume);
        if (!servicesStopped) {
            LogError("Failed to stop all services");
            note.Clear();
            return false;
        }
        if (VolumeUnmount(volume.c_str()) < 0) {
            LogLibraryError("Cannot unmount volume: [%s][%s]", volume.c_str(), partition.c_str());
            return false;
        }
        away = true;
        if (PartitionCreateForVPXM(device.c_str()) < 0) {
            LogLibraryError("Failed to create vPXM data partition of [%s]", device.c_str());
            return MountAgain(partition);
        }
        if (VolumeMount(partition.c_str(), volume.c_str()) < 0) {
            LogLibraryError("Cannot mount volume: [%s][%s]", partition.c_str(), volume.c_str());
            return MountAgain(partition);
        }
        away = false;
        return true;
    }

    /// A grow that failed with the volume away brings it back, and still fails.
    bool MountAgain(const std::string& partition)
    {
        failedAway = true;
        if (VolumeMount(partition.c_str(), volume.c_str()) < 0) {
            LogLibraryError("Cannot mount volume again: [%s][%s]", partition.c_str(), volume.c_str());
            return false;
        }
        away = false;
        return false;
    }

    bool GrowFileSystem() const
    {
        const std::string partition = DataPartition(device);
        if (KOVAFSExpand(partition.c_str()) < 0) {
            LogLibraryError("Failed to expand fs of [%s]", partition.c_str());
            return false;
        }
        LogError("[Info] Successfully resize dev [%s] on [%s].", partition.c_str(), volume.c_str());
        return true;
    }

    /// A volume that stays away keeps its note, so that the next one to mend mounts it.
    void RestartServices()
    {
        if (servicesStopped && StorageUtil::StartAllServices(volume) && !away) {
            note.Clear();
        }
    }
};

} // namespace

int VolumeManager::GetDefaultVolumeDesc(char* buffer, int size, _tag_FSTYPE fsType)
{
    const _tag_FSTYPE type = fsType == FSTYPE_DEFAULT ? KOVAFSDefaultTypeGet() : fsType;
    const char* name = type == FSTYPE_EXT4 || type == FSTYPE_BTRFS ? rgszFsType[type] : "";
    if (QLIBCSupportRAID() == 0) {
        return std::snprintf(buffer, size, "%s", util_.GetString().Text("volume_type_basic", "").c_str());
    }
    if (QLIBCFileCheckKeyValue(KOVA_CONF_DEFAULTS, "support_btrfs", "yes", 0) != 0) {
        return std::snprintf(buffer, size, "%s, %s", "VKZ", name);
    }
    return std::snprintf(buffer, size, "VKZ");
}

bool VolumeManager::CreateVolumeForAssistantInstall()
{
    if (QLIBCSupportGet("support_kova_hybrid_raid") == 0) {
        LogError("This model does not support VKZ");
        return false;
    }
    StringList disks(QLIBCSzListAlloc(kSmallList));
    if (!disks) {
        LogLibraryError("Failed to allocate list, errno=");
        return false;
    }
    const bool spansUnits =
        SupportEBox() != 0 && QLIBCFileCheckKeyValue(KOVA_CONF_DEFAULTS, "supportraidcross", "yes", 0) != 0;
    if (!GetDiskPath(disks.Address(), DISK_CONTAINER_INTERNAL | (spansUnits ? DISK_CONTAINER_EBOX : 0)) ||
        disks->count == 0) {
        LogError("No disk found, skip creating volume for network installation");
        return false;
    }
    if (IsDiskUsedByBatchJob(disks.Get())) {
        LogError("1 of the disks is used by a batch job, skip creating volume for network installation");
        return false;
    }
    if (HasDataVolume(disks.Get())) {
        LogError("1 of disk has data volume, skip creating volume for network installation");
        return false;
    }
    CREATE_SPACE_INPUT input{.referenceType = SPACE_REF_VOLUME, .disks = disks.Get()};
    GetDefaultVolumeDesc(input.desc, sizeof input.desc, FSTYPE_DEFAULT);
    if (!SetDeviceType(disks->count > 1 ? "vkz_with_1_disk_protect" : "vkz_without_disk_protect", input)) {
        return false;
    }
    if (!IsSpaceSizeLessThanMaxFSSize(BUILD_TASK_CREATE, SPACE_DEV_HYBRID, disks.Get(), 1)) {
        LogError("Estimate volume size is larger than system volume size limit");
        return false;
    }
    Json::Value error;
    return CreateVolume(input, FSTYPE_DEFAULT, error);
}

bool VolumeManager::CreateVolumeForVPXM(const char* diskPaths)
{
    if (!IsVirtualEdition()) {
        return false;
    }
    SortedDisks sorted;
    sorted.empty = NewDiskList();
    sorted.formatted = sorted.empty ? NewDiskList() : StringList();
    sorted.candidates = sorted.formatted ? NewDiskList() : StringList();
    if (!sorted.candidates) {
        return false;
    }
    const bool isCloud = QLIBCIsVeyPXM() == 1;
    const bool isBootup = diskPaths == nullptr;
    if (!FinishCreationsLeftUndone(TakeBackUnmade)) {
        LogError("[Error] Not all that killed runs left of their volumes could be ended.");
    }
    if (isCloud && !isBootup) {
        LogError("[Info] VeyPXM does not support hot-add.");
        return true;
    }
    StringList disks;
    if (isBootup) {
        disks = NewDiskList();
        if (!disks) {
            return false;
        }
        if (!GetDiskPath(disks.Address(), DISK_CONTAINER_INTERNAL) || disks->count == 0) {
            LogError("No extra disks found, skip creating volumes at vPXM bootup.");
            return true;
        }
    } else if (ValidVolumeCreateDiskPath(diskPaths, disks.Out()) < 0 || disks->count == 0) {
        LogError("No target disks.");
        return true;
    }
    if (!SortDisks(disks.Get(), sorted)) {
        return false;
    }

    Json::Value error;
    const bool hasItsOneVolume = isCloud && sorted.formatted->count > 0;
    if (sorted.candidates->count == 0) {
        LogError("[Info] No target disks to be created as volumes at vPXM bootup.");
    } else if (sorted.empty->count > 0 && IsDiskUsedByBatchJob(sorted.empty.Get())) {
        LogError("1 of the disks is used by a batch job, skip creating volumes at vPXM bootup.");
        return false;
    } else if (!hasItsOneVolume &&
               !CreateOnClaimedDisks(sorted.empty.Get(), sorted.candidates.Get(), sorted.marked, error)) {
        return false;
    }
    // A grow that fails leaves the boot to go on, but one that had to take its volume away, or found its disk
    // held by another job, is told of.
    bool whole = true;
    for (const auto& disk : Items(isBootup ? sorted.formatted.Get() : nullptr)) {
        if (!ResizeVolumeForVPXMAtBootup(disk.c_str())) {
            LogError("[Error] [%s] failed to resize.", DataPartition(disk).c_str());
            whole = whole && !growFailureTold_;
        }
    }
    return whole;
}

bool VolumeManager::CreateOnClaimedDisks(const QLIBSZLIST* empty, const QLIBSZLIST* candidates,
                                         const std::vector<std::string>& marked, Json::Value& error)
{
    // This process makes the volumes itself, and holds their disks while it does.
    std::vector<std::string> claimed = Items(empty);
    if (!ClaimDisks(claimed, DISK_CLAIM_ARRAY)) {
        LogError("1 of the disks is held by another job, skip creating volumes on them.");
        return false;
    }
    const bool made = DoVPXMCreateVolumes(candidates, marked, claimed, error);
    UnclaimDisks(claimed);
    return made;
}

bool VolumeManager::DoVPXMCreateVolumes(const QLIBSZLIST* disks, const std::vector<std::string>& marked,
                                        std::vector<std::string>& claimed, Json::Value&)
{
    if (QLIBCIsVPXM() == 0) {
        return false;
    }
    if (disks == nullptr) {
        LogError("bad parameters");
        return false;
    }
    StringList single = NewDiskList();
    if (!single) {
        return false;
    }
    const bool isCloud = QLIBCIsVeyPXM() == 1;
    SpaceLock lock;
    if (!lock.Take()) {
        return false;
    }
    const bool made = Attempt([&] {
        for (const auto& disk : Items(disks)) {
            // The disks were sorted before the lock: another run may have made a volume on one since, and
            // another job may have freed one that carried the system's storage, which is then as empty as
            // those that were.
            const bool wasMarked = std::ranges::find(marked, disk) != marked.end();
            if (const Contents now = ContentsOf(disk); now != Contents::Empty) {
                if (!wasMarked || now == Contents::FileSystem) {
                    LogError("[Info] [%s] is no longer empty. Don't create volume on it.",
                             DataPartition(disk).c_str());
                }
                if (isCloud && now == Contents::FileSystem) {
                    break;
                }
                continue;
            }
            if (wasMarked) {
                if (!ClaimDisks({disk}, DISK_CLAIM_ARRAY)) {
                    LogError("[Info] [%s] is held by another job. Don't create volume on it.", disk.c_str());
                    continue;
                }
                claimed.push_back(disk);
                LogError("[Info] [%s] has been freed since it was sorted. Prepare creating a volume on it.",
                         DataPartition(disk).c_str());
            }
            QLIBCSzListRemoveAll(single.Get());
            if (QLIBCSzListPush(single.Address(), disk.c_str()) < 0) {
                return false;
            }
            if (!IsSpaceSizeLessThanMaxFSSize(BUILD_TASK_CREATE, SPACE_DEV_PLAIN, single.Get(), 0)) {
                LogError("The size of [%s] exceeds max file system size. Skip creating volumes on it.",
                         disk.c_str());
                continue;
            }
            if (isCloud && !VeyPXMLimitCheck(disk.c_str())) {
                continue;
            }
            CREATE_SPACE_INPUT input{.referenceType = SPACE_REF_VOLUME, .disks = single.Get()};
            if (!SetDeviceType("basic", input) || !CreateOnVirtualDisk(input, disk)) {
                return false;
            }
            if (isCloud) {
                break;
            }
        }
        KOVAVolFSCacheDump();
        return true;
    });
    Close({
        [&] { lock.Release(); },
        StartServicesLeftStopped,
    });
    return made;
}

bool VolumeManager::CreateOnVirtualDisk(CREATE_SPACE_INPUT& input, const std::string& disk)
{
    char offered[1024] = {};
    if (KOVAVolumePathGetForVPXM(offered, sizeof offered) < 0) {
        LogError("Failed to get volume path");
    }
    std::string volume = offered;
    if (volume.empty() && !Volume::FindUnusedPath(volume)) {
        LogError("Volume::FindUnusedPath() failed");
        return false;
    }
    // Should this process end before the services have had their turn on the new volume, the next job that
    // ends, the host's start or the next boot gives it to them. A creation that cannot leave its note goes on
    // as ever. The note names the partition that the space is made on, so that a kill before the uuid of the
    // space is noted leaves a note that is still of this space alone.
    const std::string partition = DataPartition(disk);
    StoppedServices owed(StoppedServices::kCreated);
    owed.Note({volume}, partition);
    const bool created = Attempt([&] {
        util_.ProgressBegin(BUILD_TASK_CREATE, BUILD_STEP_BEGIN, input.devType, SPACE_REF_VOLUME,
                            input.raidType, input.protectCount, input.disks, volume, "", "", "");
        util_.ProgressUpdate(BUILD_STEP_OPERATE, kProgressEntry);
        input.progress = util_.GetProgressRecord();
        actionLog_.Create(Started(), volume, input);
        if (!Space::CreateForVPXM(input, volume)) {
            return false;
        }
        // The note names the new space from now on, so that no one takes it for a volume made at its path
        // later.
        if (const auto uuid = SpaceUuidAt(volume)) {
            owed.Note({volume}, partition, *uuid);
        }
        if (!Volume::CreateForVPXM(disk, volume, "", util_)) {
            return false;
        }
        CreateVolumePostAction(volume);
        return true;
    });
    Close({
        [&] { owed.Clear(); },
        [&] { util_.ProgressEnd(kProgressEntry); },
        [&] { actionLog_.Create(Finished(created), volume, input); },
    });
    return created;
}

bool VolumeManager::ResizeVolumeForVPXMAtBootup(const char* disk)
{
    growFailureTold_ = false;
    Resize resize;
    if (!resize.Find(disk)) {
        return false;
    }
    if (!resize.Claim()) {
        growFailureTold_ = true;
        return false;
    }
    SpaceLock lock;
    bool started = false;
    const bool done = Attempt([&] {
        if (!lock.Take(kResizeLockFailure) || !resize.StillThere() || !resize.GrowPartition()) {
            return false;
        }
        if (const auto partition = DataPartition(resize.device); KOVAVolExpansible(partition.c_str()) < 0) {
            LogError("[Info] [%s] is not resizable.", partition.c_str());
            return true;
        }
        started = true;
        actionLog_.ExpandUnalloc(Started(), resize.volume, SPACE_REF_VOLUME);
        BeginProgress(BUILD_TASK_EXPAND_UNALLOC, resize.volume);
        return resize.GrowFileSystem();
    });
    Close({
        [&] { resize.RestartServices(); },
        [&] {
            if (started) {
                actionLog_.ExpandUnalloc(Finished(done), resize.volume, SPACE_REF_VOLUME);
            }
        },
        [&] { util_.ProgressEnd(kProgressEntry); },
        [&] { lock.ReleaseAlways(); },
        StartServicesLeftStopped,
    });
    growFailureTold_ = resize.failedAway;
    return done;
}

bool VolumeManager::ResizeVolumeForVPXM(const char* disk)
{
    // A resize that was killed with its volume away left it to be mounted again, before it can be found.
    StartServicesLeftStopped();
    Resize resize;
    if (!resize.Find(disk) || !resize.Claim()) {
        return false;
    }
    SpaceLock lock;
    const bool grown = Attempt([&] {
        actionLog_.ExpandUnalloc(Started(), resize.volume, SPACE_REF_VOLUME);
        BeginProgress(BUILD_TASK_EXPAND_UNALLOC, resize.volume);
        if (!lock.Take(kResizeLockFailure) || !resize.StillThere() || !resize.GrowPartition()) {
            return false;
        }
        util_.ProgressUpdate(BUILD_STEP_EXPAND_FS, kProgressEntry);
        return resize.GrowFileSystem();
    });
    Close({
        [&] { resize.RestartServices(); },
        [&] { actionLog_.ExpandUnalloc(Finished(grown), resize.volume, SPACE_REF_VOLUME); },
        [&] { util_.ProgressEnd(kProgressEntry); },
        [&] { lock.ReleaseAlways(); },
        StartServicesLeftStopped,
    });
    return grown;
}

} // namespace KOVA::Storage::CGI
