#include "sim/model/Machine.h"

#include "core/Files.h"
#include "core/Process.h"
#include "core/Root.h"
#include "sim/model/Codec.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

using namespace platform;

namespace sim {
namespace {

constexpr const char* kStateLock = "/var/lib/kova/machine.lock";

struct Snapshot {
    /// Kept open, so that no later state file can get the same inode number.
    Descriptor file;
    struct stat status {};
    std::shared_ptr<const Machine> machine;
};

Snapshot gSnapshot;

bool IsCurrent(const Snapshot& snapshot)
{
    static const std::string hostPath = HostPath(kStateFile);
    struct stat now {};
    const auto identity = [](const struct stat& s) {
        return std::tuple(s.st_ino, s.st_size, s.st_mtim.tv_sec, s.st_mtim.tv_nsec);
    };
    return snapshot.machine && stat(hostPath.c_str(), &now) == 0 &&
           identity(now) == identity(snapshot.status);
}

int Depth(const Json::Value& value)
{
    int below = 0;
    for (const auto& member : value) {
        below = std::max(below, Depth(member));
    }
    return below + 1;
}

Snapshot Load()
{
    Snapshot snapshot{Open(kStateFile, O_RDONLY)};
    try {
        Require(snapshot.file && fstat(snapshot.file.Get(), &snapshot.status) == 0, "it cannot be read");
        snapshot.machine =
            std::make_shared<Machine>(MachineFromJson(ParseJson(ReadAll(snapshot.file.Get()))));
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("the state file " + HostPath(kStateFile) + " is damaged: " + error.what());
    }
    return snapshot;
}

} // namespace

Machine MachineFromJson(const Json::Value& json)
{
    Machine machine;
    Decode(json, machine);
    return machine;
}

bool Save(const Machine& machine)
{
    const Json::Value state = Encode(machine);
    // Some values come from requests as they are, and the state nests them deeper than the request did.
    return Depth(state) < kMaxJsonDepth && WriteFile(kStateFile, JsonText(state) + '\n');
}

std::shared_ptr<const Machine> Read()
{
    if (!IsCurrent(gSnapshot)) {
        gSnapshot = Load();
    }
    return gSnapshot.machine;
}

bool Change(const std::function<bool(Machine&)>& change)
{
    const Descriptor lock = Lock(kStateLock, LOCK_EX);
    if (!lock) {
        return false;
    }
    Machine machine = *Read();
    std::erase_if(machine.jobs, [](const Job& job) { return !IsAlive(job.pid); });
    std::erase_if(machine.lockUsers, [](const LockUser& user) { return !IsAlive(user.pid); });
    // A mark goes with the process that made it, before anyone who is given its id can sign in.
    for (auto* disks : {&machine.disks, &machine.esataDisks}) {
        for (Disk& disk : *disks) {
            if (disk.drive && disk.drive->keptBy != 0 && !IsAlive(disk.drive->keptBy)) {
                disk.drive->keptBy = 0;
            }
        }
    }
    ForgetTheDead();
    return change(machine) && Save(machine);
}

} // namespace sim
