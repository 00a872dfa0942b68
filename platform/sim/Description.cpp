#include "sim/Description.h"

#include "core/Files.h"
#include "core/KeyValue.h"
#include "core/Root.h"
#include "kova/conf.h"
#include "sim/Disks.h"
#include "sim/Spaces.h"
#include "sim/disk/Drives.h"
#include "sim/disk/Logs.h"
#include "sim/model/Codec.h"

#include <filesystem>
#include <set>

using namespace platform;

namespace sim {
namespace {

constexpr size_t kTokenDigits = 64;
constexpr size_t kLongestDiskName = 26;
/// With these two limits no sum of disk sizes can wrap.
constexpr size_t kMostDisks = 2000;
constexpr uint64_t kLargestDisk = uint64_t{1} << 52;

/// The keys of a description that become files of their own instead of state.
struct Files {
    KeyValues conf = {
        {"upnpmodelname", "KV1200"}, {"supportraid", "yes"},       {"support_kova_hybrid_raid", "yes"},
        {"support_btrfs", "yes"},    {"support_ssd_cache", "yes"}, {"supportdcacheui", "yes"},
        {"supportraidgroup", "yes"},
    };
    std::optional<uint64_t> cloudVolumeLimit; ///< GiB
    std::vector<DiskLogEntry> diskLog;
    std::vector<TestLogEntry> testLog;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"conf", &Files::conf},
            Field{"cloud_max_volume_gib", &Files::cloudVolumeLimit},
            Field{"disk_log", &Files::diskLog},
            Field{"test_log", &Files::testLog},
        };
    }
};

Files TakeFiles(Json::Value& description)
{
    Json::Value taken(Json::objectValue);
    const auto take = [&](const char* key) {
        if (description.isMember(key)) {
            description.removeMember(key, &taken[key]);
        }
    };
    std::apply([&](const auto&... fields) { (take(fields.key), ...); }, Files::Fields());
    Files files;
    Decode(taken, files);
    for (const auto& [key, value] : files.conf) {
        Require(IsName(key, "_-.") && value.find('\n') == std::string::npos,
                "conf: a key must be a name, and a value one line");
    }
    return files;
}

bool IsOneOf(const std::string& text, std::initializer_list<std::string_view> choices)
{
    return Contains(choices, text);
}

void CheckDisk(const Machine& machine, const Disk& disk)
{
    Require(IsName(disk.name) && disk.name.size() <= kLongestDiskName,
            "needs a name of up to 26 letters and digits");
    Require(disk.size > 0 && disk.size <= kLargestDisk, "the size is out of range");
    Require(IsOneOf(disk.kind, {"hdd", "ssd", "sas", "nvme"}), "the kind must be hdd, ssd, sas or nvme");
    Require(IsOneOf(disk.container, {"internal", "ebox", "system"}),
            "the container must be internal, ebox or system");
    Require(IsOneOf(disk.system, {"", "member", "failed", "swap_failed", "none"}),
            "its system must be member, failed, swap_failed or none");
    Require(DriveOf(disk).cacheSlot <= static_cast<int>(kMostDisks), "the cache slot is out of range");
    Require((disk.container == "ebox") == (disk.unit > 0) && disk.unit <= machine.enclosures.size(),
            "a disk in an ebox, and no other, needs the unit of one of the enclosures");
}

void CompleteDisks(Machine& machine)
{
    Require(machine.disks.size() <= kMostDisks, "disks: too many");
    std::set<std::string> names;
    std::map<std::pair<std::string, unsigned>, int> bays;
    for (size_t i = 0; i < machine.disks.size(); ++i) {
        Disk& disk = machine.disks[i];
        try {
            CheckDisk(machine, disk);
            Require(names.insert(disk.name).second, "another disk has that name");
        } catch (const BadValue& error) {
            throw error.Under("disks[" + std::to_string(i) + ']');
        }
        const int nextBay = ++bays[{disk.container, disk.unit}];
        disk.bay = disk.bay != 0 ? disk.bay : nextBay;
        disk.serial = disk.serial.empty() ? "SN" + std::to_string(i + 1) : disk.serial;
        if (disk.system.empty()) {
            disk.system = CanHoldSystem(disk) ? "member" : "none";
        }
    }
}

void CompleteEsataDisks(Machine& machine)
{
    int port = 0;
    for (Disk& disk : machine.esataDisks) {
        try {
            CheckDisk(machine, disk);
            Require(FindDrive(machine, disk.Device()) == &disk, "another disk has that name");
        } catch (const BadValue& error) {
            throw error.Under("esata_disks[" + std::to_string(port) + ']');
        }
        disk.container = "esata";
        disk.system = "none";
        disk.bay = ++port;
        disk.serial = disk.serial.empty() ? "ES" + std::to_string(port) : disk.serial;
    }
}

void CompleteSpaces(Machine& machine)
{
    std::set<std::string> members;
    for (Space& space : machine.spaces) {
        Require(!space.path.empty() && !space.id.empty() && FindSpace(machine, space.path) == &space,
                "spaces: each needs an id and a path of its own");
        Require(space.IsChild() ? FindSpace(machine, space.pool) != nullptr
                                : FindLayout(space.layout) != nullptr,
                "spaces: each needs a pool or a layout");
        for (ArrayMember& member : space.members) {
            const Disk* disk = Find(machine.disks, &Disk::name, member.disk);
            Require(member.disk.empty() || (disk != nullptr && members.insert(member.disk).second),
                    "spaces: a member must be a disk that no other space has");
            member.size = disk != nullptr && member.size == 0 ? disk->size : member.size;
        }
        space.size = space.size != 0 ? space.size : CapacityOf(space);
        space.uuid = space.uuid.empty() ? RandomUuid() : space.uuid;
        if (space.fs && space.fs->size == 0) {
            space.fs->size = space.size;
        }
    }
}

void Complete(Machine& machine, Files& files)
{
    CompleteDisks(machine);
    CompleteEsataDisks(machine);
    CompleteSpaces(machine);
    for (const ExternalVolume& volume : machine.externalVolumes) {
        Require(IsOneOf(volume.bus, {"usb", "esata"}) && volume.id > 0 && volume.used <= volume.size,
                "external_volumes: each needs the bus usb or esata, an id above 0 and room for what is used");
    }
    for (const FeasibilityRule& rule : machine.feasibility) {
        Require(IsOneOf(rule.level, {"hard", "soft"}), "feasibility: the level must be hard or soft");
    }
    const auto isInternal = [](const Disk& disk) { return disk.container == "internal"; };
    files.conf.emplace("maxdisks",
                       std::to_string(std::count_if(machine.disks.begin(), machine.disks.end(), isInternal)));
    files.conf.emplace("support_esata", machine.esataDisks.empty() ? "no" : "yes");
    files.conf.emplace("support_ebox", machine.enclosures.empty() ? "no" : "yes");
    machine.cloudToken = machine.cloudToken.empty() ? RandomHex(kTokenDigits) : machine.cloudToken;
}

bool WriteFiles(const Machine& machine, const Files& files)
{
    std::string conf;
    for (const auto& [key, value] : files.conf) {
        conf += key + "=\"" + value + "\"\n";
    }
    if (files.cloudVolumeLimit &&
        !WriteKey(KOVA_CLOUD_CONF, "maxvolumesize", std::to_string(*files.cloudVolumeLimit))) {
        return false;
    }
    const auto folders = {"/dev", "/tmp/space", "/var/log/kova"};
    return std::all_of(folders.begin(), folders.end(), MakeFolders) &&
           std::all_of(machine.disks.begin(), machine.disks.end(), MakeDiskFiles) &&
           std::all_of(machine.esataDisks.begin(), machine.esataDisks.end(), MakeDiskFiles) &&
           AppendToLog(files.diskLog) && AppendToLog(files.testLog) && WriteFile(KOVA_CONF, conf) &&
           WriteFile(KOVA_CONF_DEFAULTS, conf) && WriteFile("/var/log/messages", "") &&
           WriteFile(kTokenFile, RandomHex(kTokenDigits) + '\n', 0600);
}

} // namespace

std::string CheckedRoot(const std::string& folder)
{
    std::string root = std::filesystem::weakly_canonical(std::filesystem::absolute(folder));
    root.erase(root.find_last_not_of('/') + 1);
    if (root.empty()) {
        throw std::runtime_error("/ cannot be a machine's folder");
    }
    return root;
}

void CreateMachine(const std::string& folder, const Json::Value& description)
{
    const std::string root = CheckedRoot(folder);
    Machine machine;
    Files files;
    try {
        Require(description.isObject(), "must be an object");
        Json::Value state = description;
        files = TakeFiles(state);
        machine = MachineFromJson(state);
        Complete(machine, files);
    } catch (const BadValue& error) {
        throw std::runtime_error(std::string("bad description: ") + error.what());
    }
    if (std::filesystem::exists(root) &&
        !(std::filesystem::is_directory(root) && std::filesystem::is_empty(root))) {
        throw std::runtime_error(root + " is not an empty folder");
    }
    std::filesystem::create_directories(root);
    SetRoot(root);
    // The state comes last: it is what marks the folder as a machine.
    if (!WriteFiles(machine, files) || !Save(machine)) {
        throw std::runtime_error("cannot write to " + root);
    }
}

void OpenMachine(const std::string& folder)
{
    SetRoot(CheckedRoot(folder));
    if (!FileExists(kStateFile)) {
        throw std::runtime_error(Root() + " is not a machine; make one with 'kova-webapi init'");
    }
    Read();
}

} // namespace sim
