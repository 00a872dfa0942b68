/*
 * Lists the machine's disks as JSON entries with their hardware data, a status and the id of what
 * uses them. DumpDisks first has DiskUsers map disk names to users, from the arrays of existing
 * spaces and then from live jobs, and looks each disk up in that map. Disks, spaces and jobs come
 * from the same Read, so one listing does not mix two states.
 */
#include "kova/manager/Disk.h"

#include "core/Gate.h"
#include "sim/Jobs.h"
#include "sim/Names.h"

#include <unordered_map>

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

/// The id of what uses each disk, by the disk's name.
std::unordered_map<std::string, std::string> DiskUsers(const sim::Machine& machine)
{
    std::unordered_map<std::string, std::string> users;
    for (const sim::Space& space : machine.spaces) {
        for (const sim::ArrayMember& member : space.members) {
            // emplace keeps the first entry for a name, and spaces are entered before jobs. A disk
            // that is both a member of an array and on a job's list is therefore shown with the
            // array.
            users.emplace(member.disk, space.id);
        }
    }
    for (const sim::Job* job : LiveJobs(machine)) {
        const sim::Space* space = FindSpace(machine, job->path);
        // A block LUN's creation names no space until it has made one: its disks are the LUN's until then.
        const bool isLunToBe = space == nullptr && job->id.empty() && job->kind == SPACE_REF_ISCSI_LUN;
        // A job on an existing space counts for that space's host, so work on a volume in a pool
        // shows the pool's id. Without a space, the job's own id is used, except for a LUN still
        // to be made.
        const std::string user = space != nullptr ? HostOf(machine, *space).id
                                 : isLunToBe      ? sim::ReferenceId(job->kind, job->path)
                                                  : job->id;
        for (const auto& device : job->disks) {
            // Leaves the bare name: "/dev/sda" becomes "sda". Without a slash, rfind gives npos,
            // which plus one wraps to 0 and keeps the whole text.
            users.emplace(device.substr(device.rfind('/') + 1), user);
        }
    }
    return users;
}

const char* DiskType(const sim::Disk& disk)
{
    if (disk.kind == "nvme") {
        return "NVMe";
    }
    // Any kind other than "nvme" and "sas" is shown as SATA.
    return disk.kind == "sas" ? "SAS" : "SATA";
}

const char* DiskStatus(const sim::Disk& disk, bool inUse)
{
    // The order sets the precedence: a disk with a failed system partition reads "system_crashed"
    // even while an array uses it, and a deactivated one reads "deactivated" whatever else holds.
    // Only an unused disk gets as far as the last line.
    if (disk.deactivated) {
        return "deactivated";
    }
    if (disk.system == "failed") {
        return "system_crashed";
    }
    if (inUse) {
        return "normal";
    }
    return disk.system == "none" ? "not_use" : "initialized";
}

} // namespace

bool Disk::DumpDisks(const Space& scope, Json::Value& out) const
{
    KOVA_GATE(false, scope, out);
    using Key = Json::StaticString; // a thousand entries need not each copy their keys
    const auto machine = sim::Read();
    const auto users = DiskUsers(*machine);
    for (const sim::Disk& disk : machine->disks) {
        if (onlySsds_ && !disk.IsSsd()) {
            continue;
        }
        const auto user = users.find(disk.name);
        Json::Value& entry = out.append(Json::objectValue);
        // A StaticString stores the pointer and not the characters, so a key must outlive the
        // document, as a literal does.
        entry[Key("id")] = disk.name;
        entry[Key("num_id")] = disk.bay;
        entry[Key("device")] = disk.Device();
        entry[Key("model")] = disk.model;
        entry[Key("serial")] = disk.serial;
        entry[Key("size_total")] = std::to_string(disk.size);
        entry[Key("diskType")] = DiskType(disk);
        entry[Key("isSsd")] = disk.IsSsd();
        entry[Key("temp")] = disk.temperature;
        entry[Key("status")] = DiskStatus(disk, user != users.end());
        // A disk that nothing uses still has the key, with an empty text.
        entry[Key("used_by")] = user != users.end() ? user->second : "";
        Json::Value& container = entry[Key("container")];
        container[Key("type")] = disk.container;
        container[Key("unit")] = disk.unit;
    }
    return true;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
