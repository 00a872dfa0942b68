#include "disk/OfflineKit.h"

#include "common/Params.h"
#include "common/Records.h"
#include "common/RootSection.h"
#include "common/Text.h"
#include "kova/conf.h"
#include "kova/firmware.h"
#include "kova/ha.h"
#include "kova/webutils.h"

#include <fcntl.h>
#include <sys/file.h>

namespace KOVA::Core::Storage {
namespace {

constexpr auto kBadKit = static_cast<ApiError>(9060);
constexpr auto kNoRoomForKit = static_cast<ApiError>(9061);
constexpr auto kOlderKit = static_cast<ApiError>(9062);
constexpr auto kKitForOtherModel = static_cast<ApiError>(9063);

/// Beside the working folder, which goes at the end of each upload.
constexpr const char* kFolderClaim = "/var/lib/offlinekit.lock";
constexpr const char* kSendToPeer = "--send-webapi-to-remote";
constexpr const char* kPathOnPeer = "/tmp/ha/firmware_db";
constexpr int kModelSize = 64;

std::string ReadOutput(const ProgramOutput& output)
{
    std::string text;
    char piece[1024];
    while (const size_t count = os::fread(piece, sizeof piece, output.Get())) {
        text.append(piece, count);
    }
    return text;
}

/// In lower case.
std::optional<std::string> PeerModel()
{
    const ProgramOutput output(
        QLIBCPopen(HA_TOOL, "r", kSendToPeer, "KOVA.PVA.Util", "load_node_info", "1", nullptr));
    if (!output) {
        LogError("Failed to send webapi to remote");
        return std::nullopt;
    }
    const std::string text = ReadOutput(output);
    if (os::ferror(output.Get()) != 0) {
        LogError("read popen content failed");
        return std::nullopt;
    }
    const auto answer = ParseJson(text);
    if (!answer) {
        LogError("Failed to parse content into json: %s", text.c_str());
        return std::nullopt;
    }
    if (!BoolMember(*answer, "success").value_or(false)) {
        LogError("Failed to git remote name: %s", JsonText(*answer).c_str());
        return std::nullopt;
    }
    const auto name = StringMember(Member(*answer, "data"), "model");
    char model[kModelSize] = {};
    if (!name || !CopyName(model, *name)) {
        LogError("Failed to get remote name: %s", JsonText(*answer).c_str());
        return std::nullopt;
    }
    if (QLIBCStrCaseLower(model) == 0) {
        LogError("Fail to get lower case model name %s", model);
        return std::nullopt;
    }
    return model;
}

std::optional<std::string> ArchiveOf(const std::string& model)
{
    // With a slash, the name could pick an archive that is no part of the kit.
    std::string path = Format("%s/%s.tar", OFFLINE_KIT_FOLDER, model.c_str());
    const bool exists = model.find('/') == std::string::npos && QLIBCFileExist(path.c_str()) != 0;
    return exists ? std::optional(std::move(path)) : std::nullopt;
}

/// The kit's archive for this machine's model, or else for its peer's.
std::optional<std::string> FindArchive()
{
    const bool peerOnline = KOVAHAIsRunning() == 1 && KOVAHAIsRemoteOnline() == 1;
    char model[kModelSize] = {};
    if (QLIBCFileGetKeyValue(KOVA_CONF_DEFAULTS, "upnpmodelname", model, sizeof model, 0) < 1) {
        LogError("Failed to get vq model's name");
        return std::nullopt;
    }
    if (QLIBCStrCaseLower(model) == 0) {
        LogError("Failed to lower case model name %s", model);
        return std::nullopt;
    }
    if (auto archive = ArchiveOf(model); archive || !peerOnline) {
        return archive;
    }
    const auto peerModel = PeerModel();
    if (!peerModel) {
        LogError("Failed to get remote model name");
        return std::nullopt;
    }
    return ArchiveOf(*peerModel);
}

bool CopyToPeer(const std::string& path)
{
    char address[20] = {};
    if (KOVAHAGetConf(HA_CONF_REMOTE_REPLICATION_ADDRESS, 0, address, sizeof address) < 0) {
        LogError("Failed to get remote drbd ip");
        return false;
    }
    const std::string destination = Format("root@%s::kovaha_root/%s", address, kPathOnPeer);
    const int status = QLIBCExecl("/usr/bin/rsync", QLIBC_EXEC_DEFAULT, "--port=874", "-acs",
                                  "--password-file=/var/packages/Pairvane/etc/confsync/rsync.pw",
                                  path.c_str(), destination.c_str(), nullptr);
    if (status != 0) {
        LogError("Failed to sync the offline kit to remote %d %s %s", status, path.c_str(),
                 destination.c_str());
    }
    return status == 0;
}

std::optional<ApiError> InstallOnPeer(const std::string& name, const std::string& path)
{
    if (!CopyToPeer(path)) {
        return ApiError::Failed;
    }
    Json::Value params;
    params["offline_kit_file_tmp"] = kPathOnPeer;
    params["offline_kit_file"] = name;
    const ProgramOutput output(AsRoot([&] {
        return QLIBCPopen(HA_TOOL, "r", kSendToPeer, "KOVA.Core.Storage.Disk", "upload_offlinekit", "1",
                          JsonText(params).c_str(), nullptr);
    }));
    if (!output) {
        LogError("Failed to popen kovaha");
        return ApiError::Failed;
    }
    const Json::Value answer = ParseJson(ReadOutput(output)).value_or(Json::nullValue);
    if (BoolMember(answer, "success").value_or(false)) {
        return std::nullopt;
    }
    LogError("Failed to update offline kit on remote: %s", JsonText(answer).c_str());
    const int code = IntMember(Member(answer, "error"), "code").value_or(0);
    return code != 0 ? static_cast<ApiError>(code) : ApiError::Failed;
}

std::optional<ApiError> Extract(const std::string& path)
{
    switch (AsRoot([&] { return KOVAFirmSAExtract(path.c_str(), OFFLINE_KIT_FOLDER); })) {
    case 0:
        return std::nullopt;
    case KIT_DAMAGED:
        return kBadKit;
    case KIT_TOO_LARGE:
        return kNoRoomForKit;
    default:
        return ApiError::Failed;
    }
}

bool IsRecentEnough()
{
    const int installed = KOVADiskPreviousOfflineKitVersionGet();
    const int uploaded = KOVADiskUploadOfflineKitVersionGet();
    return uploaded >= 0 && uploaded >= installed;
}

std::optional<ApiError> Install(const std::string& archive)
{
    if (AsRoot([&] {
            return QLIBCExecl("/bin/tar", QLIBC_EXEC_DEFAULT, "-C", OFFLINE_KIT_FOLDER, "-xf",
                              archive.c_str(), nullptr);
        }) != 0) {
        LogError("Failed to untar package");
        return ApiError::Failed;
    }
    SetLibraryError(0);
    if (AsRoot([] { return KOVADriveBundleUpdateFirmwaresFromOfflineKit(OFFLINE_KIT_FOLDER); }) < 0) {
        LogLibraryError("Failed to update firmware offline kit. ");
        return QLIBCErrGet() == QLIBC_ERR_NO_SPACE ? kNoRoomForKit : ApiError::Failed;
    }
    return std::nullopt;
}

} // namespace

bool ForwardsKitsToPeer()
{
    return KOVAHAIsRunning() == 1 && KOVAHAIsActive() == 1 && KOVAHAIsRemoteOnline() == 1;
}

std::optional<ApiError> ImportOfflineKit(const std::string& name, const std::string& path, bool forward)
{
    if (!WebUtils::IsValidExtension(name, ".sa")) {
        LogError("Invalid extension file name");
        return kBadKit;
    }
    if (const auto error = Extract(path)) {
        return error;
    }
    if (!AsRoot(IsRecentEnough)) {
        return kOlderKit;
    }
    const auto archive = AsRoot(FindArchive);
    if (!archive) {
        return kKitForOtherModel;
    }
    // The peer installs first, so a refusal there leaves this node untouched.
    const auto refusal = forward ? InstallOnPeer(name, path) : std::nullopt;
    return refusal ? refusal : Install(*archive);
}

void RemoveOfflineKitFolder()
{
    struct stat status {};
    if (os::stat(OFFLINE_KIT_FOLDER, &status) == 0 && S_ISDIR(status.st_mode) &&
        QLIBCExecl("/bin/rm", QLIBC_EXEC_DEFAULT, "-r", OFFLINE_KIT_FOLDER, nullptr) != 0) {
        LogError("Failed to remove folder: %s", OFFLINE_KIT_FOLDER);
    }
}

OfflineKitClaim::OfflineKitClaim()
{
    // As root, since the lock file lies beside the folder.
    AsRoot([&] {
        descriptor_ = os::open(kFolderClaim, O_RDONLY | O_CREAT);
        if (descriptor_ < 0) {
            LogError("Failed to open [%s]: %m", kFolderClaim);
            return;
        }
        held_ = os::flock(descriptor_, LOCK_EX | LOCK_NB) == 0;
        if (!held_) {
            LogError("Failed to claim the offline kit folder, which another upload may hold: %m");
        }
    });
}

OfflineKitClaim::~OfflineKitClaim()
{
    if (descriptor_ >= 0) {
        os::close(descriptor_);
    }
}

} // namespace KOVA::Core::Storage
