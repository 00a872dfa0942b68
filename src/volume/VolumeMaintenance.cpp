// Data scrubbing, the scheduled SSD trim and the extent size. All of it runs in the request.
#include "common/Job.h"
#include "common/Log.h"
#include "common/Params.h"
#include "common/SpaceIdentity.h"
#include "common/SpaceSteps.h"
#include "common/Text.h"
#include "kova/iscsi_extents.h"
#include "volume/VolumeManager.h"

namespace KOVA::Storage::CGI {
namespace {

void DescribeTrimTask(KOVASchedTask* task, const std::string& path, int number)
{
    constexpr int kRoot = 0;
    KOVASchedCTaskSetState(task, 1);
    KOVASchedCTaskSetOwner(task, kRoot);
    KOVASchedCTaskSetSimpleEditForm(task, 1);
    KOVASchedCTaskSetCanEditName(task, 1);
    KOVASchedCTaskSetCanEditOwner(task, 0);
    KOVASchedCTaskSetCanRunAppSameTime(task, 1);
    KOVASchedCTaskSetCanRunFromUI(task, 1);
    KOVASchedCTaskSetListable(task, 1);
    KOVASchedCTaskSetApp(task, "KOVA.QRT.StorageManager.Volume.Dialog.TrimSupport");
    KOVASchedCTaskSetAppName(task, "#volume:ssd_trim_title#");
    KOVASchedCTaskSetAction(task,
                            Format("#volume:ssd_trim_title#: #volume:volume_raid_group# %d", number).c_str());
    KOVASchedCTaskSetCommand(task, ("kova_ssd_trim " + path).c_str());
}

bool StoreTrimState(const std::string& path, bool enabled, int taskId)
{
    if (KOVASpaceTrimEnableSet(path.c_str(), enabled ? 1 : 0, taskId) < 0) {
        LogError("Failed to set %s trim enable status. kovaerr=0x%04X", path.c_str(), QLIBCErrGet());
        return false;
    }
    return true;
}

void TakeBackTrimTask(const std::string& path, int taskId)
{
    if (KOVASchedTaskRemove(taskId) < 0) {
        LogError("Failed to remove trim task %d of %s. kovaerr=0x%04X", taskId, path.c_str(), QLIBCErrGet());
    }
}

bool SaveTrim(const Json::Value& params)
{
    const std::string path = params["space_path"].asString();
    int wasEnabled = 0;
    int taskId = SCHED_NEW_TASK;
    if (KOVASpaceTrimEnableGet(path.c_str(), &wasEnabled, &taskId) < 0) {
        LogError("Failed to get %s trim enable status. kovaerr=0x%04X", path.c_str(), QLIBCErrGet());
        return false;
    }
    if (!params["enable"].asBool()) {
        return (wasEnabled == 0 || KOVASchedTaskRemove(taskId) >= 0) && StoreTrimState(path, false, taskId);
    }
    // A trim saved where no space is would pass to the next space given that path.
    Space space(SPACE_REF_VOLUME | SPACE_REF_POOL, path);
    const _space_info_* current = space.GetCurrent();
    if (current == nullptr) {
        LogError("No volume or pool at %s to trim", path.c_str());
        return false;
    }
    const ScheduledTask task(KOVASchedTaskAlloc());
    if (!task || KOVASchedTaskLoad(taskId, task.Get()) < 0) {
        return false;
    }
    if (wasEnabled == 0) {
        // The trim is kept by the array, which a volume on a pool shares with the pool, and a volume's path
        // may come to name a volume of another array: the task names the array by its device path, which
        // goes with the trim and moves with it.
        DescribeTrimTask(task.Get(), current->poolPath, params["num_id"].asInt());
    }
    if (!KOVASchedTaskConvertFromJson_Schedule(params, task.Get()) || KOVASchedTaskSave(task.Get()) < 0) {
        return false;
    }
    if (KOVASchedCTaskGetID(&taskId, task.Get()) >= 0 && StoreTrimState(path, true, taskId)) {
        return true;
    }
    // A task saved for a trim that stays off would run all the same, and the next switch would add another.
    if (wasEnabled == 0) {
        TakeBackTrimTask(path, KOVASchedTaskGetID(task.Get()));
    }
    return false;
}

} // namespace

bool VolumeManager::DataScrubbing(const std::string& path, const std::string& uuid)
{
    if (Space(SPACE_REF_VOLUME, path, uuid).DoDataScrubbing()) {
        return true;
    }
    // Logs why, where a volume given the path meanwhile is why.
    StillTheSpace(path, uuid);
    return false;
}

bool VolumeManager::CancelDataScrubbing(const std::string& path, const std::string& uuid, bool pause)
{
    return StopDataScrubbing(SPACE_REF_VOLUME, path, uuid, pause);
}

bool VolumeManager::SetDataScrubbingSchedule(const std::string& path, const std::string& schedule,
                                             const std::string& uuid)
{
    if (uuid.empty()) {
        LogError("Scrubbing:Space [%s] cannot be told yet", path.c_str());
        return false;
    }
    if (!Space(SPACE_REF_VOLUME, path, uuid).SetDataScrubbingSchedule(schedule.c_str())) {
        // Logs why, where a space given the path meanwhile is why.
        StillTheSpace(path, uuid);
        return false;
    }
    return true;
}

bool VolumeManager::SsdTrimInputValidate(const Json::Value& params)
{
    // The path becomes part of a command line that the scheduler runs as root.
    const std::string path = StringMember(params, "space_path").value_or("");
    return path.starts_with('/') && IsPlainName(path, "/_.-") && path.size() < SPACE_PATH_SIZE &&
           BoolMember(params, "enable").has_value() &&
           (Member(params, "num_id").isNull() || IntMember(params, "num_id").has_value());
}

bool VolumeManager::SsdTrimSave(const Json::Value& params, Json::Value&)
{
    if (!SsdTrimInputValidate(params)) {
        return false;
    }
    // A trim is kept by its space's path, which a job of the space lock gives back or moves to the space's
    // new path as it deletes or converts the space. Under the lock no such job runs between the look at the
    // space and the write of its trim.
    SpaceLock lock;
    return lock.Take("Failed to lock the space to save its trim, kovaerr=") && SaveTrim(params);
}

bool VolumeManager::SsdTrimGet(const Json::Value& params, Json::Value& out)
{
    // A trim can be saved for a pool too, so it must be possible to read it back.
    Space space(SPACE_REF_VOLUME | SPACE_REF_POOL, StringMember(params, "space_path").value_or(""));
    const _space_info_* current = space.GetCurrent();
    if (current == nullptr) {
        return false;
    }
    Space::ToJsonSsdTrim(out["ssd_trim"] = Json::objectValue, current);
    return true;
}

bool VolumeManager::iSCSIExtentSizeGet(const std::string& path, Json::Value& out)
{
    int size = -1;
    int shift = -1;
    if (const int code = KOVAiSCSIEpExtentSizeAndShiftGet(path.c_str(), &size, &shift); code != ISCSI_OK) {
        LogIscsiError("iSCSIExtentSizeGet", code,
                      "KOVAiSCSIEpExtentSizeAndShiftGet(%s, %p, %p) failed, err=%s", path.c_str(),
                      static_cast<void*>(&size), static_cast<void*>(&shift));
        size = 0;
    }
    out["extent_size"] = std::to_string(size);
    return size != 0;
}

bool VolumeManager::iSCSIExtentSizeSet(const std::string& path, unsigned size)
{
    if (const int code = KOVAiSCSIEpMetaFilesCreate(path.c_str(), &size); code != ISCSI_OK) {
        LogIscsiError("iSCSIExtentSizeSet", code, "KOVAiSCSIEpMetaFilesCreate(%s, %p) failed, err=%s",
                      path.c_str(), static_cast<void*>(&size));
        return false;
    }
    return true;
}

} // namespace KOVA::Storage::CGI
