/*
 * Creates a volume from disks, from reading the request's parameters to the job that builds the
 * space and its file system. A caller validates the input and asks whether a creation is feasible;
 * CreateVolume then picks the free paths and gives CreateVolumeJob to RunOnClaimedDisks. The job
 * takes the space lock, asks about feasibility again and leaves the building to BuildVolume, with
 * one list of closing steps for success and failure alike. One CREATE_VOLUME_INPUT goes by
 * reference through all these steps, which fill in its space as they learn more.
 */
#include "volume/VolumeManager.h"

#include "common/DiskClaims.h"
#include "common/Job.h"
#include "common/SpaceIdentity.h"
#include "common/SpaceSteps.h"
#include "common/Text.h"
#include "frame/include/Utils.h"
#include "kova/ha.h"
#include "kova/iscsi.h"
#include "kova/manager/Pool.h"
#include "kova/manager/Volume.h"
#include "kova/service.h"
#include "volume/PoolPath.h"
#include "volume/StoppedServices.h"

namespace KOVA::Storage::CGI {
namespace {

/// Empty when there is none to be had.
std::string UnusedSpaceId()
{
    StringList ids(QLIBCSzListAlloc(kSmallList));
    if (!ids) {
        LogError("Failed to allocate list, errno=%X", QLIBCErrGet());
        return {};
    }
    if (KOVASpacePathUnusedGet(SPACE_NAME_SPACE_ID, 1, ids.Address()) < 0) {
        LogError("failed to find RAID path");
        return {};
    }
    const char* id = QLIBCSzListGet(ids.Get(), 0);
    if (id == nullptr) {
        LogError("failed to get unused ID from list");
        return {};
    }
    // The conversion to std::string copies the text while `ids` still holds the list.
    return id;
}

// Failures here are only logged: the volume already exists, and its creation still counts as a
// success.
void StartServicesOnFirstVolume(const std::string& volume)
{
    if (KOVAServiceRestartfromVolumeNone() < 0) {
        LogError("Failed to restart services when creating %s, errno=0x%X", volume.c_str(), QLIBCErrGet());
    }
    if (KOVAHAIsRunning() == 0) {
        return;
    }
    if (const int code = KOVAiSCSIEpJournalRootPathChange(volume.c_str()); code != ISCSI_OK) {
        LogIscsiError("HAMoveEPJournal", code, "KOVAiSCSIEpJournalRootPathChange(\"%s\") failed, err=%s",
                      volume.c_str());
    }
}

} // namespace

std::optional<_tag_FSTYPE> ReadFsType(const Json::Value& params)
{
    // Only a missing key gives the default. A key that is there with null matches neither name
    // below and is refused.
    if (!params.isMember("fs_type")) {
        return KOVAFSDefaultTypeGet();
    }
    for (const _tag_FSTYPE type : {FSTYPE_EXT4, FSTYPE_BTRFS}) {
        if (params["fs_type"] == rgszFsType[type]) {
            return type;
        }
    }
    return std::nullopt;
}

_tag_VOL_ATTRIBUTE ReadVolumeAttribute(const Json::Value& params)
{
    // An absent or unknown value means a normal volume, so this never refuses a request as
    // ReadFsType can.
    return StringMember(params, "vol_attr") == "cold_storage" ? VOL_ATTR_COLD_STORAGE : VOL_ATTR_NORMAL;
}

bool VolumeManager::CreateVolumeInputValidate(const Json::Value& params, CREATE_VOLUME_INPUT& input,
                                              bool& force)
{
    const auto fsType = ReadFsType(params);
    if (!fsType) {
        return false;
    }
    input.fsType = *fsType;
    // A missing option keeps what the caller had put into `input`, and `force` below does the
    // same.
    input.atimeOption = StringMember(params, "atime_opt").value_or(input.atimeOption);
    input.attribute = ReadVolumeAttribute(params);
    force = BoolMember(params, "force").value_or(force);
    return Space::CreateSpaceInputValidate(SPACE_REF_VOLUME, params, input.space);
}

// Serves callers that keep only a space and a type: the atime option and the attribute are read
// and dropped. Both outputs are overwritten even when the result is false.
bool VolumeManager::CreateVolumeInputValidate(const Json::Value& params, CREATE_SPACE_INPUT& space,
                                              bool& force, _tag_FSTYPE& fsType)
{
    CREATE_VOLUME_INPUT input;
    const bool valid = CreateVolumeInputValidate(params, input, force);
    space = input.space;
    fsType = input.fsType;
    return valid;
}

bool VolumeManager::CreateFeasibilityCheck(bool force, _tag_FSTYPE fsType, Json::Value& out)
{
    // The cast lets one comparison guard both ends of the table that is indexed below: -1 turns
    // into 4294967295 and is refused like any type past the last named one.
    if (static_cast<unsigned>(fsType) > FSTYPE_LAST_NAMED) {
        LogError("Invalid fs type: %d", fsType);
        return false;
    }
    return FeasibilityCheck(FEAS_VOLUME_CREATE, force, out, rgszFsType[fsType]);
}

StillFeasible VolumeManager::CreationStillFeasible(bool force, _tag_FSTYPE fsType)
{
    // Both values are captured by copy, because the function runs later, in the job, when this
    // call's parameters are gone.
    return [force, fsType] {
        return StillAllows("a new volume", [&](Json::Value& reasons) {
            return CreateFeasibilityCheck(force, fsType, reasons);
        });
    };
}

bool VolumeManager::CreateVolume(CREATE_VOLUME_INPUT& input, const StillFeasible& feasible,
                                 Json::Value& error)
{
    CREATE_SPACE_INPUT& space = input.space;
    // Stays null until the job has found an id for the space.
    space.spacePath = nullptr;
    std::string volume;
    if (!(QLIBCSupportRAID() != 0
              ? Volume::FindUnusedPath(volume)
              : Volume::FindUnusedPathFor1bay(space.devType == SPACE_DEV_PLAIN, volume))) {
        return false;
    }
    std::string poolPath;
    if (space.isPoolChild) {
        Pool::FindUnsedPoolPath(poolPath);
    }
    if (!CopyName(space.poolPath, poolPath)) {
        return false;
    }
    if (!PeerAgrees(error, HA_CHECK_NEW_DISKS, space.disks, nullptr)) {
        return false;
    }
    // The lambda refers to this frame's `input`, `volume` and `feasible`, so it must run before
    // the frame ends or in a process with its own copy of it.
    return RunOnClaimedDisks(space.disks, [&] { CreateVolumeJob(input, volume, feasible); });
}

bool VolumeManager::CreateVolume(CREATE_SPACE_INPUT& space, _tag_FSTYPE fsType, Json::Value& error)
{
    CREATE_VOLUME_INPUT input{space, fsType, "relatime", VOL_ATTR_NORMAL};
    // Asked without a feasibility check, so there is none to make again.
    const bool started = CreateVolume(
        input, [] { return true; }, error);
    // Hands back the fields that the creation filled in, such as the pool path, also when it did
    // not start.
    space = input.space;
    return started;
}

void VolumeManager::CreateVolumeJob(CREATE_VOLUME_INPUT& input, const std::string& volume,
                                    const StillFeasible& feasible)
{
    CREATE_SPACE_INPUT& space = input.space;
    // Declared outside the attempt because space.spacePath points into this string's buffer, and
    // the closing steps still use `space`.
    std::string spaceId;
    SpaceLock lock;
    StoppedServices owed(StoppedServices::kCreated);
    const bool created = Attempt([&] {
        os::setsid();
        spaceId = UnusedSpaceId();
        if (spaceId.empty()) {
            LogLibraryError("Unable to get Unused Reuse Space ID ");
        }
        // Having no id does not end the job: it goes on with a null path.
        space.spacePath = spaceId.empty() ? nullptr : spaceId.c_str();
        util_.ProgressBegin(BUILD_TASK_CREATE, BUILD_STEP_BEGIN, space.devType, space.referenceType,
                            space.raidType, space.protectCount, space.disks, volume, space.poolPath, spaceId,
                            "");
        // The order matters: feasibility is judged only once the lock is held, and nothing is
        // built unless both agree.
        return lock.Take() && feasible() && BuildVolume(input, volume, owed);
    });
    Close({
        [&] { owed.Clear(); },
        [&] { util_.ProgressEnd(kProgressEntry); },
        TuneStripeCache,
        RestoreResyncSpeed,
        [&] { actionLog_.Create(Finished(created), volume, space); },
        [&] { lock.ReleaseAlways(); },
        StartServicesLeftStopped,
    });
}

bool VolumeManager::BuildVolume(CREATE_VOLUME_INPUT& input, const std::string& volume, StoppedServices& owed)
{
    CREATE_SPACE_INPUT& space = input.space;
    // RestoreResyncSpeed among the job's closing steps is the counterpart, so the early returns
    // below need not undo this.
    MinimizeResyncSpeed();
    // Only under the lock is this known for sure: another job may have been given the same disks.
    if (!StorageUtil::IsDiskUnused(space.disks, os::getpid())) {
        LogError("Create volume failed. Disk is already used.");
        return false;
    }
    util_.ProgressUpdate(BUILD_STEP_OPERATE, kProgressEntry);
    // Logged only after the disk check, so a job refused before this point leaves just its
    // finishing entry.
    actionLog_.Create(Started(), volume, space);
    space.progress = util_.GetProgressRecord();
    const bool remap = TakeOverRemap(space);

    std::string spacePath;
    if (!Space::Create(space, volume, input.fsType, spacePath)) {
        return false;
    }
    // From its file system on, the volume is owed the services' turn, which the next job that ends or the
    // host's start gives should this process end first.
    owed.Note({volume}, "", SpaceUuidAt(volume).value_or(""));
    if (!Volume::CreateWithFsType(spacePath, volume, space.desc, input.fsType, util_, input.atimeOption,
                                  input.attribute)) {
        return false;
    }
    if (space.devType == SPACE_DEV_PLAIN && KOVASpaceMapFileDump() < 0) {
        LogError("failed to dump space to file");
        return false;
    }
    CreateVolumePostAction(volume);
    KOVAVolFSCacheDump();
    // Without a remap the volume is done; with one, the remap's result decides the job's.
    return !remap || Space::DoBadSectorRemap(space.raidType, space.disks->count, spacePath, util_);
}

void VolumeManager::CreateVolumePostAction(const std::string& volume)
{
    // The new volume is already counted here. For the first one the count is 1 and the services
    // restart; for a second it is 2 and the database steps below run instead.
    if (HasOneVolume()) {
        return StartServicesOnFirstVolume(volume);
    }
    if (KOVADatabaseStoreCreate() == -1) {
        LogLibraryError("Failed to set PGSQL Share");
    }
    if (QLIBServiceResumeByReason("pgsql", "no-volume") < 0) {
        LogLibraryError("Failed to enable pgsql service when creating %s", volume.c_str());
    }
}

bool VolumeManager::HasOneVolume()
{
    const MountedVolumes volumes(KOVAMountVolInfoEnum(0, VOL_LOCATION_INTERNAL | VOL_LOCATION_EBOX));
    int count = 0;
    for (const auto& volume : Chain(volumes)) {
        // Volumes outside the service policy do not count: three mounted volumes of which one
        // obeys it still give true.
        count += StorageUtil::IsObeyServicePolicy(&volume) ? 1 : 0;
    }
    return count == 1;
}

} // namespace KOVA::Storage::CGI
