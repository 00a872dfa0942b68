// What lives on a volume, and taking the volume away.
#include "core/Gate.h"
#include "kova/manager/Volume.h"
#include "sim/Jobs.h"
#include "sim/Spaces.h"
#include "sim/Volumes.h"
#include "sim/manager/Scope.h"

using namespace platform;
using sim::Machine;

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

/// Seconds of machine time.
constexpr int kRemoveTime = 3;

template <typename M>
auto* FindVolume(M& machine, const std::string& path)
{
    return SpaceScope::Find(machine, Space(SPACE_REF_VOLUME, path));
}

Json::Value Named(const std::string& name)
{
    Json::Value entry;
    entry["name"] = name;
    return entry;
}

void DumpResidents(const std::vector<sim::Resident>& residents, const std::string& volume, Json::Value& out)
{
    for (const sim::Resident& resident : residents) {
        if (resident.volume == volume) {
            out.append(Named(resident.name))["vol_path"] = volume;
        }
    }
}

Texts ServicesUsing(const Machine& machine, const std::string& volume)
{
    Texts services;
    if (Find(machine.services.shares, &sim::Resident::volume, volume) != nullptr) {
        services.emplace_back("file_sharing");
    }
    if (Find(machine.iscsi.luns, &sim::Lun::location, volume) != nullptr) {
        services.emplace_back("iscsi");
    }
    if (Find(machine.services.packages, &sim::Resident::volume, volume) != nullptr) {
        services.emplace_back("packages");
    }
    return services;
}

} // namespace

bool Volume::DumpResources(const std::string& volumePath, Json::Value& services, Json::Value& shares,
                           Json::Value& luns, Json::Value& packages)
{
    KOVA_GATE(false, volumePath, services, shares, luns, packages);
    const auto machine = sim::Read();
    const sim::Space* volume = FindVolume(*machine, volumePath);
    if (volume == nullptr) {
        return false;
    }
    for (const auto& service : ServicesUsing(*machine, volume->reference)) {
        if (!sim::Contains(services, Named(service))) {
            services.append(Named(service));
        }
    }
    DumpResidents(machine->services.shares, volume->reference, shares);
    DumpResidents(machine->services.packages, volume->reference, packages);
    for (const sim::Lun& lun : machine->iscsi.luns) {
        if (lun.location == volume->reference) {
            Json::Value& entry = luns.append(Named(lun.name));
            entry["lid"] = lun.lid;
            entry["uuid"] = lun.uuid;
            entry["vol_path"] = lun.location;
        }
    }
    return true;
}

bool Volume::RemoveConfigThirdParty(const std::string& volumePath)
{
    KOVA_GATE(false, volumePath);
    // The packages themselves go with the volume.
    return FindVolume(*sim::Read(), volumePath) != nullptr;
}

bool Volume::Unmount(const std::string& path)
{
    KOVA_GATE(false, path);
    const auto machine = sim::Read();
    const sim::Space* volume = FindVolume(*machine, path);
    return volume != nullptr && ServicesUsing(*machine, volume->reference).empty() &&
           VolumeUnmount(volume->reference.c_str()) >= 0;
}

bool Volume::Delete(const std::string& volumePath, bool deleteSpace)
{
    KOVA_GATE(false, volumePath, deleteSpace);
    const auto remove = [&](Machine& machine) {
        const sim::Space* volume = FindVolume(machine, volumePath);
        if (volume == nullptr || HasStackedCache(machine, *volume)) {
            return false;
        }
        deleteSpace ? RemoveSpace(machine, volumePath) : Undeploy(machine, volumePath);
        return true;
    };
    return sim::Work(BUILD_STEP_REMOVE, kRemoveTime) && sim::Change(remove);
}

} // namespace KOVA::QRT::STORAGE_MANAGER
