// The machine's processes, and the names that they hold while they live.
#pragma once

#include "core/Files.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

/// As fork(). The child has let go of the standard streams and counts as a background process.
pid_t ForkBackground();
/// Runs `work` in a background process, and returns once that has called the function it is given. False when
/// the process could not be made, or ended without calling it.
bool StartBackground(const std::function<void(const std::function<void()>& underWay)>& work);
/// Returns when the machine has no background process left.
void WaitForBackground();

/// Takes a name for this process and the children it forks from now on; the kernel frees it when the last of
/// them has gone, however that happens. False when others hold it. `name` must be fit for a file name.
bool Claim(const std::string& name);
/// Whether this process holds the name: it claimed it and has not let go of it since.
bool Holds(const std::string& name);
/// Lets go of every name that this process holds. The children that it forked meanwhile keep theirs.
void LetGoOfClaims();
/// Lets go of one name; the children that this process forked meanwhile keep it.
void LetGo(const std::string& name);
/// What became of an attempt to take a name.
enum class Taken {
    Yes,
    ByOthers,   ///< a living process that this one has not killed holds it
    Impossible, ///< its file cannot be opened, so no process can take it or tell who holds it
};
/// Takes a name as Claim does, but when it is held by a process that this one has killed, first waits for it
/// to be gone.
Taken ClaimFromTheKilled(const std::string& name);
/// Whether the name's file can be opened at all.
bool CanBeClaimed(const std::string& name);

/// What a name is held for, and the process that keeps it.
struct ClaimNote {
    pid_t keeper = 0;    ///< 0 when the name is held without a note
    bool forked = false; ///< the keeper is a background process that the claimer forked
    std::string note;
};
/// Notes what this process holds the name for, with this process as its keeper. A background process that it
/// forks from then on keeps the name in its place, since the requests that fork jobs let go of their names
/// once they have answered. False unless this process holds the name.
bool NoteClaim(const std::string& name, const std::string& note);
/// The note of a name that a living process holds; nothing when none holds it.
std::optional<ClaimNote> ClaimOf(const std::string& name);
/// Whether the process has the name's file open, and so holds the name: a note may name a process that has
/// gone, or a stranger that has been given its id since, while another of the claimer's family holds it.
bool StillHolds(pid_t pid, const std::string& name);
/// While it lives, other processes wait to read the name's note: so a claim that is taken and noted within it
/// is never found taken with no note, or with the note of the one who held it before.
class ClaimWriting {
public:
    explicit ClaimWriting(const std::string& name);
    ~ClaimWriting();
    ClaimWriting(const ClaimWriting&) = delete;
    ClaimWriting& operator=(const ClaimWriting&) = delete;

private:
    std::string name_;
    Descriptor lock_;
};
/// Remembers that this process has sent `pid` the signal that cannot be caught.
void NoteKilled(pid_t pid);

/// Makes this process known to IsAlive. The callers of this and of ForgetTheDead hold the state's lock.
void SignIn();
/// The same for only as long as this process holds something, such as the space lock, by which others must
/// tell whether it still runs: each such sign-in ends with a SignOff, and the last of them lets the process
/// be known no longer, unless it has signed in for good too.
void SignInWhileHolding();
void SignOff();
/// Whether a process that signed in still runs. Unlike kill(), this is not fooled by a zombie, nor by a
/// stranger that has been given the same id.
bool IsAlive(pid_t pid);
void ForgetTheDead();

} // namespace platform
