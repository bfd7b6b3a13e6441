// The event object of the POSIX backend, which Linux hosts create through the
// library's exported event functions in place of Windows events.
#pragma once

#include <cstdint>

namespace verrin::platform::posix {

inline constexpr std::uint32_t waitObject0 = 0x00000000u;
inline constexpr std::uint32_t waitTimeout = 0x00000102u;
inline constexpr std::uint32_t waitFailed = 0xFFFFFFFFu;
inline constexpr std::uint32_t waitInfinite = 0xFFFFFFFFu;

struct Event;

Event* createEvent(bool manualReset, bool initiallySignalled);
bool setEvent(Event* event);
bool resetEvent(Event* event);
// Wait semantics of WaitForSingleObject: an auto-reset event is cleared by the
// wait it releases.
std::uint32_t waitEvent(Event* event, std::uint32_t timeoutMs);
void closeEvent(Event* event);

}  // namespace verrin::platform::posix
