// Events for Linux hosts, which have no Windows events to hand the library.
// The calibration tests and sets these same objects.
#include "platform/posix/posix_event.h"
#include "verrin/verrin.h"

namespace posix = verrin::platform::posix;

namespace {
posix::Event* asEvent(VerrinEvent event) { return static_cast<posix::Event*>(event); }
}  // namespace

extern "C" {

VERRIN_API VerrinEvent KovaCreateEvent(int manualReset, int initiallySignalled) {
    return posix::createEvent(manualReset != 0, initiallySignalled != 0);
}

VERRIN_API int KovaSetEvent(VerrinEvent event) { return posix::setEvent(asEvent(event)) ? 1 : 0; }

VERRIN_API int KovaResetEvent(VerrinEvent event) {
    return posix::resetEvent(asEvent(event)) ? 1 : 0;
}

VERRIN_API unsigned KovaWaitEvent(VerrinEvent event, unsigned timeoutMs) {
    return posix::waitEvent(asEvent(event), timeoutMs);
}

VERRIN_API void KovaCloseEvent(VerrinEvent event) { posix::closeEvent(asEvent(event)); }

}  // extern "C"
