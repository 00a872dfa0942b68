// What a drive is and does, its LED and its write cache.
#include "sim/disk/Drives.h"

#include "core/Error.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "core/KeyValue.h"
#include "core/Process.h"
#include "core/Root.h"
#include "kova/conf.h"
#include "kova/drive.h"
#include "kova/os.h"
#include "sim/Disks.h"

#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

using namespace platform;
using namespace sim;

namespace {

constexpr const char* kWriteCacheConf = "/etc/kova/write_cache.conf";

std::string MachineModel()
{
    return KovaConf().Def("upnpmodelname", "");
}

/// In seconds; nothing unless the process runs.
std::optional<int64_t> ProcessAge(int pid)
{
    std::string line;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), line);
    // The fields after the name begin with the state; a process that nobody has waited for is over too.
    const Texts fields = Split(line.substr(line.rfind(')') + 1), ' ');
    constexpr size_t kStartField = 19;
    timespec uptime{};
    if (pid <= 1 || fields.size() <= kStartField || fields[0] == "Z" ||
        clock_gettime(CLOCK_BOOTTIME, &uptime) != 0) {
        return std::nullopt;
    }
    return uptime.tv_sec - ToNumber<int64_t>(fields[kStartField]).value_or(0) / sysconf(_SC_CLK_TCK);
}

} // namespace

const Drive& sim::DriveOf(const Disk& disk)
{
    static const Drive kHealthy;
    return disk.drive ? *disk.drive : kHealthy;
}

Drive& sim::EditDrive(Disk& disk)
{
    return disk.drive ? *disk.drive : disk.drive.emplace();
}

int sim::AskDrive(const char* device, const std::function<int(const Disk&)>& ask)
{
    SettleSelfTests();
    const auto machine = Read();
    const Disk* disk = FindDrive(*machine, OrEmpty(device));
    return disk != nullptr ? ask(*disk) : Fail(QLIBC_ERR_NOT_FOUND);
}

int sim::ChangeDrive(const char* device, const std::function<bool(Disk&)>& change)
{
    SettleSelfTests();
    int error = QLIBC_ERR_NOT_FOUND;
    const bool changed = Change([&](Machine& machine) {
        Disk* disk = FindDrive(machine, OrEmpty(device));
        error = disk != nullptr ? QLIBC_ERR_BAD_PARAMETERS : error;
        return disk != nullptr && change(*disk);
    });
    return changed ? 0 : Fail(error);
}

std::string sim::StateFile(const Disk& disk, const std::string& name)
{
    return DISK_STATE_FOLDER + disk.name + '/' + name;
}

bool sim::NamesLiveProcess(const std::string& file, const std::string& key)
{
    const auto age = ProcessAge(ToNumber<int>(ReadKey(file, key).value_or("")).value_or(0));
    struct stat status {};
    if (!age || stat(HostPath(file).c_str(), &status) != 0) {
        return false;
    }
    // A process that is younger than the file is a stranger who has been given the same id.
    constexpr int64_t kClockSlack = 2;
    return NowMilliseconds() / 1000 - *age <= status.st_mtime + kClockSlack;
}

bool sim::IsKept(const Disk& disk)
{
    return DriveOf(disk).keptBy != 0 && IsAlive(DriveOf(disk).keptBy);
}

std::optional<std::string_view> sim::HeldFromTests(const Disk& disk)
{
    if (OtherHolder(disk.Device())) {
        return "another job holds it";
    }
    if (IsKept(disk)) {
        return "a process keeps it out of the system";
    }
    return std::nullopt;
}

void sim::LogPassedOver(std::string_view tool, const std::string& device, std::string_view why)
{
    os::syslog(LOG_WARNING, "%.*s: passed over %s: %.*s", static_cast<int>(tool.size()), tool.data(),
               device.c_str(), static_cast<int>(why.size()), why.data());
}

int sim::FillText(std::string_view text, char* buffer, int size)
{
    CopyOut(text, buffer, std::max(size, 0));
    return 0;
}

int KOVALnxDiskGetModel(const char* device, char* model, int size)
{
    KOVA_GATE(-1, device, model, size);
    return AskDrive(device, [&](const Disk& disk) { return FillText(disk.model, model, size); });
}

int KOVADiskGetSerialForUi(const char* device, char* serial, int size)
{
    KOVA_GATE(-1, device, serial, size);
    return AskDrive(device, [&](const Disk& disk) { return FillText(disk.serial, serial, size); });
}

int KOVADiskLocateHostGet(const char* device, char* name, int size, int withNumber)
{
    KOVA_GATE(-1, device, name, size, withNumber);
    return AskDrive(device, [&](const Disk& disk) {
        if (disk.unit == 0) {
            return FillText(MachineModel(), name, size);
        }
        const std::string model = Read()->enclosures.at(disk.unit - 1).model;
        const std::string number = withNumber != 0 ? '-' + std::to_string(disk.unit) : "";
        return FillText((model.empty() ? "Expansion Unit" : model) + number, name, size);
    });
}

int DiskIdToString(const _tag_disk_id_* id, char* text, int size)
{
    KOVA_GATE(-1, id, text, size);
    return id != nullptr ? FillText(std::to_string(id->number), text, size) : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int DiskIdToMailString(const _tag_disk_id_* id, char* text, int size)
{
    KOVA_GATE(-1, id, text, size);
    return id != nullptr ? FillText("Drive " + std::to_string(id->number), text, size)
                         : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int DiskContainerGet(const char* device, _tag_disk_container_* container)
{
    KOVA_GATE(-1, device, container);
    return AskDrive(device, [&](const Disk& disk) {
        *container = ContainerOf(disk);
        return 0;
    });
}

int KovaHWVersionGet(char* version, int size)
{
    KOVA_GATE(-1, version, size);
    return FillText(MachineModel(), version, size);
}

int KOVADiskPortCheck(const char* device)
{
    KOVA_GATE(-1, device);
    return AskDrive(device, [](const Disk& disk) {
        if (ContainerOf(disk) == DISK_CONTAINER_ESATA) {
            return DISK_PORT_ESATA;
        }
        return ContainerOf(disk) == DISK_CONTAINER_EBOX ? DISK_PORT_EBOX : DISK_PORT_INTERNAL;
    });
}

int KOVADiskScsiProtocolGet(const char* device)
{
    KOVA_GATE(-1, device);
    return AskDrive(device, [](const Disk& disk) {
        if (disk.kind == "nvme") {
            return DISK_PROTOCOL_NVME;
        }
        return disk.kind == "sas" ? DISK_PROTOCOL_SAS : DISK_PROTOCOL_SATA;
    });
}

int KOVADiskIsSSD(const char* device)
{
    KOVA_GATE(-1, device);
    return AskDrive(device, &Disk::IsSsd);
}

int KOVADiskIsKovarion(const char* device)
{
    KOVA_GATE(-1, device);
    return AskDrive(device, [](const Disk& disk) { return DriveOf(disk).ownBrand; });
}

int KOVADiskReadonlyGet(const char* device)
{
    KOVA_GATE(-1, device);
    return AskDrive(device, [](const Disk& disk) { return DriveOf(disk).readOnly; });
}

int QLIBDiskIsSecureErasing(const char* device)
{
    KOVA_GATE(-1, device);
    return NamesLiveProcess(DISK_ERASING_PID_FILE, OrEmpty(device)) ? 1 : 0;
}

int KOVADiskIsIhmTesting(const char* device)
{
    KOVA_GATE(-1, device);
    return AskDrive(device,
                    [](const Disk& disk) { return NamesLiveProcess(StateFile(disk, "adv_test"), "pid"); });
}

int KOVAStorageDiskIsMaskSerial(const char* device)
{
    KOVA_GATE_SURE(int, device);
    return AskDrive(device, [](const Disk& disk) { return DriveOf(disk).maskedSerial; }) > 0 ? 1 : 0;
}

int KOVAStorageDiskSetMaskSerial(const char* device)
{
    KOVA_GATE(-1, device);
    return ChangeDrive(device, [](Disk& disk) {
        EditDrive(disk).maskedSerial = true;
        return true;
    });
}

int KOVAUSBDevEnum(int kind, const char** names, int capacity, int* count)
{
    KOVA_GATE(-1, kind, names, capacity, count);
    if (kind != USB_DEV_ESATA || count == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    static std::shared_ptr<const Machine> machine; // keeps the names alive
    machine = Read();
    *count = static_cast<int>(machine->esataDisks.size());
    int listed = 0;
    for (; names != nullptr && listed < std::min(*count, capacity); ++listed) {
        names[listed] = machine->esataDisks[listed].name.c_str();
    }
    return listed;
}

int KOVALnxDiskGetInfo(LNX_DISK_INFO* info)
{
    KOVA_GATE(-1, info);
    return AskDrive(info != nullptr ? info->device : nullptr, [&](const Disk& disk) {
        constexpr int kGibibyteBits = 30;
        info->gibibytes = std::ldexp(static_cast<float>(disk.size), -kGibibyteBits);
        info->temperature = disk.temperature;
        return FillText(disk.model, info->model, sizeof info->model);
    });
}

int KOVADiskLedStatusGet(const char* device, int* duration)
{
    KOVA_GATE(-1, device, duration);
    return AskDrive(device, [&](const Disk& disk) {
        const Drive& drive = DriveOf(disk);
        *duration = std::max(drive.ledSeconds, 0);
        return static_cast<int>(int64_t{*duration} * (100 - drive.led.Percent()) / 100);
    });
}

int KOVADiskLedStatusSet(const char* device, const char* action, int seconds)
{
    KOVA_GATE(-1, device, action, seconds);
    const bool stop = OrEmpty(action) == "stop" || OrEmpty(action) == "off";
    return ChangeDrive(device, [&](Disk& disk) {
        Drive& drive = EditDrive(disk);
        drive.ledSeconds = stop ? 0 : seconds;
        drive.led = Timed::Lasting(drive.ledSeconds);
        return drive.ledSeconds >= 0;
    });
}

int KOVADiskWriteCacheGet(const char* device)
{
    KOVA_GATE_SURE(int, device);
    const auto isOn = [](const Disk& disk) {
        return DriveOf(disk).writeCache && !DriveOf(disk).writeCacheBlacklisted;
    };
    return AskDrive(device, isOn) > 0 ? 1 : 0;
}

int KOVADiskWriteCacheSet(const char* device, bool enable)
{
    KOVA_GATE(-1, device, enable);
    return ChangeDrive(device, [&](Disk& disk) {
        EditDrive(disk).writeCache = enable;
        return !enable || !DriveOf(disk).writeCacheBlacklisted;
    });
}

int KOVADiskIsInWCacheDisabledList(const char* device)
{
    KOVA_GATE_SURE(int, device);
    return AskDrive(device, [](const Disk& disk) { return DriveOf(disk).writeCacheBlacklisted; }) > 0 ? 1 : 0;
}

int KOVADCacheConfigSet(const char* device, const char* setting)
{
    KOVA_GATE(-1, device, setting);
    return AskDrive(device, [&](const Disk& disk) {
        return WriteKey(kWriteCacheConf, disk.name, OrEmpty(setting)) ? 0 : Fail(QLIBC_ERR_OPEN_FAILED);
    });
}
