// S.M.A.R.T. self-tests. A test runs in the drive, with no process behind it, so its result is recorded by
// whoever looks first after its time is up.
#include "core/Error.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "core/KeyValue.h"
#include "kova/drive.h"
#include "sim/disk/Drives.h"
#include "sim/disk/Logs.h"

using namespace platform;
using namespace sim;

namespace {

constexpr int kQuickSeconds = 8;
constexpr int kExtendedSeconds = 30;
constexpr int kHottestToTest = 60;

/// A result's code is its place here.
constexpr std::string_view kResults[] = {"not_tested", "complete", "aborted", "interrupt", "damage"};

template <typename M, typename Visit>
void ForEachDrive(M& machine, Visit visit)
{
    std::for_each(machine.disks.begin(), machine.disks.end(), visit);
    std::for_each(machine.esataDisks.begin(), machine.esataDisks.end(), visit);
}

bool IsDue(const Disk& disk)
{
    return disk.drive && !disk.drive->selfTest.empty() && !disk.drive->selfTestRun.Running();
}

void EndTest(Disk& disk, const std::string& result)
{
    Drive& drive = EditDrive(disk);
    const std::string kind = std::exchange(drive.selfTest, "");
    const std::string time = LogTime(std::min(std::exchange(drive.selfTestRun, {}).end, NowMilliseconds()));
    SelfTestResult& last = drive.selfTestResults[kind];
    last = {time, result, last.errorBefore || last.result == "damage"};
    AppendToLog(std::vector<TestLogEntry>{{time, disk.Device(), "smart", kind, "smart_" + result}});
    WriteKey(kind == "quick" ? SMART_QUICK_LOG : SMART_EXTEND_LOG, disk.serial + "_TIME", time);
    if (result == "damage") {
        AppendToLog(std::vector<DiskLogEntry>{{time, disk.Device(), disk.model, disk.serial, kind}});
    }
}

/// Why the drive is passed over, where the system log tells it; nothing when its test starts, or it is no
/// drive to tell of (an NVMe one, or one whose test runs).
std::optional<std::string_view> StartTest(Disk& disk, const std::string& kind, bool force)
{
    const bool running = !DriveOf(disk).selfTest.empty();
    if (disk.kind == "nvme" || (running && !force)) {
        return std::nullopt;
    }
    if (disk.temperature > kHottestToTest) {
        return "too hot";
    }
    if (const auto held = HeldFromTests(disk)) {
        return held;
    }
    if (running) {
        EndTest(disk, "interrupt");
    }
    Drive& drive = EditDrive(disk);
    drive.selfTest = kind;
    drive.selfTestRun = Timed::Lasting(kind == "quick" ? kQuickSeconds : kExtendedSeconds);
    return std::nullopt;
}

std::string Remaining(const Drive& drive)
{
    return std::to_string(100 - drive.selfTestRun.Percent()) + '%';
}

void ReportResult(const Drive& drive, const char* kind, int& errorBefore, char* time, int& code)
{
    if (const auto last = drive.selfTestResults.find(kind); last != drive.selfTestResults.end()) {
        errorBefore = static_cast<int>(last->second.errorBefore);
        FillText(last->second.time, time, SMART_TEXT_SIZE);
        code = static_cast<int>(std::find(std::begin(kResults), std::end(kResults), last->second.result) -
                                std::begin(kResults));
    }
}

} // namespace

void sim::SettleSelfTests()
{
    bool due = false;
    const auto before = Read();
    ForEachDrive(*before, [&](const Disk& disk) { due = due || IsDue(disk); });
    if (!due) {
        return;
    }
    Change([](Machine& machine) {
        ForEachDrive(machine, [](Disk& disk) {
            if (IsDue(disk)) {
                EndTest(disk, DriveOf(disk).damaged ? "damage" : "complete");
            }
        });
        return true;
    });
}

/// --type quick|extend --disk all|sel [disks] [--force]; an option's value may also follow an equals sign.
int sim::SmartTestTool(const Texts& arguments, std::string&)
{
    Texts words;
    for (const auto& argument : arguments) {
        const Texts pieces = Split(argument, '=');
        words.insert(words.end(), pieces.begin(), pieces.end());
    }
    constexpr size_t kOptionWords = 4;
    if (words.size() < kOptionWords || words[0] != "--type" || words[2] != "--disk" ||
        (words[1] != "quick" && words[1] != "extend")) {
        return 1;
    }
    const bool all = words[3] == "all";
    const Texts selected(words.begin() + kOptionWords, words.end());
    SettleSelfTests();
    // A drive that cannot be tested just now is passed over, so that it does not keep the others from it. The
    // claims are looked at in the same change as the tests start, so that a job that claims a drive
    // meanwhile finds its test running.
    std::vector<std::pair<std::string, std::string_view>> passedOver;
    const auto start = [&](Machine& machine) {
        passedOver.clear();
        ForEachDrive(machine, [&](Disk& disk) {
            if (all || Contains(selected, disk.name) || Contains(selected, disk.Device())) {
                if (const auto why = StartTest(disk, words[1], Contains(selected, "--force"))) {
                    passedOver.emplace_back(disk.Device(), *why);
                }
            }
        });
        return true;
    };
    if (!Change(start)) {
        return 1;
    }
    for (const auto& [device, why] : passedOver) {
        LogPassedOver("kova_smart_test", device, why);
    }
    return 0;
}

int KOVADiskIsSmartTesting(const char* device)
{
    KOVA_GATE(-1, device);
    return AskDrive(device, [](const Disk& disk) {
        const Drive& drive = DriveOf(disk);
        if (drive.selfTest.empty()) {
            return 0;
        }
        // The file outlasts the test, so that it is there for a caller who has just been told "yes".
        WriteFile(StateFile(disk, "smart_progress"), Remaining(drive) + '\n');
        return 1;
    });
}

int KOVADiskSmartTestStop(const char* device)
{
    KOVA_GATE(-1, device);
    return ChangeDrive(device, [](Disk& disk) {
        if (!DriveOf(disk).selfTest.empty()) {
            EndTest(disk, "aborted");
        }
        return true;
    });
}

int SMARTSelfTestLogRead(const char* device, SMART_SELF_TEST_LOG* log)
{
    KOVA_GATE(-1, device, log);
    return AskDrive(device, [&](const Disk& disk) {
        const Drive& drive = DriveOf(disk);
        ReportResult(drive, "quick", log->quickErrorBefore, log->quickTime, log->quickResult);
        ReportResult(drive, "extend", log->extendErrorBefore, log->extendTime, log->extendResult);
        if (!drive.selfTest.empty() && disk.kind != "sas") {
            log->state = SMART_SELF_TEST_IN_PROGRESS;
            FillText(Remaining(drive), log->remaining, sizeof log->remaining);
        }
        return 0;
    });
}

int SmartTestResultStringTransfer(int code, char* text, int size)
{
    KOVA_GATE(-1, code, text, size);
    return code >= 0 && code < std::ssize(kResults) ? FillText(kResults[code], text, size)
                                                    : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int SmartTestLimitExceed(const char* device)
{
    KOVA_GATE_SURE(int, device);
    return AskDrive(device, [](const Disk& disk) { return disk.temperature > kHottestToTest; }) > 0 ? 1 : 0;
}
