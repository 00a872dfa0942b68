#include "kova/firmware.h"

#include "core/Error.h"
#include "core/Gate.h"
#include "kova/notify.h"
#include "sim/disk/Drives.h"

using namespace platform;
using namespace sim;

int KOVADriveBundleFWUpgradeIsUpgrading(const char* device)
{
    KOVA_GATE(-1, device);
    return AskDrive(device, [](const Disk& disk) { return DriveOf(disk).firmwareUpgrade.Running(); });
}

int KOVADriveBundleFWUpgradeNotificationCheckAndSendAll()
{
    KOVA_GATE(-1);
    const auto announce = [](Machine& machine) {
        for (Disk& disk : machine.disks) {
            const Drive& drive = DriveOf(disk);
            if (!drive.newFirmware.empty() && !drive.newFirmwareAnnounced) {
                const QLIBSZHASH values{{{"%DEVICE%", disk.Device()}, {"%VERSION%", drive.newFirmware}}};
                EditDrive(disk).newFirmwareAnnounced =
                    KOVASysNotifySendNotifiction("DriveFirmwareAvailable", &values) == 0;
            }
        }
        return true;
    };
    return Change(announce) ? 0 : Fail(QLIBC_ERR_UNKNOWN);
}

int DiskDbUpdate(int fromServer)
{
    KOVA_GATE(-1, fromServer);
    bool changed = false;
    const auto update = [&](Machine& machine) {
        DriveDatabase& database = machine.driveDatabase;
        changed = std::exchange(database.outdated, false) || fromServer == 0;
        database.updated = changed ? NowMilliseconds() / 1000 : database.updated;
        return database.online || fromServer == 0;
    };
    return Change(update) ? static_cast<int>(changed) : Fail(QLIBC_ERR_UNKNOWN);
}

int DiskDbLastUpdateTimeGet(long* time)
{
    KOVA_GATE(-1, time);
    *time = static_cast<long>(Read()->driveDatabase.updated);
    return 0;
}
