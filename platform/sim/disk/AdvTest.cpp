// The tool for the health test of a drive's own maker. Each test is a process, which a stop kills.
#include "core/Files.h"
#include "core/KeyValue.h"
#include "core/Process.h"
#include "kova/drive.h"
#include "sim/disk/Drives.h"
#include "sim/disk/Logs.h"

#include <sys/file.h>
#include <unistd.h>

using namespace platform;
using namespace sim;

namespace {

constexpr const char* kStartLock = "/run/lock/adv-test.lock";
constexpr int kTestSeconds = 10;

bool ShowProgress(const Disk& disk, int seconds)
{
    return WriteFile(StateFile(disk, "adv_progress"), std::to_string(seconds * 100 / kTestSeconds) + "%\n");
}

std::string ResultCode(const Drive& drive)
{
    if (drive.advTest == ADV_TEST_NONE) {
        return "81"; // unable to test
    }
    return drive.damaged ? "200" : "000";
}

void RunTest(const Disk& disk)
{
    // Waits for the tool to write the files, which it would otherwise do after they have been removed.
    Lock(kStartLock, LOCK_EX);
    for (int second = 0; second < kTestSeconds && ShowProgress(disk, second); ++second) {
        Pause(1);
    }
    const std::string code = ResultCode(DriveOf(disk));
    AppendToLog(std::vector<TestLogEntry>{
        {LogTime(NowMilliseconds()), disk.Device(), "ihm", "", "ihm_" + code, code}});
    RemoveFile(StateFile(disk, "adv_progress"));
    RemoveFile(StateFile(disk, "adv_test"));
}

bool StartTest(const Disk& disk)
{
    Descriptor alone = Lock(kStartLock, LOCK_EX);
    if (const auto why = HeldFromTests(disk)) {
        LogPassedOver("kova_adv_test", disk.Device(), *why);
        return false;
    }
    if (KOVADiskIsIhmTesting(disk.Device().c_str()) != 0) {
        return false;
    }
    const pid_t pid = ForkBackground();
    if (pid == 0) {
        try {
            alone = Descriptor();
            RunTest(disk);
        } catch (...) {
            _exit(EXIT_FAILURE);
        }
        _exit(EXIT_SUCCESS);
    }
    return pid > 0 && ShowProgress(disk, 0) &&
           WriteKey(StateFile(disk, "adv_test"), "pid", std::to_string(pid));
}

} // namespace

/// --disk=all | --disk=sel disks. Fails when a selected disk cannot be tested; the others still are.
int sim::AdvTestTool(const Texts& arguments, std::string&)
{
    const auto machine = Read();
    if (arguments == Texts{"--disk=all"}) {
        for (const Disk& disk : machine->disks) {
            if (DriveOf(disk).advTest != ADV_TEST_NONE) {
                StartTest(disk);
            }
        }
        return 0;
    }
    if (arguments.empty() || arguments[0] != "--disk=sel") {
        return 1;
    }
    int status = 0;
    for (const auto& word : Texts(arguments.begin() + 1, arguments.end())) {
        const Disk* disk = FindDrive(*machine, word.starts_with('/') ? word : "/dev/" + word);
        status = disk != nullptr && StartTest(*disk) ? status : 1;
    }
    return status;
}
