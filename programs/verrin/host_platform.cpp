#include "host_platform.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <utility>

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
// Standard output into a file or a pipe gets a buffer of its own: without one
// the C runtime asks for each byte whether the handle is a console, a call
// to the server each under Wine (3,000 for a calibration's JSON). Results are
// written whole and flushed; a console keeps the runtime's own buffering.
void guardStandardDescriptors() {
    if (_isatty(_fileno(stdout)) == 0) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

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

namespace {
UINT consoleCodePage = 0;
// The console outlives the command: it gets back the code page it had.
extern "C" void restoreConsoleCodePage() { SetConsoleOutputCP(consoleCodePage); }
}  // namespace

void useUtf8Console() {
    consoleCodePage = GetConsoleOutputCP();
    // 0 without a console (output to files only): nothing to change.
    if (consoleCodePage == 0 || consoleCodePage == CP_UTF8) return;
    if (SetConsoleOutputCP(CP_UTF8)) std::atexit(restoreConsoleCodePage);
}

Utf8Arguments::Utf8Arguments(int argc, wchar_t** argv) {
    strings_.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        const int wide = static_cast<int>(std::wcslen(argv[i]));
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], wide, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], wide, text.data(), n, nullptr, nullptr);
        strings_.push_back(std::move(text));
    }
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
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

void useUtf8Console() {}

#endif

bool interruptRequested() { return interrupted.load(); }

bool standardOutputWasClosed() { return stdoutClosed; }

}  // namespace verrin::cli
