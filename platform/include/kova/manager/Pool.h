// Storage pools, and the other spaces that have disks of their own.
#pragma once

#include "kova/manager/Space.h"

namespace KOVA::QRT::STORAGE_MANAGER {

class Pool {
public:
    /// Each appends an entry per space in the scope to the array.
    bool DumpPools(const Space& scope, Json::Value& out) const;
    bool DumpUnDeployed(const Space& scope, Json::Value& out) const;
    bool DumpDeployed(const Space& scope, _space_reference_type_ kind, Json::Value& out) const;
    /// What lives on the pool: the arrays "volumes", "shares", "pkgs", "iscsiluns" and "services".
    bool DumpResources(const std::string& path, Json::Value& out) const;
    /// Destroys the volumes and LUNs on the pool. Refuses while an SSD cache serves one of them.
    static bool RemoveChildOnPool(const Space& pool);

    /// A free path, which is kept for the caller and its children while they live.
    static bool FindUnsedPoolPath(std::string& path);
    static bool FindUnsedUnusedSpacePath(std::string& path);

    /// Reads "pool_path" and "allocate_size". Whether the size fits is found out when it is allocated.
    bool AllocInputValidate(const Json::Value& params, std::string& poolPath, uint64_t& size) const;
    /// The same, with the uuid of the pool found, in the same look.
    bool AllocInputValidate(const Json::Value& params, std::string& poolPath, uint64_t& size,
                            std::string& poolUuid) const;
};

} // namespace KOVA::QRT::STORAGE_MANAGER
