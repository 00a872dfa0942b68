#include "disk/PerformanceTest.h"

#include "common/Job.h"
#include "common/Records.h"
#include "common/RootSection.h"
#include "disk/StateFiles.h"
#include "kova/eventd.h"

#include <bit>

namespace KOVA::Core::Storage {
namespace {

constexpr int kLastPartition = 3;
constexpr int kSystemLayoutVersion = 8;
constexpr size_t kReservedBytes = 64;

// The event daemon leaves the system's arrays unchecked while their check file says that a member is missing
// on purpose.
constexpr const char* kRootCheckFile = "/tmp/.qolvd_stop_check_md0";
constexpr const char* kSwapCheckFile = "/tmp/.qolvd_stop_check_md1";
constexpr int kChecksOn = 0;
constexpr int kChecksPaused = 1;

constexpr const char* kStatusLine = "%s=\"%s\"\n";

bool SetCheckFile(const char* file, int value)
{
    if (KOVADiskUpdateCheckFile(file, value) < 0) {
        LogError("KOVADiskUpdateCheckFile failed.");
        return false;
    }
    return true;
}

bool PauseSystemChecks()
{
    return SetCheckFile(kRootCheckFile, kChecksPaused) && SetCheckFile(kSwapCheckFile, kChecksPaused);
}

template <typename Unsigned>
void AppendBigEndian(std::string& bytes, Unsigned number)
{
    for (size_t byte = sizeof number; byte-- > 0;) {
        bytes += static_cast<char>(number >> (8 * byte));
    }
}

std::string Encode(const DISK_PERF_TEST_RECORD& record)
{
    std::string bytes(record.device, sizeof record.device);
    bytes.append(kReservedBytes, '\0');
    AppendBigEndian<uint32_t>(bytes, record.utilization);
    AppendBigEndian<uint32_t>(bytes, record.type);
    for (const PERF_TEST_RESULT& result : {record.read, record.write}) {
        AppendBigEndian<uint32_t>(bytes, result.iops);
        AppendBigEndian<uint32_t>(bytes, result.bandwidth);
        AppendBigEndian(bytes, std::bit_cast<uint64_t>(result.latency));
        bytes.append(result.bandwidthUnit, PERF_UNIT_SIZE);
        bytes.append(result.latencyUnit, PERF_UNIT_SIZE);
    }
    return bytes;
}

bool SendResult(const DISK_PERF_TEST_RECORD& record)
{
    const std::string body = Encode(record);
    QOLVD_MESSAGE message{};
    if (KOVAQolvdCopy2MsgIn(QOLVD_DISK_PERF_TEST_LOG, &message, body.data(), body.size(), 0) == -1) {
        LogError("Fail to KOVAQolvdCopy2MsgIn() for KOVAQolvdDiskPerfTestLog().");
        return false;
    }
    if (KOVAQolvdConnectorClient(&message, 0) == -1) {
        LogError("Fail to KOVAQolvdConnectorClient() for KOVAQolvdDiskPerfTestLog().");
        return false;
    }
    return true;
}

/// Whether leaving takes the disk out of something: of the swap RAID alone only a working member, which a
/// faulty one stays; of both arrays a member in any state. Nothing when that cannot be read.
std::optional<bool> IsSystemMember(const char* device, bool swapOnly)
{
    SystemRaid system;
    if (RAIDSystemGet(&system) < 0) {
        LogError("Failed to get raid system");
        return std::nullopt;
    }
    const auto holds = [&](const _tag_raid_info_* raid) {
        const _tag_raid_disk_* member = nullptr;
        return raid != nullptr && RAIDDiskListSearch(raid->disks, device, &member) == 1 &&
               member != nullptr && (!swapOnly || member->state == RAID_DISK_ACTIVE);
    };
    return holds(system.swap) || (!swapOnly && holds(system.root));
}

class Worker {
public:
    Worker(const DISK_PERF_TEST_RECORD& record, bool ssdAlone)
        : record_(record), ssdAlone_(ssdAlone), statusFile_(PerformanceStatusFile(record.device))
    {}

    /// The request has claimed the disk for this process, which lets go of it when it has given the disk
    /// back.
    bool Run()
    {
        const bool earlier = QLIBCFileExist(statusFile_.c_str()) != 0;
        if (!Note(kTestProcessKey, std::to_string(os::getpid())) || (earlier && !TakeOverEarlierTest())) {
            return false;
        }
        const bool tested = Attempt([&] { return Test(); });
        // What could not go back stays noted, for a stop or the next test to try again.
        if (givenBack_) {
            os::unlink(statusFile_.c_str());
        }
        KOVADiskUnclaim(Device());
        return tested;
    }

private:
    /// A test that was killed has left its status file, and the disk out of what that notes. Until all of it
    /// is back the notes stay, for a stop or the next test to try again.
    bool TakeOverEarlierTest() const
    {
        if (!PutBackNoted(Device(), statusFile_)) {
            LogError("Failed to put back what an earlier test of %s took", Device());
            return false;
        }
        return Unnote(kLeftSwapKey) && Unnote(kLeftSystemKey);
    }

    bool Test()
    {
        const bool measured = Attempt([&] { return Measure(); });
        // Also after a failure: once this process has gone, no stop can kill it and put the disk back.
        givenBack_ = PutBack(Device(), taken_);
        if (!measured || !givenBack_) {
            return false;
        }
        if (!SendResult(record_)) {
            LogError("Failed to log result");
            return false;
        }
        return true;
    }

    bool Measure()
    {
        const bool extended = record_.type == PERF_TEST_EXTENDED;
        if (extended ? !LeaveSystem() : ssdAlone_ && !LeaveSwap()) {
            return false;
        }
        if (KOVADiskPerformanceTest(Device(), PERF_TEST_READ, PERF_TEST_EXTENDED, &record_.read) < 0) {
            LogError("Failed to do read performance test");
            return false;
        }
        if ((extended || ssdAlone_) &&
            KOVADiskPerformanceTest(Device(), PERF_TEST_WRITE, record_.type, &record_.write) < 0) {
            LogError("Failed to do write performance test");
            return false;
        }
        return true;
    }

    // What the disk leaves is noted before it leaves, while it is a member: a stop or a kill at any point
    // then puts it back, and a disk that was no member is not made one.

    bool LeaveSystem()
    {
        const auto member = IsSystemMember(Device(), false);
        if (!member || (*member && !Note(kLeftSystemKey, "yes"))) {
            return false;
        }
        const int removed = AsRoot([&] { return KOVAStgRaidRemoveDiskFromSystem(Device()); });
        if (removed < 0) {
            LogError("Failed to remove disk %s from system and swap", Device());
            return false;
        }
        taken_.system = removed == 1;
        // Only what the test took out pauses the checks, which its end resumes.
        if (taken_.system && ((!*member && !Note(kLeftSystemKey, "yes")) || !PauseSystemChecks())) {
            return false;
        }
        if (PartitionClean(Device(), kLastPartition) < 0) {
            LogError("Failed to clean partition for %s", Device());
            return false;
        }
        return true;
    }

    bool LeaveSwap()
    {
        const auto member = IsSystemMember(Device(), true);
        if (!member || (*member && !Note(kLeftSwapKey, "yes"))) {
            return false;
        }
        const int removed = KOVADiskMd1Remove(Device());
        if (removed < 0) {
            LogSwapRefusal(Device());
            return false;
        }
        taken_.swap = removed == 1;
        return !taken_.swap || *member || Note(kLeftSwapKey, "yes");
    }

    bool Note(const char* key, const std::string& value) const
    {
        if (QLIBCFileSetKeyValue(statusFile_.c_str(), key, value.c_str(), kStatusLine) < 0) {
            LogError("QLIBCFileSetKeyValue() failed.");
            return false;
        }
        return true;
    }

    bool Unnote(const char* key) const
    {
        if (QLIBCFileRemoveKey(statusFile_.c_str(), key) < 0) {
            LogError("Failed to remove key %s", key);
            return false;
        }
        return true;
    }

    const char* Device() const { return record_.device; }

    DISK_PERF_TEST_RECORD record_;
    bool ssdAlone_;
    std::string statusFile_;
    TakenParts taken_;
    bool givenBack_ = true;
};

std::string UnitText(const char (&unit)[PERF_UNIT_SIZE])
{
    return {unit, strnlen(unit, PERF_UNIT_SIZE)};
}

} // namespace

std::string PerformanceStatusFile(const std::string& device)
{
    return StateFile(DiskName(device).value_or(""), "perf_test");
}

int DiskPerformanceTestRun(const DISK_PERF_TEST_RECORD& record, bool ssdAlone)
{
    if (!RunInChild([&] { return Worker(record, ssdAlone).Run() ? EXIT_SUCCESS : EXIT_FAILURE; })) {
        LogError("Failed to fork");
        return -1;
    }
    return 0;
}

namespace {

bool JoinSystem(const char* device)
{
    StringList devices(QLIBCSzListAlloc(kSmallList));
    if (!devices) {
        LogError("Failed to allocate list");
        return false;
    }
    if (QLIBCSzListPush(devices.Address(), device) < 0) {
        LogError("Failed to push %s to list", device);
        return false;
    }
    if (KOVASpaceDiskSysPartitionCreateAndJoin(devices.Get(), kSystemLayoutVersion) < 0) {
        LogError("Failed to create partition %s", device);
        return false;
    }
    return true;
}

bool RecoverSwap(const char* device)
{
    if (KOVADiskMd1Recover(device) < 0) {
        LogError("Failed to recover md1");
        return false;
    }
    return true;
}

/// Nothing when the file cannot be read.
std::optional<bool> IsNoted(const std::string& statusFile, const char* key)
{
    char value[sizeof "yes" + 1] = {};
    // A test that has just ended by itself has taken the file with it, and left nothing to put back.
    if (QLIBCFileGetKeyValue(statusFile.c_str(), key, value, sizeof value, 0) < 0 &&
        QLIBCFileExist(statusFile.c_str()) != 0) {
        LogError("Failed to get key value");
        return std::nullopt;
    }
    return std::string_view(value) == "yes";
}

} // namespace

bool PutBack(const char* device, const TakenParts& taken)
{
    // The checks come on again also when the disk could not rejoin: no test keeps it out any more, and the
    // system must see the member that its arrays lack.
    return CloseChecked({
        [&] { return !taken.swap || RecoverSwap(device); },
        [&] { return !taken.system || JoinSystem(device); },
        [&] { return !taken.system || SetCheckFile(kRootCheckFile, kChecksOn); },
        [&] { return !taken.system || SetCheckFile(kSwapCheckFile, kChecksOn); },
    });
}

bool PutBackNoted(const std::string& device, const std::string& statusFile)
{
    const auto swap = IsNoted(statusFile, kLeftSwapKey);
    const auto system = IsNoted(statusFile, kLeftSystemKey);
    const bool putBack = PutBack(device.c_str(), {swap.value_or(false), system.value_or(false)});
    return swap && system && putBack;
}

bool LogSwapRefusal(const char* device)
{
    if (QLIBCErrGet() == QLIBC_ERR_IN_USE) {
        LogError("%s is used", device);
        return true;
    }
    LogError("Failed to remove md1");
    return false;
}

void PerfResultToJson(const PERF_TEST_RESULT& result, Json::Value& out)
{
    constexpr int kLarge = 1000;
    out["iops"] = result.iops;
    out["bw"] = result.bandwidth;
    out["bw_unit"] = UnitText(result.bandwidthUnit);
    if (result.bandwidth > kLarge && out["bw_unit"] == "KB/s") {
        out["bw"] = result.bandwidth / 1024.0;
        out["bw_unit"] = "MB/s";
    }
    out["latency"] = result.latency;
    out["latency_unit"] = UnitText(result.latencyUnit);
    if (result.latency > kLarge && out["latency_unit"] == "us") {
        out["latency"] = result.latency / 1000.0;
        out["latency_unit"] = "ms";
    }
}

} // namespace KOVA::Core::Storage
