// The services that a job stops around its work, noted so that they are started again even when the job never
// gets to it, and the volumes that a job makes before the services have had their turn on them. The note is a
// file of the job's process, which keeps it locked while it runs: the lock goes with the process, however it
// ends, and tells whether the one that wrote it still runs.
#pragma once

#include "common/Api.h"

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace KOVA {

/// A note that this process leaves for the jobs after it: its kind, ".", and the process id, in the folder of
/// such notes. It is put in place whole and locked, and the lock goes with the process however it ends, so
/// that every note that can be seen tells all that it must and whether its owner still runs. Only under the
/// space lock, so that whoever acts on the notes of the gone meanwhile finds none that is half written.
class OwnNote {
public:
    explicit OwnNote(const char* kind) : kind_(kind) {}
    /// Lets go of the note's lock. The note itself stays until it is cleared.
    ~OwnNote();
    OwnNote(const OwnNote&) = delete;
    OwnNote& operator=(const OwnNote&) = delete;

    /// Puts the note with these keys in place of this process's earlier one. False, after a log line, when it
    /// could not be.
    bool Leave(const std::vector<std::pair<const char*, std::string>>& keys);
    /// Once what it notes has been done.
    void Clear();

private:
    const char* kind_;
    std::string path_;
    int lock_ = -1;
};

/// Whose note it is: its owner may have gone, still run, have cleared it meanwhile, or be unknown when that
/// cannot be told.
enum class NoteOwner {
    Gone,
    Running,
    Cleared,
    Unknown
};
NoteOwner OwnerOfNote(const std::string& path);
/// The notes of that kind, as paths; none when they cannot be listed.
std::vector<std::string> NotesOf(const char* kind);

class StoppedServices {
public:
    /// Notes of the services that a job stops.
    static constexpr const char* kStopped = "stopped";
    /// Notes of the volumes that a job makes, until it has given the services that wait for a volume their
    /// turn.
    static constexpr const char* kCreated = "created";

    explicit StoppedServices(const char* kind = kStopped) : note_(kind) {}

    /// Notes the volumes whose services are about to stop, or that are about to be made. Only under the space
    /// lock, so that no one who starts the services of a gone process meanwhile can take them for such. False
    /// when no note could be left: the services must then not be stopped. A job that is going to take its one
    /// volume away names the partition that is to be mounted there again, should the volume be away when the
    /// services start. A note of one volume carries the uuid of its space, once it has one, so that whoever
    /// reads it acts only while that space is still at the path; a creation that has made the space since its
    /// note notes again with it. A creation that makes its space on a partition names that partition from the
    /// first note on, so that, until the uuid is noted, the space is told by being the one on it. Notes
    /// without either, as an earlier version left them, are read by the path.
    bool Note(const std::set<std::string>& volumes, const std::string& partition = "",
              const std::string& uuid = "");
    /// Once the services have been started again.
    void Clear();

private:
    OwnNote note_;
};

/// Whether a job took `volume` away to grow it and noted the partition to mount there again. Such a volume is
/// not lost: the job, or the next start after it, mounts it again. True also when a note cannot be read;
/// false for a note whose space has gone from the volume's path since.
bool AwayForItsGrowth(const std::string& volume);

/// Starts the services that a process stopped and noted, and that it never started again because it has
/// gone, once it has mounted the volume that the process took away (only while its partition still holds the
/// space that the note names; one whose space has gone is not mounted); then clears its note. While any
/// process that stopped them still runs, or a note cannot be told apart from one of such a process, nothing
/// is started: that process starts them when it is done. Then gives the services their turn on each volume of
/// a note of `kCreated` whose owner has gone before it did so, as the creation would have, and clears the
/// note; a volume that never got its file system keeps its note for whoever takes its space back. A note
/// whose space has gone from its path, or is there no more, is dropped; one whose space cannot be told stays.
/// Does nothing while another job holds the space lock, since that job does the same when it ends. False when
/// something stays: a note cannot be read, a volume cannot be mounted, or the services could not be started.
bool StartServicesLeftStopped();

/// The same, for a run that waits for the space lock and takes back, through `unmade`, the space of each
/// volume whose creation was killed before its file system. False also when the lock cannot be had, or
/// `unmade` failed.
bool FinishCreationsLeftUndone(const std::function<bool(const std::string& volume)>& unmade);

} // namespace KOVA

extern "C" {

/// For the host, when it starts: what jobs that were killed left undone and no other job has done since.
/// 0 when nothing is left, -1 when something stays, which the system log tells.
KOVA_EXPORT int StorageStartUp();

} // extern "C"
