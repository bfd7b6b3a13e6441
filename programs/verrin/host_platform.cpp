#include "host_platform.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace verrin::cli {

namespace {

std::atomic<bool> interrupted{false};
bool stdoutClosed = false;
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

// The C runtime gives a program started without a handle its own stand-ins.
void guardStandardDescriptors() {}

void catchInterrupt() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool folderTakesFiles(const std::filesystem::path& folder) {
    const DWORD attributes = GetFileAttributesW(folder.wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void setStdoutBinary() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

#else

void guardStandardDescriptors() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        if (descriptor == STDOUT_FILENO) stdoutClosed = true;
        // open takes the lowest free number, which is this one.
        const int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != descriptor && opened >= 0) close(opened);
    }
}

void catchInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // the second Ctrl-C ends the program
    sigaction(SIGINT, &action, nullptr);
}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

bool folderTakesFiles(const std::filesystem::path& folder) {
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

void setStdoutBinary() {}

#endif

bool interruptRequested() { return interrupted.load(); }

bool standardOutputWasClosed() { return stdoutClosed; }

}  // namespace verrin::cli
