// The note that a job of the platform leaves of the services that it stops, as the module's own jobs do: a
// job killed with the services stopped leaves them to whoever starts what killed jobs left stopped.
#pragma once

#include "core/Files.h"

#include <set>
#include <string>

namespace sim {

class StoppedNote {
public:
    /// Notes the volumes whose services are about to stop. Only under the space lock. False when no note
    /// could be left: the services must then not be stopped.
    bool Leave(const std::set<std::string>& volumes);
    /// Once the services have been started again.
    void Clear();

    /// As the module's jobs do before they let go of the space lock: starts the services that processes which
    /// have gone stopped and noted, and clears their notes. Nothing while one that stopped them may still
    /// run, or a note names a volume to mount again first, which the module's own jobs do. Only under the
    /// space lock.
    static void StartLeftStopped();

private:
    std::string path_;
    platform::Descriptor lock_; ///< held while this process lives, which tells that it still runs
};

} // namespace sim
