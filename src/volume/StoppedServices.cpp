#include "volume/StoppedServices.h"

#include "common/Job.h"
#include "common/Log.h"
#include "common/Records.h"
#include "common/SpaceIdentity.h"
#include "flashcache/CacheSettingsNote.h"
#include "kova/manager/StorageUtil.h"
#include "kova/volume.h"
#include "volume/VolumeManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace KOVA {
namespace {

// A note is "stopped." and the process id of its owner. It is written under another name and put in place
// once it is whole and locked, so that every note that can be seen tells all that it must. A note of one
// volume may carry the uuid of its space: its path goes to the next volume once it has gone, the uuid never
// does.
constexpr const char* kFolder = "/run/kovastorage/services/";
constexpr const char* kNotes = "/run/kovastorage/services/stopped.*";
constexpr const char* kCreations = "/run/kovastorage/services/created.*";
constexpr const char* kDrafts = "/run/kovastorage/services/writing.*";
constexpr const char* kAnyNote = "/run/kovastorage/services/*";
constexpr const char* kOwnerKey = "pid";
constexpr const char* kVolumesKey = "volumes";
constexpr const char* kPartitionKey = "partition";
constexpr const char* kUuidKey = "uuid";
constexpr char kSeparator = ',';
/// Room for the volumes of one note. A list that fills it may have been cut, and is not read.
constexpr int kVolumesSize = 8192;

std::string Joined(const std::set<std::string>& volumes)
{
    std::string text;
    for (const auto& volume : volumes) {
        text += (text.empty() ? "" : std::string(1, kSeparator)) + volume;
    }
    return text;
}

std::set<std::string> Split(const std::string& text)
{
    std::set<std::string> volumes;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find(kSeparator, start), text.size());
        volumes.insert(text.substr(start, end - start));
        start = end + 1;
    }
    return volumes;
}

/// A descriptor that is closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor()
    {
        if (descriptor_ >= 0) {
            os::close(descriptor_);
        }
    }
    Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Descriptor(const Descriptor&) = delete;

    int Get() const { return descriptor_; }
    int Release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

/// A note whose owner has gone, locked by this process.
struct LeftNote {
    std::string path;
    Descriptor lock;
};

enum class Owner {
    Gone,
    Running,
    Unknown
};

/// Whose note it is, by its lock, which this process holds after a note of the gone. Nothing for a note that
/// its owner has cleared meanwhile.
std::optional<Owner> OwnerOf(const std::string& path, std::vector<LeftNote>& gone)
{
    Descriptor lock(os::open(path.c_str(), O_RDONLY));
    if (lock.Get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        LogError("Failed to open the note of stopped services [%s]: %m", path.c_str());
        return Owner::Unknown;
    }
    if (os::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return Owner::Running;
        }
        LogError("Failed to tell whether the owner of [%s] runs: %m", path.c_str());
        return Owner::Unknown;
    }
    // Its owner may have cleared it between the look and the lock.
    if (os::access(path.c_str(), F_OK) != 0) {
        return std::nullopt;
    }
    gone.push_back({path, std::move(lock)});
    return Owner::Gone;
}

enum class Identity {
    Same,
    Gone,
    Unknown
};

/// Whether the space at `path` is still the one with `uuid`: gone when another is there or none is, unknown
/// when it cannot be read.
Identity SpaceAt(const std::string& path, const std::string& uuid)
{
    if (const auto now = SpaceUuidAt(path)) {
        if (*now == uuid) {
            return Identity::Same;
        }
        LogError("[Info] Space [%s] is another than the one noted: [%s], was [%s]", path.c_str(),
                 now->c_str(), uuid.c_str());
        return Identity::Gone;
    }
    SpaceInfo space;
    return KOVASpaceInfoGet(path.c_str(), space.Out()) == 0 ? Identity::Gone : Identity::Unknown;
}

/// Whether the space at `volume` is the one on `partition`, where a creation that noted the partition before
/// it made its space made it: gone when the partition has no space, or the path none or another, unknown when
/// it cannot be read. A creation killed before it could note the uuid of its new space is told by this.
Identity SpaceOn(const std::string& volume, const std::string& partition)
{
    if (const auto onPartition = SpaceUuidAt(partition)) {
        return SpaceAt(volume, *onPartition);
    }
    SpaceInfo space;
    return KOVASpaceInfoGet(partition.c_str(), space.Out()) == 0 ? Identity::Gone : Identity::Unknown;
}

/// The uuid of the space that a note names; empty for a note that names none, as an earlier version left
/// them, which is acted on by its path alone. Nothing when it cannot be read.
std::optional<std::string> NotedUuid(const std::string& path)
{
    char uuid[kVolumesSize] = {};
    const int found = QLIBCFileGetKeyValue(path.c_str(), kUuidKey, uuid, sizeof uuid, 0);
    if (found < 0 || std::strlen(uuid) + 1 >= sizeof uuid) {
        LogLibraryError("Failed to read the note [%s], which stays", path.c_str());
        return std::nullopt;
    }
    return found == 1 ? uuid : "";
}

/// Mounts the volume that a gone process took away, from the partition that its note names, unless the
/// volume is there. False when it stays away.
bool MountTakenAway(const std::string& path, const std::set<std::string>& volumes)
{
    char partition[kVolumesSize] = {};
    const int found = QLIBCFileGetKeyValue(path.c_str(), kPartitionKey, partition, sizeof partition, 0);
    if (found < 0 || std::strlen(partition) + 1 >= sizeof partition || (found == 1 && volumes.size() != 1)) {
        LogLibraryError("Failed to read the note of stopped services [%s], which stays", path.c_str());
        return false;
    }
    if (found == 0 || partition[0] == '\0') {
        return true;
    }
    const std::string& volume = *volumes.begin();
    if (KOVAIBlPathMounted(volume.c_str()) == 1) {
        return true;
    }
    const auto uuid = NotedUuid(path);
    if (!uuid) {
        return false;
    }
    if (!uuid->empty()) {
        // Only the space that was taken away goes back, and only to its own path.
        const Identity atPartition = SpaceAt(partition, *uuid);
        const Identity atVolume = SpaceAt(volume, *uuid);
        if (atPartition == Identity::Unknown || atVolume == Identity::Unknown) {
            LogError("Cannot tell whether [%s] is still on [%s]; the note [%s] stays", volume.c_str(),
                     partition, path.c_str());
            return false;
        }
        if (atPartition == Identity::Gone || atVolume == Identity::Gone) {
            LogError("[Info] The volume that a process took away from [%s][%s] has gone; it is not mounted",
                     partition, volume.c_str());
            return true;
        }
    }
    if (VolumeMount(partition, volume.c_str()) < 0) {
        LogLibraryError("Cannot mount volume: [%s][%s]", partition, volume.c_str());
        return false;
    }
    LogError("[Info] Mounted the volume that a process took away and left: [%s]", volume.c_str());
    return true;
}

/// Starts the services of a note whose owner has gone, and clears it. False when it stays.
bool StartNoted(const std::string& path)
{
    char volumes[kVolumesSize] = {};
    if (QLIBCFileGetKeyValue(path.c_str(), kVolumesKey, volumes, sizeof volumes, 0) != 1 ||
        std::strlen(volumes) + 1 >= sizeof volumes) {
        LogLibraryError("Failed to read the note of stopped services [%s], which stays", path.c_str());
        return false;
    }
    if (!MountTakenAway(path, Split(volumes))) {
        return false;
    }
    if (!StorageUtil::StartAllServices(Split(volumes))) {
        LogError("Failed to start the services that [%s] notes", path.c_str());
        return false;
    }
    LogError("[Info] Started the services that a process stopped and left: [%s]", volumes);
    if (os::unlink(path.c_str()) != 0) {
        LogError("Failed to remove the note of stopped services [%s]: %m", path.c_str());
        return false;
    }
    return true;
}

} // namespace

OwnNote::~OwnNote()
{
    if (lock_ >= 0) {
        os::close(lock_);
    }
}

bool OwnNote::Leave(const std::vector<std::pair<const char*, std::string>>& keys)
{
    const std::string owner = std::to_string(os::getpid());
    const std::string draft = kFolder + ("writing." + (kind_ + ("." + owner)));
    const std::string path = kFolder + (kind_ + ("." + owner));
    if (QLIBCFileSetKeyValue(draft.c_str(), kOwnerKey, owner.c_str(), nullptr) < 0 ||
        std::any_of(keys.begin(), keys.end(), [&](const auto& key) {
            return QLIBCFileSetKeyValue(draft.c_str(), key.first, key.second.c_str(), nullptr) < 0;
        })) {
        LogLibraryError("Failed to leave the note [%s] ", path.c_str());
        return false;
    }
    Descriptor lock(os::open(draft.c_str(), O_RDONLY));
    if (lock.Get() < 0 || os::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0 ||
        os::rename(draft.c_str(), path.c_str()) != 0) {
        LogError("Failed to put the note [%s] in place: %m", path.c_str());
        return false;
    }
    // A note that replaces this process's earlier one is locked before that one's lock goes.
    if (lock_ >= 0) {
        os::close(lock_);
    }
    path_ = path;
    lock_ = lock.Release();
    return true;
}

void OwnNote::Clear()
{
    if (lock_ < 0) {
        return;
    }
    // Should this fail, the note outlives the lock, and the next one to look does what it notes once more.
    if (os::unlink(path_.c_str()) != 0) {
        LogError("Failed to remove the note [%s]: %m", path_.c_str());
    }
    os::close(std::exchange(lock_, -1));
}

NoteOwner OwnerOfNote(const std::string& path)
{
    std::vector<LeftNote> gone;
    const auto owner = OwnerOf(path, gone);
    if (!owner) {
        return NoteOwner::Cleared;
    }
    return *owner == Owner::Gone ? NoteOwner::Gone
                                 : (*owner == Owner::Running ? NoteOwner::Running : NoteOwner::Unknown);
}

std::vector<std::string> NotesOf(const char* kind)
{
    std::vector<std::string> notes;
    if (os::glob((kFolder + (kind + std::string(".*"))).c_str(), 0, notes) != 0) {
        notes.clear();
    }
    return notes;
}

bool StoppedServices::Note(const std::set<std::string>& volumes, const std::string& partition,
                           const std::string& uuid)
{
    const std::string list = Joined(volumes);
    if (list.size() + 1 >= kVolumesSize ||
        std::any_of(volumes.begin(), volumes.end(),
                    [](const std::string& volume) { return volume.find(kSeparator) != std::string::npos; }) ||
        (!uuid.empty() && volumes.size() != 1)) {
        LogError("Cannot note the services of [%s]", list.c_str());
        return false;
    }
    std::vector<std::pair<const char*, std::string>> keys{{kVolumesKey, list}};
    if (!partition.empty()) {
        keys.emplace_back(kPartitionKey, partition);
    }
    if (!uuid.empty()) {
        keys.emplace_back(kUuidKey, uuid);
    }
    return note_.Leave(keys);
}

void StoppedServices::Clear()
{
    note_.Clear();
}

bool AwayForItsGrowth(const std::string& volume)
{
    std::vector<std::string> notes;
    if (os::glob(kNotes, 0, notes) != 0) {
        return false;
    }
    for (const auto& path : notes) {
        char partition[kVolumesSize] = {};
        char volumes[kVolumesSize] = {};
        const int found = QLIBCFileGetKeyValue(path.c_str(), kPartitionKey, partition, sizeof partition, 0);
        if (found == 0 || (found == 1 && partition[0] == '\0')) {
            continue;
        }
        if (found < 0 || QLIBCFileGetKeyValue(path.c_str(), kVolumesKey, volumes, sizeof volumes, 0) != 1) {
            // Its owner may have cleared it meanwhile; a note that stays and cannot be read tells nothing.
            if (os::access(path.c_str(), F_OK) != 0) {
                continue;
            }
            LogLibraryError("Failed to read the note of stopped services [%s]", path.c_str());
            return true;
        }
        if (volumes != volume) {
            continue;
        }
        // A note that names its space is of this volume only while that space is still at the path.
        const auto uuid = NotedUuid(path);
        if (!uuid || uuid->empty() || SpaceAt(volume, *uuid) != Identity::Gone) {
            return true;
        }
    }
    return false;
}

namespace {

/// Notes are written under the space lock only, so a draft that is there while this process holds the lock
/// was left by a process that died before it stopped any service.
void RemoveDrafts()
{
    std::vector<std::string> drafts;
    if (os::glob(kDrafts, 0, drafts) != 0) {
        return;
    }
    for (const auto& draft : drafts) {
        if (os::unlink(draft.c_str()) != 0) {
            LogError("Failed to remove the draft of a note of stopped services [%s]: %m", draft.c_str());
        }
    }
}

} // namespace

namespace {

enum class Turn {
    Given,
    Waits,
    Failed
};

/// The services' turn that a gone creation owed its volume: given when the volume is there with its file
/// system, and owed no more once the volume has gone or is there with a file system that cannot be mounted.
/// A space that never got its file system goes to `unmade`, which takes it back; without one, the note waits
/// for whoever does (the creation's cancel, or the virtual edition's next run). A note that names the space
/// acts only on it, and so does one that names the partition on which the space was to be made: once the path
/// has no space or another, the turn is owed no more.
Turn GiveTurn(const std::string& volume, const std::string& uuid, const std::string& partition,
              const std::function<bool(const std::string&)>& unmade)
{
    if (!uuid.empty() || !partition.empty()) {
        switch (!uuid.empty() ? SpaceAt(volume, uuid) : SpaceOn(volume, partition)) {
        case Identity::Same:
            break;
        case Identity::Gone:
            LogError("[Info] The volume whose creation was killed has gone from [%s]; its note goes",
                     volume.c_str());
            return Turn::Given;
        case Identity::Unknown:
            LogError("Cannot tell whether [%s] is still the volume whose creation was killed",
                     volume.c_str());
            return Turn::Failed;
        }
    }
    if (KOVAIBlPathMounted(volume.c_str()) == 1) {
        Storage::CGI::VolumeManager::CreateVolumePostAction(volume);
        LogError("[Info] Gave the services their turn on [%s], whose creation was killed before it did",
                 volume.c_str());
        return Turn::Given;
    }
    _tag_FSTYPE type = FSTYPE_UNKNOWN;
    const int made = KOVAVolumeFSTypeGet(volume.c_str(), &type);
    if (made > 0) {
        return Turn::Given;
    }
    // A failed look-up is no sign that the volume has gone: only no space at its path is.
    if (made < 0) {
        SpaceInfo space;
        if (KOVASpaceInfoGet(volume.c_str(), space.Out()) == 0) {
            return Turn::Given;
        }
        LogLibraryError("Cannot tell whether [%s] got its file system ", volume.c_str());
        return Turn::Failed;
    }
    if (!unmade) {
        return Turn::Waits;
    }
    return unmade(volume) ? Turn::Given : Turn::Failed;
}

/// The creations whose owner has gone before the services had their turn on their volumes. False when a note
/// stays for a failure: it cannot be read, or its volume could not be ended.
bool FinishCreations(const std::function<bool(const std::string&)>& unmade)
{
    std::vector<std::string> notes;
    if (os::glob(kCreations, 0, notes) != 0) {
        return true;
    }
    bool finished = true;
    for (const auto& path : notes) {
        // A creation that still runs gives them their turn itself.
        std::vector<LeftNote> gone;
        const auto owner = OwnerOf(path, gone);
        if (owner != Owner::Gone) {
            finished = finished && owner != Owner::Unknown;
            continue;
        }
        char volumes[kVolumesSize] = {};
        if (QLIBCFileGetKeyValue(path.c_str(), kVolumesKey, volumes, sizeof volumes, 0) != 1 ||
            std::strlen(volumes) + 1 >= sizeof volumes) {
            LogLibraryError("Failed to read the note of a creation [%s], which stays", path.c_str());
            finished = false;
            continue;
        }
        const auto uuid = NotedUuid(path);
        if (!uuid) {
            finished = false;
            continue;
        }
        char partition[kVolumesSize] = {};
        const int hasPartition =
            QLIBCFileGetKeyValue(path.c_str(), kPartitionKey, partition, sizeof partition, 0);
        if (hasPartition < 0 || std::strlen(partition) + 1 >= sizeof partition ||
            ((!uuid->empty() || hasPartition == 1) && Split(volumes).size() != 1)) {
            LogLibraryError("Failed to read the note of a creation [%s], which stays", path.c_str());
            finished = false;
            continue;
        }
        bool done = true;
        bool waits = false;
        for (const auto& volume : Split(volumes)) {
            const Turn turn = GiveTurn(volume, *uuid, partition, unmade);
            done = done && turn != Turn::Failed;
            waits = waits || turn == Turn::Waits;
        }
        if (waits && done) {
            continue;
        }
        if (!done || os::unlink(path.c_str()) != 0) {
            LogError("The note of a creation stays: [%s]", path.c_str());
            finished = false;
        }
    }
    return finished;
}

/// What gone processes left, under the space lock, which keeps out the jobs that stop services, make volumes
/// or change a cache's settings: first the settings, then the services that they stopped, then the turn that
/// their creations owed the services.
bool MendUnderLock(const std::function<bool(const std::string&)>& unmade)
{
    RemoveDrafts();
    const bool settingsBack = Storage::CGI::PutBackSettingsLeft();
    std::vector<std::string> notes;
    if (os::glob(kNotes, 0, notes) != 0) {
        notes.clear();
    }
    std::vector<LeftNote> gone;
    bool running = false;
    bool told = true;
    for (const auto& path : notes) {
        const auto owner = OwnerOf(path, gone);
        running = running || owner == Owner::Running;
        told = told && owner != Owner::Unknown;
    }
    if (running || !told) {
        LogError("[Info] Services stay stopped while a process that stopped them may still run");
        return told && settingsBack;
    }
    bool started = true;
    for (const auto& note : gone) {
        started = StartNoted(note.path) && started;
    }
    return FinishCreations(unmade) && started && settingsBack;
}

bool AnyNote()
{
    std::vector<std::string> notes;
    return os::glob(kAnyNote, 0, notes) == 0 && !notes.empty();
}

} // namespace

bool StartServicesLeftStopped()
{
    if (!AnyNote()) {
        return true;
    }
    SpaceLock lock;
    if (!lock.TakeIfFree()) {
        return true;
    }
    return MendUnderLock(nullptr);
}

bool FinishCreationsLeftUndone(const std::function<bool(const std::string& volume)>& unmade)
{
    if (!AnyNote()) {
        return true;
    }
    SpaceLock lock;
    if (!lock.Take()) {
        return false;
    }
    return MendUnderLock(unmade);
}

} // namespace KOVA

namespace {

/// A job slows the resync of arrays while it works, and one that was killed leaves it so. A job that holds
/// the space lock may be at work still, and it puts the speed back when it ends.
bool RestoreResyncSpeedLeftMinimized()
{
    KOVA::SpaceLock lock;
    if (!lock.TakeIfFree()) {
        return true;
    }
    if (KOVARAIDResyncSpeedUpdate() < 0) {
        LogError("Failed to recover md resync speed");
        return false;
    }
    return true;
}

} // namespace

int StorageStartUp()
{
    const bool started = KOVA::Attempt([] { return KOVA::StartServicesLeftStopped(); });
    const bool restored = KOVA::Attempt(RestoreResyncSpeedLeftMinimized);
    return started && restored ? 0 : -1;
}
