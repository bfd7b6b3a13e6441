// Events as a host makes them: manual-reset Windows events on Windows (no
// link to the library), the library's own event objects on Linux. The one
// event wrapper of the tests.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

#include "verrin/verrin.h"

namespace verrin_test {

class HostEvent {
public:
    explicit HostEvent(bool signalled = false) {
#if defined(_WIN32)
        handle_ = CreateEventW(nullptr, TRUE, signalled ? TRUE : FALSE, nullptr);
#else
        handle_ = KovaCreateEvent(1, signalled ? 1 : 0);
#endif
    }
    HostEvent(const HostEvent&) = delete;
    HostEvent& operator=(const HostEvent&) = delete;
    ~HostEvent() {
#if defined(_WIN32)
        CloseHandle(handle_);
#else
        KovaCloseEvent(handle_);
#endif
    }

    VerrinEvent handle() const { return handle_; }
    void set() {
#if defined(_WIN32)
        SetEvent(handle_);
#else
        KovaSetEvent(handle_);
#endif
    }
    void reset() {
#if defined(_WIN32)
        ResetEvent(handle_);
#else
        KovaResetEvent(handle_);
#endif
    }
    bool isSet() { return wait(0); }
    // Guards against a hang only; no test depends on how long a calibration
    // takes.
    bool waitDone() { return wait(180000); }
    // True when signalled within timeoutMs.
    bool wait(unsigned timeoutMs) {
#if defined(_WIN32)
        return WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0;
#else
        return KovaWaitEvent(handle_, timeoutMs) == VERRIN_WAIT_OBJECT_0;
#endif
    }

private:
    VerrinEvent handle_ = nullptr;
};

}  // namespace verrin_test
