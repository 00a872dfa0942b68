#include "frame/CheckApiV1.h"

#include "common/FileClaim.h"
#include "common/Records.h"
#include "common/RootSection.h"
#include "common/SpaceIdentity.h"
#include "common/Text.h"
#include "kova/scrubbing.h"

#include <algorithm>
#include <cerrno>
#include <glob.h>
#include <unistd.h>

namespace KOVA::Core::Storage {
namespace {

constexpr const char* kFsckDialogFlag = "/.trigger_fsck_dialog";
constexpr const char* kFsckFlag = "/.do_fsck";
constexpr const char* kScrubbingRestartedFlag = "/.doing_data_scrubbing";
/// Followed by a space's path without its first "/", and with "-" for the others.
constexpr const char* kScrubbingFlagPrefix = "/tmp/.data_scrubbing_";
/// Held by the request that acts on the scrubbing flags, from its look at them until it has removed them.
constexpr const char* kScrubbingFlagsClaim = "/run/kovastorage/data_scrubbing.lock";

void Conclude(APIResponse* response, bool succeeded)
{
    if (!succeeded) {
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

bool TouchFile(const char* path)
{
    if (QLIBCFileTouch(path) != 0) {
        LogLibraryError("Failed to touch file [%s]. ", path);
        return false;
    }
    return true;
}

bool RemoveFileIfExists(const char* path)
{
    if (QLIBCFileExist(path) == 1 && os::unlink(path) != 0) {
        LogLibraryError("Failed to delete file [%s]", path);
        return false;
    }
    return true;
}

bool RemoveFlag(const char* path, SourceLine caller = SourceLine())
{
    return AsRoot([&] { return RemoveFileIfExists(path); }, caller);
}

bool isVolumeRebuilding(Json::Value& answer)
{
    // Despite its name, the call is nonzero while an array is being built.
    const int building = AsRoot(RAIDBuildStatusAllNormal);
    if (building < 0) {
        LogError("error executing RAIDBuildStatusAllNormal");
        return false;
    }
    answer["isBuilding"] = building != 0;
    return true;
}

/// Stops at the first flag that fails. Finding no flag at all is a failure too. The flags are the request's
/// own meanwhile: one that waited for another finds only what that one left, so a scrubbing is restarted
/// only for a flag that still stands, and each flag is removed once.
bool ForEachScrubbingFlag(bool (*handle)(const std::string& flag))
{
    const FileClaim claim(kScrubbingFlagsClaim, true);
    if (!claim.Held()) {
        return false;
    }
    const std::string pattern = Format("%s*", kScrubbingFlagPrefix);
    std::vector<std::string> flags;
    if (os::glob(pattern.c_str(), GLOB_NOSORT, flags) != 0) {
        LogError("Scrubbing:glob for %s failed.", pattern.c_str());
        return false;
    }
    return std::all_of(flags.begin(), flags.end(), handle);
}

bool RemoveScrubbingFlag(const std::string& flag)
{
    const auto [result, error] = AsRoot([&] {
        const int unlinked = os::unlink(flag.c_str());
        return std::pair(unlinked, errno);
    });
    if (result != 0) {
        errno = error;
        LogError("Scrubbing:Failed to delete file [%s], errno=[%d/%m]", flag.c_str(), error);
    }
    return result == 0;
}

/// `space` stays empty when there is no such space.
bool LookUp(const std::string& path, SpaceInfo& space)
{
    if (AsRoot([&] { return KOVASpaceInfoGet(path.c_str(), space.Out()); }) < 0) {
        LogError("Scrubbing:KOVASpaceInfoGet() failed.");
        return false;
    }
    return true;
}

/// A space that no longer exists has nothing to be scrubbed. One that took the flagged one's device after the
/// first look is not the one that the flag was about: it is left alone, and so is the flag, for the next
/// request to find.
bool RestartScrubbing(const std::string& path)
{
    SpaceInfo first;
    if (!LookUp(path, first)) {
        return false;
    }
    if (!first) {
        return true;
    }
    const auto flagged = SpaceUuidOf(*first);
    if (!flagged) {
        return false;
    }
    const bool stopped = AsRoot([&] {
        return KOVASpaceDataScrubbingIsRunning(first.Get()) == 0 ||
               KOVACancelDataScrubbingEntry(first.Get(), SCRUBBING_STOP_FOR_RESTART) != 0;
    });
    if (!stopped) {
        LogError("Scrubbing:KOVASpaceDataScrubbingIsRunning() failed.");
        return false;
    }
    // The first record still tells of the scrubbing that was just cancelled. Both are freed on the way out,
    // after the last section.
    SpaceInfo second;
    if (!LookUp(path, second)) {
        return false;
    }
    if (second && !IsTheSpace(*second, *flagged)) {
        LogError("Scrubbing:The space flagged at [%s] has gone since the first look", path.c_str());
        return false;
    }
    if (second && AsRoot([&] { return KOVADoDataScrubbingEntry(second.Get(), 0); }) == 0) {
        LogError("Scrubbing:KOVADoDataScrubbingEntry() failed.");
        return false;
    }
    return true;
}

bool ActOnScrubbingFlag(const std::string& flag)
{
    std::string path = '/' + flag.substr(std::strlen(kScrubbingFlagPrefix));
    std::replace(path.begin(), path.end(), '-', '/');
    return RestartScrubbing(path) && RemoveScrubbingFlag(flag);
}

} // namespace

void CheckDoDiskScan_v1(APIRequest*, APIResponse* response)
{
    Conclude(response, AsRoot([] { return TouchFile("/.vscan_confirmed"); }));
}

void CheckRemoveAskForRemapScan_v1(APIRequest*, APIResponse* response)
{
    Conclude(response, RemoveFlag("/.trigger_vscan_dialog"));
}

void CheckRemoveAskForRaidForceScan_v1(APIRequest*, APIResponse* response)
{
    Conclude(response, RemoveFlag("/.trigger_force_dialog"));
}

void CheckRemoveAskForWCacheLostDataScrubbing_v1(APIRequest*, APIResponse* response)
{
    Conclude(response, RemoveFlag("/.trigger_wcache_dialog"));
}

void CheckRemoveAskForFsckScan_v1(APIRequest*, APIResponse* response)
{
    Conclude(response, RemoveFlag(kFsckDialogFlag));
}

void CheckRemoveAskForFsck_v1(APIRequest*, APIResponse* response)
{
    Conclude(response, RemoveFlag("/.trigger_remind_fsck_dialog") && RemoveFlag(kFsckFlag));
}

void CheckIsDataScrubbing_v1(APIRequest*, APIResponse* response)
{
    Json::Value answer(Json::objectValue);
    if (!isVolumeRebuilding(answer)) {
        LogError("Scrubbing:isVolumeRebuilding() failed.");
        return Refuse(response, ApiError::Failed);
    }
    // Clients rely on this sense: true when no file-system check is pending.
    answer["wasDataScrubbing"] = QLIBCFileExist(kFsckFlag) == 0;
    response->SetSuccess(answer);
}

void CheckDoDataScrubbing_v1(APIRequest*, APIResponse* response)
{
    if (!ForEachScrubbingFlag(ActOnScrubbingFlag)) {
        return Refuse(response, ApiError::Failed);
    }
    if (AsRoot([] { return QLIBCFileTouch(kScrubbingRestartedFlag); }) == -1) {
        LogError("Scrubbing:QLIBCFileTouch() for %s is dailed.", kScrubbingRestartedFlag);
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(Json::nullValue);
}

void CheckIgnoreDataScrubbing_v1(APIRequest*, APIResponse* response)
{
    Conclude(response, ForEachScrubbingFlag(RemoveScrubbingFlag));
}

void CheckIsBuilding_v1(APIRequest*, APIResponse* response)
{
    Json::Value answer(Json::objectValue);
    if (!isVolumeRebuilding(answer)) {
        return Refuse(response, ApiError::Failed);
    }
    response->SetSuccess(answer);
}

void CheckRebootAfterRebuild_v1(APIRequest*, APIResponse* response)
{
    Conclude(response, TouchFile("/tmp/.reboot_after_rebuild"));
}

void CheckShouldAskForFsckScan_v1(APIRequest*, APIResponse* response)
{
    Json::Value answer;
    answer["shouldAskForFsckScan"] = os::access(kFsckDialogFlag, F_OK) == 0;
    response->SetSuccess(answer);
}

void CheckIgnoreEboxReassembleNotification_v1(APIRequest*, APIResponse* response)
{
    Conclude(response, RemoveFlag("/tmp/space/.notify_crashed_space_disk_enough"));
}

} // namespace KOVA::Core::Storage
