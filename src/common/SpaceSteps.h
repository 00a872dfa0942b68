// Steps that the back ends of volumes, pools and block LUNs have in common.
#pragma once

#include "common/Records.h"
#include "kova/manager/StorageUtil.h"
#include "kova/manager/inputs.h"

#include <optional>
#include <string>

namespace KOVA {

/// Asks the high-availability peer, if there is one. A refusal is logged, and its details go into `error`.
bool PeerAgrees(Json::Value& error, QRT::STORAGE_MANAGER::HA_CHECK_TYPE type, const QLIBSZLIST* disks,
                const char* path);

/// Whether the job is to remap bad sectors itself once the space is made. If so, the library is told not to.
bool TakeOverRemap(QRT::STORAGE_MANAGER::CREATE_SPACE_INPUT& input);

/// Cancels or pauses a space's data scrubbing, here and then on the peer. The result is the local one. Only
/// the scrubbing of the space with `uuid` is stopped: a space that has taken the path since, or one that
/// cannot be told yet (an empty uuid), is left to scrub, and the result is false.
bool StopDataScrubbing(_space_reference_type_ kind, const std::string& path, const std::string& uuid,
                       bool pause);

/// Whether an SSD cache is attached to the space, in which case what lives on it must keep its size. Nothing
/// when that cannot be found out. `config` gets the record, for the job to free in its closing steps.
std::optional<bool> HasAttachedCache(_space_reference_type_ kind, const std::string& path,
                                     CacheConfig& config);

} // namespace KOVA
