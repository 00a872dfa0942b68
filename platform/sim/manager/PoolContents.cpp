// What lives on a pool.
#include "core/Gate.h"
#include "kova/manager/Pool.h"
#include "kova/manager/Volume.h"
#include "kova/manager/iSCSIUtil.h"
#include "sim/Jobs.h"
#include "sim/Spaces.h"
#include "sim/manager/Scope.h"

using namespace platform;

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

constexpr int kRemoveTime = 3;

Texts ReferencesOn(const sim::Machine& machine, const sim::Space& pool, _space_reference_type_ kinds)
{
    Texts references;
    for (const sim::Space* deployed : DeployedOn(machine, pool, kinds)) {
        references.push_back(deployed->reference);
    }
    return references;
}

std::vector<sim::Lun> LunsOn(const sim::Machine& machine, const sim::Space& pool)
{
    // A block LUN is matched by its own name, which is the reference of its space, and a file LUN
    // by the volume that it lies on. All kinds of references are therefore needed: with volumes
    // alone, no block LUN would be found.
    const Texts references = ReferencesOn(machine, pool, SPACE_REF_ALL);
    std::vector<sim::Lun> luns = machine.iscsi.luns;
    std::erase_if(luns, [&](const sim::Lun& lun) {
        return !sim::Contains(references, lun.IsBlock() ? lun.name : lun.location);
    });
    return luns;
}

} // namespace

bool Pool::DumpResources(const std::string& path, Json::Value& out) const
{
    KOVA_GATE(false, path, out);
    const auto machine = sim::Read();
    const sim::Space* pool = SpaceScope::Find(*machine, Space(SPACE_REF_POOL, path));
    if (pool == nullptr) {
        return false;
    }
    const Texts volumes = ReferencesOn(*machine, *pool, SPACE_REF_VOLUME);
    out["volumes"] = JsonArray(volumes);
    // Set up front so that a pool without volumes still answers with empty arrays instead of
    // missing members.
    for (const char* list : {"services", "shares", "iscsiluns", "pkgs"}) {
        out[list] = Json::arrayValue;
    }
    for (const auto& volume : volumes) {
        Volume::DumpResources(volume, out["services"], out["shares"], out["iscsiluns"], out["pkgs"]);
    }
    for (const sim::Lun& lun : LunsOn(*machine, *pool)) {
        // File LUNs are skipped here: they lie on a volume, and the volumes' own dumps above were
        // given the same list.
        if (lun.IsBlock()) {
            Json::Value& entry = out["iscsiluns"].append(Json::objectValue);
            entry["lid"] = lun.lid;
            entry["uuid"] = lun.uuid;
            entry["name"] = lun.name;
        }
    }
    return true;
}

bool Pool::RemoveChildOnPool(const Space& pool)
{
    KOVA_GATE(false, pool);
    sim::Work(BUILD_STEP_REMOVE, kRemoveTime);
    const auto before = sim::Read();
    const sim::Space* space = SpaceScope::Find(*before, pool);
    if (space == nullptr) {
        return false;
    }
    // Every child is checked before the first LUN goes, so a cache on the last one refuses the
    // removal while all LUNs are still there.
    for (const sim::Space* child : DeployedOn(*before, *space, SPACE_REF_ALL)) {
        if (HasAttachedCache(*before, *child)) {
            return false;
        }
    }
    iSCSIUtil iscsi(Json::objectValue);
    iscsi.SetEnableLog(false);
    for (const sim::Lun& lun : LunsOn(*before, *space)) {
        if (!iscsi.RemoveLun(lun.lid)) {
            return false;
        }
    }
    // The references come from the state read before the LUNs were removed, so some may already be
    // gone with their LUN. The result of Undeploy is not looked at for that reason or any other,
    // and the step goes on to the remaining references.
    return sim::Change([&](sim::Machine& machine) {
        for (const auto& reference : ReferencesOn(*before, *space, SPACE_REF_ALL)) {
            Undeploy(machine, reference);
        }
        return true;
    });
}

} // namespace KOVA::QRT::STORAGE_MANAGER
