#include "core/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

double TimeScale()
{
    constexpr double kLargest = 1e6;
    const char* text = std::getenv("KOVA_TIME_SCALE");
    char* end = nullptr;
    const double scale = text != nullptr ? std::strtod(text, &end) : 1;
    return end != text && scale >= 0 ? std::min(scale, kLargest) : 1;
}

} // namespace

int64_t ScaledMilliseconds(double seconds)
{
    return static_cast<int64_t>(seconds * TimeScale() * 1000);
}

int64_t NowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void Pause(double seconds)
{
    // Never quite nothing, or a loop that polls would spin at time scale 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(ScaledMilliseconds(seconds), 1)));
}

} // namespace platform
