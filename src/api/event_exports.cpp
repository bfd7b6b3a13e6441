// Events for Linux hosts, which have no Windows events to hand the library:
// the platform layer's own event objects.
#include "platform/platform.h"
#include "verrin/verrin.h"

namespace platform = verrin::platform;

extern "C" {

VERRIN_API VerrinEvent VERRIN_CALL KovaCreateEvent(int manualReset, int initiallySignalled) {
    return platform::createHostEvent(manualReset != 0, initiallySignalled != 0);
}

VERRIN_API int VERRIN_CALL KovaSetEvent(VerrinEvent event) {
    return platform::signalHostEvent(event) ? 1 : 0;
}

VERRIN_API int VERRIN_CALL KovaResetEvent(VerrinEvent event) {
    return platform::resetHostEvent(event) ? 1 : 0;
}

VERRIN_API unsigned VERRIN_CALL KovaWaitEvent(VerrinEvent event, unsigned timeoutMs) {
    return platform::waitHostEvent(event, timeoutMs);
}

VERRIN_API void VERRIN_CALL KovaCloseEvent(VerrinEvent event) { platform::closeHostEvent(event); }

}  // extern "C"
