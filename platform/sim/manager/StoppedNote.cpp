#include "sim/manager/StoppedNote.h"

#include "core/KeyValue.h"
#include "core/Root.h"

#include "kova/os.h"
#include "sim/model/Machine.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace sim {
namespace {

// The module's notes: "stopped." and the owner's process id, written under another name and put in place
// once whole and locked, with the owner and the volumes as a comma list.
constexpr const char* kFolder = "/run/kovastorage/services/";
constexpr std::string_view kStopped = "stopped.";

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

void StoppedNote::StartLeftStopped()
{
    std::vector<std::pair<std::string, platform::Descriptor>> gone;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::HostPath(kFolder), error)) {
        const std::string name = entry.path().filename();
        if (!name.starts_with(kStopped)) {
            continue;
        }
        const std::string path = kFolder + name;
        platform::Descriptor lock = platform::Open(path, O_RDONLY);
        if (!lock) {
            continue; // its owner has cleared it meanwhile
        }
        // A note that its owner still holds is of a job that starts them itself.
        if (flock(lock.Get(), LOCK_EX | LOCK_NB) != 0 || !platform::FileExists(path) ||
            !platform::ReadKey(path, "partition").value_or("").empty()) {
            return;
        }
        gone.emplace_back(path, std::move(lock));
    }
    if (gone.empty()) {
        return;
    }
    if (!Change([](Machine& machine) {
            machine.services.stopped = false;
            return true;
        })) {
        return;
    }
    for (const auto& note : gone) {
        os::syslog(LOG_ERR, "[Info] started the services that a process stopped and left: [%s]",
                   platform::ReadKey(note.first, "volumes").value_or("").c_str());
        platform::RemoveFile(note.first);
    }
}

} // namespace sim
