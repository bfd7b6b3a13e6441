/*
 * Both counts come from the monotonic clock, so setting the system's time does not make them jump.
 */
#include <time.h>

#include "platform/platform.h"

namespace verrin::platform {

std::uint32_t tickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits: 4294967300 ms becomes 4.
    return static_cast<std::uint32_t>(ms);
}

std::uint64_t steadyMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace verrin::platform
