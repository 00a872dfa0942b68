// The file LUNs that stand on volumes, as a deletion's request finds them and as its job finds them again.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

namespace KOVA::Storage::CGI {

/// By volume path, the uuids of the file LUNs that stand on it.
using LunsOnVolumes = std::map<std::string, std::set<std::string>>;

/// The LUNs that stand on the volumes; nothing, the reason logged, when a volume's cannot be read.
std::optional<LunsOnVolumes> LunsOn(const std::set<std::string>& volumes);

/// Whether no LUN stands on the volumes but those that stood there `before`, as the request started the job.
/// A LUN can be put on a volume until the job opens its progress record, and one made meanwhile is none that
/// the user gave up with the volume. A volume that `before` does not name held none then.
bool NoLunMadeSince(const LunsOnVolumes& before, const std::set<std::string>& volumes);

} // namespace KOVA::Storage::CGI
