#include <windows.h>

#include "platform/platform.h"

namespace verrin::platform {

std::uint32_t tickCount() { return GetTickCount(); }

std::uint64_t steadyMicroseconds() {
    // The frequency is fixed at boot; read it once.
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? static_cast<std::uint64_t>(f.QuadPart) : 1u;
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const auto counts = static_cast<std::uint64_t>(now.QuadPart);
    // In two parts, so that counts * 10^6 cannot overflow.
    return counts / frequency * 1000000u + counts % frequency * 1000000u / frequency;
}

}  // namespace verrin::platform
