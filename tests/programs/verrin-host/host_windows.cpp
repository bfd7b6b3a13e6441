/*
 * Starts the host beside the test program and drives its windows purely by window messages and
 * GDI, so nothing is loaded into or shared with the host. Searches run an enumeration callback
 * that gathers results in an object passed through LPARAM, and waiting is that same search
 * repeated by polling. Reads and writes of text wait for an answer, with a limit, while clicks are
 * only queued. Pixels from the screen or a bitmap both pass through one copy into a 32-bit
 * picture, so the two results can be compared value by value.
 */
#include "host_windows.h"

#include <algorithm>
#include <cstdio>

namespace verrin_test {

namespace {

constexpr DWORD pollMs = 20;
// The limit holds for each message, so reading a text, which takes two, can last about twice this
// long.
constexpr UINT messageTimeoutMs = 5000;

std::vector<std::string> hostCommandLine(const std::vector<std::wstring>& args) {
    std::vector<std::string> line{narrow(besideThisProgram(L"verrin-host.exe"))};
    for (const std::wstring& a : args) line.push_back(narrow(a));
    return line;
}

}  // namespace

std::wstring besideThisProgram(const wchar_t* name) {
    wchar_t path[MAX_PATH] = L"";
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Keeps the trailing separator. Without any separator find_last_of gives npos, npos + 1 is 0,
    // and the bare name is returned.
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder + name;
}

// output_ is declared before child_, so the folder exists when its path is passed here and
// outlives the child.
HostProcess::HostProcess(const std::vector<std::wstring>& args)
    : child_(hostCommandLine(args), output_.path()) {}

ChildResult runHost(const std::vector<std::wstring>& args) {
    HostProcess host(args);
    return host.wait(120000);
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0.
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives
        // 0x20, 32 ms.
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(pollMs);
    }
    return true;
}

namespace {

struct WindowSearch {
    DWORD processId;
    const wchar_t* className;
    std::vector<HWND> found;
};

// Returns TRUE for windows that don't match too, since FALSE would end the enumeration.
BOOL CALLBACK matchWindow(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    if (search->className != nullptr) {
        wchar_t name[64] = L"";
        // Class names ignore case in Windows, hence lstrcmpiW below.
        GetClassNameW(window, name, 64);
        if (lstrcmpiW(name, search->className) != 0) return TRUE;
    }
    search->found.push_back(window);
    return TRUE;
}

BOOL CALLBACK collectStatic(HWND child, LPARAM lParam) {
    wchar_t name[32] = L"";
    GetClassNameW(child, name, 32);
    if (lstrcmpiW(name, L"Static") == 0) {
        auto* text = reinterpret_cast<std::wstring*>(lParam);
        const std::wstring t = textOf(child);
        if (!t.empty()) {
            if (!text->empty()) *text += L"\n";
            *text += t;
        }
    }
    return TRUE;
}

}  // namespace

std::vector<HWND> topLevelWindows(DWORD processId, const wchar_t* className) {
    WindowSearch search{processId, className, {}};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND findWindow(DWORD processId, const std::wstring& titlePrefix, const wchar_t* className) {
    for (HWND window : topLevelWindows(processId, className)) {
        // rfind from position 0 can match only at the start, so this is a prefix test; an empty
        // prefix accepts any title.
        if (textOf(window).rfind(titlePrefix, 0) == 0) return window;
    }
    return nullptr;
}

HWND waitForWindow(DWORD processId, const std::wstring& titlePrefix, const wchar_t* className,
                   DWORD timeoutMs) {
    HWND found = nullptr;
    waitUntil([&] { return (found = findWindow(processId, titlePrefix, className)) != nullptr; },
              timeoutMs);
    return found;
}

std::wstring textOf(HWND window) {
    // Whole, however long: a cut text could hide the line a test looks for.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, messageTimeoutMs,
                             &length)) {
        return {};
    }
    // One more than the length, because WM_GETTEXT counts the terminating null in the size it is
    // given.
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(buffer.size()),
                             reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                             messageTimeoutMs, &copied)) {
        return {};
    }
    // The reply leaves out the null. The bound keeps the result inside the text part if the reply
    // is larger than expected.
    buffer.resize(std::min(static_cast<std::size_t>(copied), buffer.size() - 1));
    return buffer;
}

std::wstring itemText(HWND dialog, int id) { return textOf(GetDlgItem(dialog, id)); }

void setItemText(HWND dialog, int id, const std::wstring& text) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(GetDlgItem(dialog, id), WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, messageTimeoutMs,
                        &ignored);
}

// Posting returns at once; a sent click would hold the caller for as long as a modal window opened
// by the button stays up.
void click(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

std::wstring messageBoxText(HWND box) {
    std::wstring text;
    EnumChildWindows(box, collectStatic, reinterpret_cast<LPARAM>(&text));
    return text;
}

HWND focusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus sees only the calling thread's queue, so the focus is asked of the window's own
    // thread.
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

namespace {

// A top-down 32-bit picture of width x height with its pixels at bits.
HBITMAP makeCanvas(int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first; at 32 bits a row needs no padding, so pixel (x, y)
    // is at y * width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

std::vector<unsigned> copyFrom(HDC source, int x, int y, int width, int height) {
    void* bits = nullptr;
    HBITMAP canvas = makeCanvas(width, height, &bits);
    HDC dc = CreateCompatibleDC(source);
    HGDIOBJ old = SelectObject(dc, canvas);
    BitBlt(dc, 0, 0, width, height, source, x, y, SRCCOPY);
    // GDI may batch the copy; it must be finished before the memory is read directly.
    GdiFlush();
    const auto* pixels = static_cast<const unsigned*>(bits);
    std::vector<unsigned> result(pixels, pixels + width * height);
    // The top byte is undefined in BI_RGB pictures and would spoil comparisons.
    for (unsigned& p : result) p &= 0x00FFFFFFu;
    // A bitmap can't be deleted while selected, and the pixels must be copied out before it goes.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(canvas);
    return result;
}

}  // namespace

// Reads the screen itself, so a window covering the control would be in the picture.
std::vector<unsigned> screenPixels(HWND control, int width, int height) {
    POINT origin{0, 0};
    ClientToScreen(control, &origin);
    HDC screen = GetDC(nullptr);
    std::vector<unsigned> pixels = copyFrom(screen, origin.x, origin.y, width, height);
    ReleaseDC(nullptr, screen);
    return pixels;
}

std::vector<unsigned> bitmapPixels(HBITMAP bitmap, int width, int height) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    std::vector<unsigned> pixels = copyFrom(dc, 0, 0, width, height);
    SelectObject(dc, old);
    DeleteDC(dc);
    return pixels;
}

}  // namespace verrin_test
