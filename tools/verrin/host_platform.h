// What the verrin command needs from the operating system: the library's
// events, Ctrl-C, and whether stderr is a terminal. Windows and Linux differ
// only here.
#pragma once

#include "verrin/verrin.h"

namespace verrin::cli {

// A manual-reset event, unsignalled at first: CreateEvent on Windows,
// KovaCreateEvent on Linux.
class HostEvent {
public:
    HostEvent();
    ~HostEvent();
    HostEvent(const HostEvent&) = delete;
    HostEvent& operator=(const HostEvent&) = delete;

    bool valid() const { return handle_ != nullptr; }
    VerrinEvent handle() const { return handle_; }
    void set();
    // True when signalled within timeoutMs.
    bool wait(unsigned timeoutMs);

private:
    VerrinEvent handle_ = nullptr;
};

// Ctrl-C (SIGINT, or the console's Ctrl-C and Ctrl-Break) from now on only
// records the request; a second one ends the program as usual.
void catchInterrupt();
bool interruptRequested();

bool stderrIsTerminal();

// Keeps "\n" as it is on stdout, so a file written there has the same bytes
// on every platform.
void setStdoutBinary();

}  // namespace verrin::cli
