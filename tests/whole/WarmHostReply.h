#pragma once

#include <cstddef>
#include <sys/types.h>

namespace whole {

struct WarmHostReply {
    int waitStatus; ///< of the command, or of the copy when that has ended
    int copyLives;
    pid_t copy;           ///< the copy that ran the command
    size_t heapInUse = 0; ///< the bytes that the copy's heap holds once the command is done
};

} // namespace whole
