/*
 * Lists the arrays that have disks of their own, hands out paths for new ones and checks requests
 * for room on a pool. Each listing goes through one Entries object, so that all its entries come
 * from the same look at the machine. Pools still being created are added from the live jobs, since
 * the machine has no space for them yet.
 */
#include "kova/manager/Pool.h"

#include "core/Gate.h"
#include "sim/Names.h"
#include "sim/manager/Entries.h"
#include "sim/manager/Params.h"
#include "sim/manager/Scope.h"

using namespace platform;

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

void DumpArrays(const sim::Entries& entries, const Space& scope, _space_reference_type_ kind,
                Json::Value& out)
{
    for (const sim::Space& space : entries.State().spaces) {
        // Children are left out because they lie on a pool's disks. The scope has to cover the
        // kind too, so an object made for volumes lists no pools.
        if (space.kind == kind && !space.IsChild() && SpaceScope::Covers(scope, kind)) {
            Json::Value& entry = out.append(entries.OfArray(space));
            entry["is_pool"] = kind == SPACE_REF_POOL;
            entry["deploy_path"] = space.reference;
        }
    }
}

} // namespace

bool Pool::DumpPools(const Space& scope, Json::Value& out) const
{
    KOVA_GATE(false, scope, out);
    const sim::Entries entries;
    DumpArrays(entries, scope, SPACE_REF_POOL, out);
    for (const sim::Job* job : entries.Jobs()) {
        // A creation job can outlive the moment its pool appears in the machine. Without the
        // lookup by path, such a pool would be listed twice, once from each loop.
        if (job->IsCreation() && job->kind == SPACE_REF_POOL &&
            FindSpace(entries.State(), job->path) == nullptr) {
            Json::Value& entry = out.append(entries.OfComingArray(*job));
            entry["is_pool"] = true;
            entry["deploy_path"] = "";
        }
    }
    return true;
}

bool Pool::DumpUnDeployed(const Space& scope, Json::Value& out) const
{
    KOVA_GATE(false, scope, out);
    DumpArrays({}, scope, SPACE_REF_UNUSED, out);
    return true;
}

bool Pool::DumpDeployed(const Space& scope, _space_reference_type_ kind, Json::Value& out) const
{
    KOVA_GATE(false, scope, kind, out);
    DumpArrays({}, scope, kind, out);
    return true;
}

bool Pool::FindUnsedPoolPath(std::string& path)
{
    KOVA_GATE(false, path);
    path = sim::PoolPath(sim::ClaimSpaceNumber());
    return true;
}

bool Pool::FindUnsedUnusedSpacePath(std::string& path)
{
    KOVA_GATE(false, path);
    path = sim::RaidPath(sim::ClaimSpaceNumber());
    return true;
}

bool Pool::AllocInputValidate(const Json::Value& params, std::string& poolPath, uint64_t& size) const
{
    KOVA_GATE(false, params, poolPath, size);
    _space_reference_type_ kind = SPACE_REF_NONE;
    const auto asked = sim::ReadSize(Member(params, "allocate_size"));
    // An unreadable size is handed out as 0, so the caller has to go by the result, not by the
    // size.
    size = asked.value_or(0);
    return asked && StorageUtil::ValidSpacePath(Member(params, "pool_path"), poolPath, kind) &&
           kind == SPACE_REF_POOL;
}

bool Pool::AllocInputValidate(const Json::Value& params, std::string& poolPath, uint64_t& size,
                              std::string& poolUuid) const
{
    KOVA_GATE(false, params, poolPath, size, poolUuid);
    const auto machine = sim::Read();
    const auto asked = sim::ReadSize(Member(params, "allocate_size"));
    const auto resolved = sim::ResolveId(*machine, AsText(Member(params, "pool_path")).value_or(""));
    const sim::Space* pool = resolved ? FindSpace(*machine, resolved->path) : nullptr;
    size = asked.value_or(0);
    poolPath = resolved ? resolved->path : "";
    poolUuid = pool != nullptr ? pool->uuid : "";
    // A pool was only looked up when the id resolved, so testing it first makes reading
    // resolved->kind valid. The outputs are filled even when the answer is false.
    return asked && pool != nullptr && resolved->kind == SPACE_REF_POOL;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
