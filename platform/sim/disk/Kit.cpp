// The offline kit: a tar archive of "version", "checksums" and a "<model>.tar" of "<drive model>.fw" files
// for each machine model.
#include "core/Error.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "core/KeyValue.h"
#include "core/Root.h"
#include "kova/firmware.h"
#include "sim/disk/Archive.h"
#include "sim/disk/Drives.h"

#include <cstring>
#include <filesystem>

using namespace platform;
using namespace sim;

namespace {

constexpr uint64_t kLargestKit = uint64_t{64} << 20;
constexpr const char* kVersion = "version";
constexpr const char* kChecksums = "checksums";
constexpr const char* kFirmwareExtension = ".fw";

/// The line that POSIX cksum prints for a file.
std::string ChecksumLine(const std::string& name, std::string_view contents)
{
    constexpr uint32_t kPolynomial = 0x04c11db7;
    uint32_t crc = 0;
    const auto add = [&](unsigned char byte) {
        crc ^= uint32_t{byte} << 24U;
        for (int bit = 0; bit < 8; ++bit) {
            crc = crc << 1U ^ (crc >> 31U != 0 ? kPolynomial : 0);
        }
    };
    std::for_each(contents.begin(), contents.end(), add);
    for (size_t length = contents.size(); length != 0; length >>= 8U) {
        add(static_cast<unsigned char>(length));
    }
    return std::to_string(~crc) + ' ' + std::to_string(contents.size()) + ' ' + name;
}

/// It is unpacked beside the kit's own files, so its names must not be able to replace one of those.
bool IsFirmwareArchive(std::string_view contents)
{
    const auto files = ReadFlatArchive(contents);
    return files &&
           std::ranges::all_of(*files, [](auto& file) { return file.first.ends_with(kFirmwareExtension); });
}

bool IsSound(const ArchiveFiles& files)
{
    Texts found;
    for (const auto& [name, contents] : files) {
        if (name == kChecksums) {
            continue;
        }
        if (name != kVersion && !(name.ends_with(".tar") && IsFirmwareArchive(contents))) {
            return false;
        }
        found.push_back(ChecksumLine(name, contents));
    }
    return files.contains(kChecksums) &&
           std::ranges::is_permutation(found, Split(files.at(kChecksums), '\n'));
}

bool IsNewer(const std::string& version, const std::string& than)
{
    return strverscmp(version.c_str(), than.c_str()) > 0;
}

} // namespace

int KOVAFirmSAExtract(const char* kit, const char* folder)
{
    KOVA_GATE(KIT_DAMAGED, kit, folder);
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(HostPath(OrEmpty(kit)), error);
    if (error || size > kLargestKit) {
        return error ? KIT_DAMAGED : KIT_TOO_LARGE;
    }
    const std::string archive = ReadFile(kit).value_or("");
    const auto files = ReadFlatArchive(archive);
    if (!files || !IsSound(*files)) {
        return KIT_DAMAGED;
    }
    // What an interrupted upload has left must not pass for a part of this kit.
    const std::string target = HostLinkPath(OrEmpty(folder));
    if (target.empty() || target == Root()) {
        return KIT_NOT_WRITTEN;
    }
    std::filesystem::remove_all(target, error);
    const auto write = [&](auto& file) { return WriteFile(OrEmpty(folder) + '/' + file.first, file.second); };
    return !error && std::ranges::all_of(*files, write) ? 0 : KIT_NOT_WRITTEN;
}

int KOVADiskPreviousOfflineKitVersionGet()
{
    KOVA_GATE(-1);
    return Read()->firmware.kitVersion;
}

int KOVADiskUploadOfflineKitVersionGet()
{
    KOVA_GATE(-1);
    const std::string text = ReadFile(Join({OFFLINE_KIT_FOLDER, kVersion}, "")).value_or("");
    return ToNumber<int>(text.substr(0, text.find('\n'))).value_or(-1);
}

int KOVADriveBundleUpdateFirmwaresFromOfflineKit(const char* folder)
{
    KOVA_GATE(-1, folder);
    const auto import = [&](Machine& machine) {
        for (Disk& disk : machine.disks) {
            const std::string file = OrEmpty(folder) + '/' + disk.model + kFirmwareExtension;
            const std::string version = ReadKey(file, "version").value_or("");
            if (IsNewer(version, DriveOf(disk).firmware) && !IsNewer(DriveOf(disk).newFirmware, version)) {
                Drive& drive = EditDrive(disk);
                drive.newFirmwareAnnounced = drive.newFirmwareAnnounced && drive.newFirmware == version;
                drive.newFirmware = version;
                drive.newFirmwareRequired = ReadKey(file, "required") == "yes";
                drive.newFirmwareAtHand = true;
            }
        }
        return true;
    };
    return Change(import) ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

int KOVADiskOfflineKitVerUpdate()
{
    KOVA_GATE(-1);
    const auto record = [](Machine& machine) {
        machine.firmware.kitVersion = KOVADiskUploadOfflineKitVersionGet();
        return machine.firmware.kitVersion >= 0;
    };
    return Change(record) ? 0 : Fail(QLIBC_ERR_OPEN_FAILED);
}
