// Events as a host makes them: manual-reset Windows events on Windows (no
// link to the library), the library's own event objects on Linux, from the
// library the program links or from one it loaded at run time. The one event
// wrapper of the tests.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

#include "verrin/verrin.h"

namespace verrin_test {

// The library's event functions, for a program that loads libverrin.so at
// run time and links nothing of it (the table of its exports starts with
// them). Windows events need nothing of the library.
struct EventFunctions {
#if !defined(_WIN32)
#define VERRIN_TEST_EVENT_POINTER(ordinal, stem, result, parameters) \
    Verrin##stem##Fn stem = nullptr;
    VERRIN_EVENT_EXPORTS(VERRIN_TEST_EVENT_POINTER)
#undef VERRIN_TEST_EVENT_POINTER
#endif
};

// Those of the library the program links.
inline const EventFunctions& linkedEventFunctions() {
    static const EventFunctions linked = [] {
        EventFunctions f;
#if !defined(_WIN32)
#define VERRIN_TEST_EVENT_LINKED(ordinal, stem, result, parameters) f.stem = Kova##stem;
        VERRIN_EVENT_EXPORTS(VERRIN_TEST_EVENT_LINKED)
#undef VERRIN_TEST_EVENT_LINKED
#endif
        return f;
    }();
    return linked;
}

// Manual reset stays signalled until reset, as the library's abort and done
// events usually are; automatic reset lets one wait through.
enum class EventReset { manual, automatic };

class HostEvent {
public:
    // A manual-reset event of the library the program links (Linux).
    explicit HostEvent(bool signalled = false) : HostEvent(EventReset::manual, signalled) {}
    HostEvent(EventReset reset, bool signalled)
        : HostEvent(linkedEventFunctions(), reset, signalled) {}
    // A manual-reset event of the library whose event functions are given.
    explicit HostEvent(const EventFunctions& library, bool signalled = false)
        : HostEvent(library, EventReset::manual, signalled) {}
    HostEvent(const EventFunctions& library, EventReset reset, bool signalled) : library_(library) {
        const bool manual = reset == EventReset::manual;
#if defined(_WIN32)
        handle_ = CreateEventW(nullptr, manual ? TRUE : FALSE, signalled ? TRUE : FALSE, nullptr);
#else
        handle_ = library_.CreateEvent(manual ? 1 : 0, signalled ? 1 : 0);
#endif
    }
    HostEvent(const HostEvent&) = delete;
    HostEvent& operator=(const HostEvent&) = delete;
    ~HostEvent() {
#if defined(_WIN32)
        CloseHandle(handle_);
#else
        library_.CloseEvent(handle_);
#endif
    }

    VerrinEvent handle() const { return handle_; }
    void set() {
#if defined(_WIN32)
        SetEvent(handle_);
#else
        library_.SetEvent(handle_);
#endif
    }
    void reset() {
#if defined(_WIN32)
        ResetEvent(handle_);
#else
        library_.ResetEvent(handle_);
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
        return library_.WaitEvent(handle_, timeoutMs) == VERRIN_WAIT_OBJECT_0;
#endif
    }

private:
    const EventFunctions& library_;
    VerrinEvent handle_ = nullptr;
};

}  // namespace verrin_test
