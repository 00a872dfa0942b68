// Machine time, which KOVA_TIME_SCALE stretches or shrinks.
#pragma once

#include <cstdint>

namespace platform {

/// The real milliseconds that so many seconds of machine time take.
int64_t ScaledMilliseconds(double seconds);
/// Real milliseconds since the epoch.
int64_t NowMilliseconds();
/// Lets so many seconds of machine time pass.
void Pause(double seconds);

} // namespace platform
