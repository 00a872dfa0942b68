#include "sim/manager/StoppedNote.h"

#include "core/KeyValue.h"
#include "core/Root.h"

#include <cstdio>
#include <sys/file.h>
#include <unistd.h>

namespace sim {
namespace {

// The module's notes: "stopped." and the owner's process id, written under another name and put in place
// once whole and locked, with the owner and the volumes as a comma list.
constexpr const char* kFolder = "/run/kovastorage/services/";

} // namespace

bool StoppedNote::Leave(const std::set<std::string>& volumes)
{
    std::string list;
    for (const auto& volume : volumes) {
        list += (list.empty() ? "" : ",") + volume;
    }
    const std::string owner = std::to_string(getpid());
    const std::string draft = kFolder + ("writing.stopped." + owner);
    const std::string path = kFolder + ("stopped." + owner);
    if (!platform::WriteKey(draft, "pid", owner) || !platform::WriteKey(draft, "volumes", list)) {
        return false;
    }
    platform::Descriptor lock = platform::Lock(draft, LOCK_EX | LOCK_NB);
    if (!lock ||
        std::rename(platform::HostLinkPath(draft).c_str(), platform::HostLinkPath(path).c_str()) != 0) {
        platform::RemoveFile(draft);
        return false;
    }
    path_ = path;
    lock_ = std::move(lock);
    return true;
}

void StoppedNote::Clear()
{
    if (lock_) {
        platform::RemoveFile(path_);
        lock_ = platform::Descriptor();
    }
}

} // namespace sim
