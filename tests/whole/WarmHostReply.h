#pragma once

namespace whole {

struct WarmHostReply {
    int waitStatus; ///< of the command, or of the copy when that has ended
    int copyLives;
};

} // namespace whole
