#include "disk/SecureErase.h"

#include "common/Job.h"
#include "common/Records.h"
#include "common/RootSection.h"
#include "disk/DiskEvent.h"
#include "disk/StateFiles.h"
#include "kova/conf.h"
#include "kova/disk.h"
#include "kova/drive.h"

#include <cerrno>
#include <ctime>
#include <glob.h>

namespace KOVA::Core::Storage {
namespace {

constexpr const char* kDigits = "0123456789";

/// The error of the rename; 0 when it succeeded.
int RenameNode(const std::string& from, const std::string& to)
{
    return AsRoot([&] { return os::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno; });
}

void LogFailedRename(const std::string& node, int error)
{
    LogError("failed to rename device node %s: %s", node.c_str(), std::strerror(error));
}

/// /dev/sda1 is a partition of /dev/sda, and /dev/nvme0n1p1 one of /dev/nvme0n1; /dev/sdaa and
/// /dev/nvme0n10 are other disks.
bool IsPartitionOf(const std::string& node, const std::string& device)
{
    const bool endsInDigit = std::strchr(kDigits, device.back()) != nullptr;
    const std::string stem = endsInDigit ? device + 'p' : device;
    return node.size() > stem.size() && node.starts_with(stem) &&
           node.find_first_not_of(kDigits, stem.size()) == std::string::npos;
}

/// Empties each key that an erase left which no longer holds its disk, such as one that an earlier version
/// killed: once this file is rewritten, a process that has been given its id since would pass for that erase.
/// The key is emptied only while it still has what was read, lest a new erase of that disk lose its own.
void ForgetGoneErases(const std::string& own)
{
    const DISK_INFO_FILTER everywhere{DISK_CONTAINER_INTERNAL | DISK_CONTAINER_EBOX | DISK_CONTAINER_ESATA |
                                      DISK_CONTAINER_SYSTEM | DISK_CONTAINER_CACHE_CARD};
    DiskList disks;
    if (DiskInfoEnum(&everywhere, disks.Out()) < 0) {
        LogError("Failed to enum disks");
        return;
    }
    for (const auto& node : Chain(disks)) {
        const std::string& device = node.info->device;
        char pid[kProcessIdSize] = {};
        if (device == own ||
            QLIBCFileGetKeyValue(DISK_ERASING_PID_FILE, device.c_str(), pid, sizeof pid, 0) != 1 ||
            pid[0] == '\0') {
            continue;
        }
        int holder = 0;
        int use = 0;
        // A claim that cannot be told may be an erase's.
        const int held = KOVADiskClaimHolderGet(device.c_str(), &holder, &use);
        if (held == 0 || (held == 1 && use != DISK_CLAIM_ERASE)) {
            QLIBCFileSetKeyValueIf(DISK_ERASING_PID_FILE, device.c_str(), pid, "", nullptr);
        }
    }
}

class Erase {
public:
    explicit Erase(const std::string& device)
        : device_(device), name_(DiskName(device).value_or("")), node_("/dev/erase" + name_)
    {}

    bool Run()
    {
        masked_ = AsRoot([&] { return KOVAStorageDiskIsMaskSerial(device_.c_str()); }) != 0;
        const std::string password = masked_ ? KovaConf().Def("secure_erase_password_masked", "vardelpiqu")
                                             : KovaConf().Def("secure_erase_password", "quembrot");
        // The library keeps the disk for this process alone, and lets it go when the process ends: whoever
        // does not get it has nothing to undo, and must leave the node and the record to the one who has.
        if (AsRoot([&] { return KOVAStgRaidRemoveDiskFromSystem(device_.c_str()); }) < 0) {
            LogError("failed to remove disk %s from system and swap", device_.c_str());
            return false;
        }
        taken_ = true;
        // Recorded before anything changes, so that nothing finds the node renamed or gone without learning
        // that the disk is being erased.
        if (!RecordStart() || !HideNodes()) {
            return false;
        }
        // An erase that was broken off has left the drive locked with this very password.
        if (Hdparm("--security-set-pass", password) != 0) {
            LogError("hdparm lock failed");
        }
        if (Hdparm("--security-erase", password) != 0) {
            LogError("hdparm erase failed");
            return false;
        }
        return true;
    }

    /// Whether this erase got the disk, and so has its node, its record and its mask to put back.
    bool Took() const { return taken_; }

    void RestoreNode() const
    {
        if (const int error = RenameNode(node_, device_); error != 0 && error != ENOENT) {
            LogFailedRename(node_, error);
        }
    }

    void RestoreMask() const
    {
        if (masked_ && AsRoot([&] { return KOVAStorageDiskSetMaskSerial(device_.c_str()); }) != 0) {
            LogError("Failed to set mask field on %s after secure erase.", device_.c_str());
        }
    }

private:
    /// Under another name, and without partitions, the disk is out of everybody else's way.
    bool HideNodes()
    {
        // An erase that was killed may have hidden the node already; the disk is this one's now.
        if (const int error = RenameNode(device_, node_);
            error != 0 && (error != ENOENT || AsRoot([&] { return os::access(node_.c_str(), F_OK); }) != 0)) {
            LogFailedRename(device_, error);
            return false;
        }
        const std::string pattern = device_ + '*';
        std::vector<std::string> nodes;
        if (const int result = os::glob(pattern.c_str(), GLOB_ERR | GLOB_NOSORT, nodes);
            result != 0 && result != GLOB_NOMATCH) {
            LogError("Failed to glob %s: error(%d)", pattern.c_str(), result);
            return false;
        }
        for (const auto& node : nodes) {
            if (IsPartitionOf(node, device_)) {
                AsRoot([&] { return os::unlink(node.c_str()); });
            }
        }
        return true;
    }

    bool RecordStart() const
    {
        const std::string pid = std::to_string(os::getpid());
        ForgetGoneErases(device_);
        if (QLIBCFileSetKeyValue(DISK_ERASING_PID_FILE, device_.c_str(), pid.c_str(), nullptr) == -1) {
            LogError("failed to set key value in %s", device_.c_str());
            return false;
        }
        const std::string path = StateFile(name_, "erase_start_time");
        const File file(AsRoot([&] { return os::fopen(path.c_str(), "w"); }));
        if (!file) {
            LogError("Fail to open [%s]", path.c_str());
            return false;
        }
        os::fputs(std::to_string(std::time(nullptr)).c_str(), file.Get());
        if (os::fflush(file.Get()) != 0) {
            LogError("Failed to flush erase start cache %s", path.c_str());
        }
        return true;
    }

    int Hdparm(const char* command, const std::string& password) const
    {
        return AsRoot([&] {
            return QLIBCExecl("/usr/bin/hdparm", QLIBC_EXEC_DEFAULT, "--user-master", "u", command,
                              password.c_str(), node_.c_str(), nullptr);
        });
    }

    std::string device_;
    std::string name_;
    std::string node_;
    bool masked_ = false;
    bool taken_ = false;
};

} // namespace

bool SecureErase(const std::string& device)
{
    Erase erase(device);
    const bool erased = Attempt([&] { return erase.Run(); });
    if (erase.Took()) {
        Close({
            [&] { erase.RestoreNode(); },
            [&] { QLIBCFileRemoveKey(DISK_ERASING_PID_FILE, device.c_str()); },
            [&] { erase.RestoreMask(); },
        });
    }
    // The claim goes with this process: until it ends, the disk counts as taken out of the system by it.
    Close({[&] { ReportSecureErase(device, erased); }});
    return erased;
}

} // namespace KOVA::Core::Storage
