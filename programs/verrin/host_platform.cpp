#include "host_platform.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace verrin::cli {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#if defined(_WIN32)
BOOL WINAPI onConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    // The second press falls through to the default handler, which ends the process.
    return interrupted.exchange(true) ? FALSE : TRUE;
}
#else
extern "C" void onInterrupt(int) { interrupted.store(true); }
#endif

}  // namespace

#if defined(_WIN32)

void catchInterrupt() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void setStdoutBinary() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

#else

void catchInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // the second Ctrl-C ends the program
    sigaction(SIGINT, &action, nullptr);
}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void setStdoutBinary() {}

#endif

bool interruptRequested() { return interrupted.load(); }

}  // namespace verrin::cli
