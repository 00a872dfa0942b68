// The space lock. It is a lock on a file, so it goes when its holder does.
#include "core/Error.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "core/Process.h"
#include "sim/Jobs.h"
#include "sim/model/Machine.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>

#include <sys/file.h>
#include <unistd.h>

using namespace platform;
using namespace sim;

namespace {

constexpr const char* kLockFile = "/run/lock/space_operation.lock";

Descriptor gHeld;

bool Enlist(std::optional<LockUser> user)
{
    return Change([&](Machine& machine) {
        const bool listed =
            std::erase_if(machine.lockUsers, [](const LockUser& other) { return other.pid == getpid(); }) > 0;
        // Known while it is listed, so that a user that was killed is told apart; a request that took the
        // lock in a host that serves many is known no longer once it has let go.
        if (user && !listed) {
            SignInWhileHolding();
        } else if (!user && listed) {
            SignOff();
        }
        if (user) {
            machine.lockUsers.push_back(*user);
        }
        return true;
    });
}

/// Waits for the lock, but only as long as the creation that this process works on, if any, stands: one that
/// was cancelled meanwhile has no use for the lock, nor for the disks that it holds while it waits.
Descriptor WaitForLock()
{
    constexpr auto kPoll = std::chrono::milliseconds(2);
    Descriptor file = Open(kLockFile, O_RDONLY | O_CREAT);
    while (file && !IsCancelled(*Read())) {
        if (flock(file.Get(), LOCK_EX | LOCK_NB) == 0) {
            return file;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return Descriptor();
}

} // namespace

int KOVASpaceLock(_space_lock_kind_ kind, int timeout)
{
    KOVA_GATE(-1, kind, timeout);
    if (gHeld || !Enlist(LockUser{getpid(), kind, false})) {
        return Fail(QLIBC_ERR_UNKNOWN);
    }
    gHeld = timeout == 0 ? Lock(kLockFile, LOCK_EX | LOCK_NB) : WaitForLock();
    Enlist(gHeld ? std::optional(LockUser{getpid(), kind, true}) : std::nullopt);
    return gHeld ? gHeld.Get() : Fail(QLIBC_ERR_UNKNOWN);
}

int KOVASpaceUnLock(int handle)
{
    KOVA_GATE(-1, handle);
    if (!gHeld || handle != gHeld.Get()) {
        return -1;
    }
    Enlist(std::nullopt);
    gHeld = Descriptor();
    return 0;
}

const char* KOVALockFileGet(_space_lock_kind_ kind)
{
    KOVA_GATE_SURE(const char*, kind);
    return kLockFile;
}

int KOVASpaceLockGet(const char* lockFile, _space_lock_info_* info)
{
    KOVA_GATE(-1, lockFile, info);
    if (info == nullptr || !FileExists(OrEmpty(lockFile))) {
        return Fail(QLIBC_ERR_NO_SUCH_PATH);
    }
    *info = {};
    const auto machine = Read();
    for (const LockUser& user : machine->lockUsers) {
        if (IsAlive(user.pid)) {
            *info = {user.holds ? user.kind : info->kind, user.holds ? user.pid : info->holder,
                     info->queued + 1};
        }
    }
    return 0;
}
