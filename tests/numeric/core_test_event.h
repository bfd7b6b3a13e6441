// A manual-reset event of the kind a host hands to a solve: a Windows event on
// Windows, the POSIX backend's event elsewhere.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/platform.h"

namespace verrin_test {

class TestEvent {
public:
    explicit TestEvent(bool signalled) {
#if defined(_WIN32)
        handle_ = CreateEventW(nullptr, TRUE, signalled ? TRUE : FALSE, nullptr);
#else
        handle_ = verrin::platform::createHostEvent(true, signalled);
#endif
    }
    TestEvent(const TestEvent&) = delete;
    TestEvent& operator=(const TestEvent&) = delete;
    ~TestEvent() {
#if defined(_WIN32)
        CloseHandle(handle_);
#else
        verrin::platform::closeHostEvent(handle_);
#endif
    }

    verrin::platform::EventHandle handle() const { return handle_; }

private:
    verrin::platform::EventHandle handle_ = nullptr;
};

}  // namespace verrin_test
