#pragma once

#include "core/Clock.h"
#include "sim/model/Field.h"

#include <algorithm>

namespace sim {

/// Work that goes on with no process behind it, as a drive's self-test does: it ends when its time is up.
struct Timed {
    int64_t start = 0; ///< real milliseconds since the epoch
    int64_t end = 0;

    /// Starts now and takes so many seconds of machine time.
    static Timed Lasting(double seconds)
    {
        const int64_t now = platform::NowMilliseconds();
        return {now, now + platform::ScaledMilliseconds(seconds)};
    }
    bool Running() const { return platform::NowMilliseconds() < end; }
    int Percent() const
    {
        const int64_t passed = platform::NowMilliseconds() - start;
        return end <= start ? 100
                            : static_cast<int>(std::clamp<int64_t>(passed * 100 / (end - start), 0, 100));
    }

    static constexpr auto Fields()
    {
        return std::tuple{Field{"start", &Timed::start}, Field{"end", &Timed::end}};
    }
};

} // namespace sim
