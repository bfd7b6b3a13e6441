// The events a host hands the library's calibrate functions: a manual-reset
// event, unsignalled at first. A Windows event on Windows; on Linux the
// library's own event object, reached through its export table like every
// other function of the library.
#pragma once

#include "session/library_exports.h"
#include "verrin/verrin.h"

namespace verrin::tools {

class SessionEvent {
public:
    // No wait limit for wait().
    static constexpr unsigned forever = 0xFFFFFFFFu;

    // library supplies the event functions on Linux; Windows does not use it.
    explicit SessionEvent(const LibraryExports& library);
    ~SessionEvent();
    SessionEvent(const SessionEvent&) = delete;
    SessionEvent& operator=(const SessionEvent&) = delete;

    bool valid() const { return handle_ != nullptr; }
    VerrinEvent handle() const { return handle_; }
    void set();
    void reset();
    // True when signalled within timeoutMs.
    bool wait(unsigned timeoutMs);

private:
    const LibraryExports& library_;
    VerrinEvent handle_ = nullptr;
};

}  // namespace verrin::tools
