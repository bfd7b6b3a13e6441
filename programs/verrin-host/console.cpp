#include "console.h"

#include <windows.h>

#include <string>

#include "text.h"

namespace verrin::host {

namespace {

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

HANDLE consoleOutput() {
    // A GUI program gets no console of its own; a command prompt that started
    // it has one it can lend.
    static HANDLE console = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return INVALID_HANDLE_VALUE;
        return CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }();
    return console;
}

// A console takes UTF-16, whatever its code page: names beyond ASCII show as
// they are, not as the code page's guess at UTF-8 bytes.
bool writeConsole(HANDLE console, std::string_view text) {
    std::wstring wide = widen(text);
    std::wstring_view rest(wide);
    while (!rest.empty()) {
        DWORD written = 0;
        if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(rest.size()), &written,
                           nullptr) ||
            written == 0) {
            return false;
        }
        rest.remove_prefix(written);
    }
    return true;
}

bool writeTo(DWORD which, std::string_view text) {
    HANDLE handle = GetStdHandle(which);
    if (!usable(handle)) handle = consoleOutput();
    if (!usable(handle)) return false;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) return writeConsole(handle, text);
    // A file or a pipe gets the UTF-8 bytes.
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written == 0) {
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

}  // namespace

bool haveStdout() { return usable(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool writeStdout(std::string_view text) { return writeTo(STD_OUTPUT_HANDLE, text); }
void writeStderr(std::string_view text) { (void)writeTo(STD_ERROR_HANDLE, text); }

}  // namespace verrin::host
