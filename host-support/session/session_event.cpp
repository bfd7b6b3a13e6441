// The one file of host-support that sees <windows.h>.
#include "session/session_event.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace verrin::tools {

#if defined(_WIN32)

SessionEvent::SessionEvent(const LibraryExports& library)
    : library_(library), handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

SessionEvent::~SessionEvent() {
    if (handle_ != nullptr) CloseHandle(handle_);
}

void SessionEvent::set() { SetEvent(handle_); }

void SessionEvent::reset() { ResetEvent(handle_); }

bool SessionEvent::wait(unsigned timeoutMs) {
    static_assert(forever == INFINITE);
    return WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0;
}

#else

// An export table without the event functions gives no event, which the
// session reports as events it cannot create.
SessionEvent::SessionEvent(const LibraryExports& library)
    : library_(library),
      handle_(library.CreateEvent != nullptr && library.CloseEvent != nullptr
                  ? library.CreateEvent(1, 0)
                  : nullptr) {}

SessionEvent::~SessionEvent() {
    if (handle_ != nullptr) library_.CloseEvent(handle_);
}

void SessionEvent::set() {
    if (library_.SetEvent != nullptr) library_.SetEvent(handle_);
}

void SessionEvent::reset() {
    if (library_.ResetEvent != nullptr) library_.ResetEvent(handle_);
}

bool SessionEvent::wait(unsigned timeoutMs) {
    static_assert(forever == VERRIN_INFINITE);
    return library_.WaitEvent != nullptr &&
           library_.WaitEvent(handle_, timeoutMs) == VERRIN_WAIT_OBJECT_0;
}

#endif

}  // namespace verrin::tools
