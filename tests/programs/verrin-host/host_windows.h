// Driving verrin-host.exe from another process, as a test robot would: start
// it, find its windows, read and type into their controls, press buttons.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace verrin_test {

// A file beside this test program (verrin-host.exe, Verrin.dll).
std::wstring besideThisProgram(const wchar_t* name);

// verrin-host.exe running with the given arguments, through the tests' one
// launcher; ended when destroyed. Its output goes to a scratch folder of its
// own.
class HostProcess {
public:
    explicit HostProcess(const std::vector<std::wstring>& args);
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return child_.started(); }
    DWORD id() const { return static_cast<DWORD>(child_.id()); }
    // Waits for the end; the host is ended when it runs past timeoutMs.
    ChildResult wait(DWORD timeoutMs) { return child_.wait(timeoutMs); }

private:
    ScratchFolder output_{"host-output"};
    ChildProcess child_;
};

// Runs the host to its end (ended after two minutes: a hang).
ChildResult runHost(const std::vector<std::wstring>& args);

// Polls until condition holds or timeoutMs pass.
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 30000);

// A visible top-level window of the process whose title starts with prefix
// (and whose class is className, when given); null when there is none.
HWND findWindow(DWORD processId, const std::wstring& titlePrefix,
                const wchar_t* className = nullptr);
// Every visible top-level window of the process (of class className, when
// given), the topmost first.
std::vector<HWND> topLevelWindows(DWORD processId, const wchar_t* className = nullptr);
HWND waitForWindow(DWORD processId, const std::wstring& titlePrefix,
                   const wchar_t* className = nullptr, DWORD timeoutMs = 30000);

// Window text through WM_GETTEXT, which reaches into other processes.
std::wstring textOf(HWND window);
std::wstring itemText(HWND dialog, int id);
void setItemText(HWND dialog, int id, const std::wstring& text);
// A click, as the mouse gives it: queued to the button's own thread.
void click(HWND dialog, int id);
// The texts of a message box's labels, joined by newlines.
std::wstring messageBoxText(HWND box);
// The control with the keyboard focus in the thread of window.
HWND focusOf(HWND window);

// The 144 x 144 pixels a picture control shows on the screen, and those of a
// bitmap, as 0x00RRGGBB values.
std::vector<unsigned> screenPixels(HWND control, int width, int height);
std::vector<unsigned> bitmapPixels(HBITMAP bitmap, int width, int height);

}  // namespace verrin_test
