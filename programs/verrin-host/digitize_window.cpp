/*
 * Leads the user through the guided steps in a modal window and collects one reading per step.
 * runDigitize keeps the whole state on its stack and gives the window a pointer to it, builds the
 * controls, then pumps messages until a handler sets ended. Next, Back and Cancel only change that
 * state; showStep then brings the controls into line with it. The number of readings is also the
 * index of the step on show, which is what makes going back simple. The caller's list is replaced
 * only when the last step has been taken.
 */
#include "digitize_window.h"

#include <commctrl.h>
#include <fmt/format.h>

#include <algorithm>

#include "progress_dialog.h"
#include "text.h"

namespace verrin::host {

namespace {

// Layout in dialog units of the owner's font, as a dialog template would
// have it; the picture keeps its own 144 x 144 pixels.
constexpr int margin = 7;
constexpr int width = 320;
constexpr int headerHeight = 18;
constexpr int lineHeight = 8;
constexpr int gap = 4;
constexpr int buttonWidth = 50;
constexpr int buttonHeight = 14;

// Converts dialog units to pixels: four horizontal units make one baseX and eight vertical ones
// make one baseY. MulDiv rounds to the nearest, so with the defaults 50 units across are 75 pixels
// and 14 down are 23. The defaults stand if the font cannot be measured.
struct DialogUnits {
    int baseX = 6;
    int baseY = 13;
    int x(int units) const { return MulDiv(units, baseX, 4); }
    int y(int units) const { return MulDiv(units, baseY, 8); }
};

// The base units a dialog in this font would have.
DialogUnits unitsOf(HFONT font) {
    DialogUnits units;
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    SIZE size{};
    static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (GetTextMetricsW(dc, &metrics) && GetTextExtentPoint32W(dc, letters, 52, &size)) {
        // The average width of the 52 letters, rounded to the nearest pixel: cx / 26 is twice the
        // average, and adding 1 before halving rounds up. A cx of 312 gives 6 and 338 gives 7.
        units.baseX = (size.cx / 26 + 1) / 2;
        units.baseY = metrics.tmHeight;
    }
    // The font is not ours, and the screen DC should go back as it was found.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return units;
}

// Makes a copy of the font with another weight and size, which the caller must delete. A negative
// lfHeight keeps its sign when scaled: -11 at 125 percent becomes -14.
HFONT variantOf(HFONT font, int weight, int percent) {
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    lf.lfWeight = weight;
    lf.lfHeight = MulDiv(lf.lfHeight, percent, 100);
    return CreateFontIndirectW(&lf);
}

// Lives in runDigitize's frame while the window holds a bare pointer to it, so the window must be
// destroyed before that function returns.
struct DigitizeState {
    HostSession* session = nullptr;
    BallValues probe{};
    BallValues sphere{};
    std::vector<ReadingRecord> readings;
    std::size_t current = 0;  // the step shown; readings holds the steps before it
    // Ends the message loop, whether by finishing or by cancelling.
    bool ended = false;
    // Set only with the last point; ended without it means that the user cancelled.
    bool completed = false;

    HFONT font = nullptr;  // the owner's, not ours to delete
    HFONT headerFont = nullptr;
    HFONT stepFont = nullptr;
    // The bitmap on show, ours to delete when it is replaced and once more at the end.
    HBITMAP picture = nullptr;
};

// Valid only after WM_CREATE has stored the pointer; messages that can arrive earlier must not
// call this.
DigitizeState& stateOf(HWND window) {
    return *reinterpret_cast<DigitizeState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void setPicture(HWND window, DigitizeState& state, UINT bitmapId) {
    HBITMAP next = state.session->library.bitmap(bitmapId);
    HWND control = GetDlgItem(window, digitizePictureId);
    // The new bitmap goes in before the old one is deleted, so that the control does not hold a
    // deleted image.
    SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(next));
    // A static control never deletes the images it is given.
    if (state.picture != nullptr) DeleteObject(state.picture);
    state.picture = next;
}

// Rewrites every changing control from the state, so it must follow each change of current or
// readings. current has to be a valid step index here.
void showStep(HWND window, DigitizeState& state) {
    const std::vector<GuidedStep>& steps = guidedSteps();
    const GuidedStep& step = steps[state.current];
    const VerrinLibrary& library = state.session->library;
    setItemText(window, digitizeHeaderId, library.string(step.ids.groupHeaderId));
    setItemText(window, digitizePositionId,
                fmt::format("Group {} of {}, point {} of {}", step.touch.group,
                            tools::touchGroupCount, step.touch.step, step.stepsInGroup));
    setItemText(window, digitizeStepTextId, library.string(step.ids.stringId));
    setPicture(window, state, step.ids.bitmapId);

    const std::size_t taken = state.readings.size();
    setItemText(window, digitizeCountId,
                fmt::format("Points taken: {} of {}", taken, steps.size()));
    // The bar's range was set in layout to the number of steps, so the count of points serves
    // directly as the position.
    SendMessageW(GetDlgItem(window, digitizeProgressId), PBM_SETPOS, taken, 0);
    if (taken == 0) {
        setItemText(window, digitizeLastPointId, "No point taken yet.");
    } else {
        const ReadingRecord& r = state.readings.back();
        setItemText(window, digitizeLastPointId,
                    fmt::format("Last point: X {:.3f}   Y {:.3f}   Z {:.3f}", r.x, r.y, r.z));
    }
    // With nothing taken there is no step to return to.
    EnableWindow(GetDlgItem(window, digitizeBackId), taken > 0 ? TRUE : FALSE);
    setItemText(window, digitizeNextId, state.current + 1 == steps.size() ? "&Finish" : "&Next >");
}

// Stores the reading for the step on show, then advances.
void takePoint(HWND window, DigitizeState& state) {
    const GuidedStep& step = guidedSteps()[state.current];
    state.readings.push_back(state.session->arm.touch(step, state.probe.r, state.sphere.r));
    // After the last step current stays where it is, because there is no further step for showStep
    // to display. Setting ended lets the message loop stop once this message is handled.
    if (state.current + 1 == guidedSteps().size()) {
        state.completed = true;
        state.ended = true;
        return;
    }
    ++state.current;
    showStep(window, state);
}

void stepBack(HWND window, DigitizeState& state) {
    // Keeps pop_back off an empty list.
    if (state.readings.empty()) return;
    state.readings.pop_back();
    // The dropped reading's step is on show again: with five readings, four remain and current
    // becomes 4, the fifth step.
    state.current = state.readings.size();
    showStep(window, state);
}

// Asks first if there is something to lose, and any answer but Yes keeps the window open. It only
// sets the flag; runDigitize destroys the window after its loop.
void cancel(HWND window, DigitizeState& state) {
    if (!state.readings.empty()) {
        const std::string question =
            fmt::format("Discard the {} point{} taken?", state.readings.size(),
                        state.readings.size() == 1 ? "" : "s");
        if (MessageBoxW(window, widen(question).c_str(), L"Digitize", MB_YESNO | MB_ICONQUESTION) !=
            IDYES) {
            return;
        }
    }
    state.ended = true;
}

// Positions are pixels in the parent's client area. For a child window the menu argument of
// CreateWindowExW carries the control ID, by which GetDlgItem finds it later.
HWND addControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id,
                RECT r, HFONT font, DWORD exStyle = 0) {
    HWND control = CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, r.left,
                                   r.top, r.right - r.left, r.bottom - r.top, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    // A new control would otherwise draw in the system font. It does not take ownership of this
    // one, so the font must outlive the control.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

// Builds the controls and returns the client size they need.
SIZE layout(HWND window, DigitizeState& state) {
    const DialogUnits u = unitsOf(state.font);
    const int left = u.x(margin);
    const int right = u.x(width - margin);
    constexpr int picture = VERRIN_BITMAP_WIDTH + 2;  // with the static edge
    int y = u.y(margin);

    addControl(window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, digitizeHeaderId,
               RECT{left, y, right, y + u.y(headerHeight)}, state.headerFont);
    y += u.y(headerHeight + gap);
    addControl(window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, digitizePositionId,
               RECT{left, y, right, y + u.y(lineHeight)}, state.font);
    y += u.y(lineHeight + gap);

    // Remembered because y moves on down the text column beside the picture, and the buttons must
    // clear both.
    const int pictureTop = y;
    // Centred rather than sized to the picture: the control keeps its place
    // whatever bitmap it shows.
    addControl(window, L"STATIC", L"", SS_BITMAP | SS_CENTERIMAGE, digitizePictureId,
               RECT{left, y, left + picture, y + picture}, state.font, WS_EX_STATICEDGE);
    const int textLeft = left + picture + u.x(8);
    addControl(window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, digitizeStepTextId,
               RECT{textLeft, y, right, y + u.y(3 * 10)}, state.stepFont);
    y += u.y(3 * 10 + gap);
    addControl(window, L"STATIC",
               L"Touch the sphere with the probe as the red arrow shows, then press Next to take "
               L"the point. Back returns to the point before, to take it again.",
               SS_LEFT, digitizeHintId, RECT{textLeft, y, right, y + u.y(4 * lineHeight)},
               state.font);
    y += u.y(4 * lineHeight + gap);
    addControl(window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, digitizeLastPointId,
               RECT{textLeft, y, right, y + u.y(lineHeight)}, state.font);
    y += u.y(lineHeight + 2 * gap);
    addControl(window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, digitizeCountId,
               RECT{textLeft, y, right, y + u.y(lineHeight)}, state.font);
    y += u.y(lineHeight + 2);
    HWND bar = addControl(window, PROGRESS_CLASSW, L"", 0, digitizeProgressId,
                          RECT{textLeft, y, right, y + u.y(8)}, state.font);
    // One unit of the bar is one point.
    SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(guidedSteps().size()));

    // The buttons go below whichever is taller, text column or picture. With baseY 13 the column
    // is 169 pixels high against the picture's 146, so the text decides; with a small enough font
    // the picture does.
    y = std::max(y + u.y(8), pictureTop + picture) + u.y(2 * gap);
    const int buttonsTop = y;
    const int bw = u.x(buttonWidth);
    const int bh = u.y(buttonHeight);
    const int spacing = u.x(4);
    // Counts back from the right edge over three buttons and two gaps: with baseX 6 that is 470 -
    // 225 - 12 = 233. The buttons are created left to right, which is also their Tab order.
    int x = right - 3 * bw - 2 * spacing;
    addControl(window, L"BUTTON", L"< &Back", WS_TABSTOP | BS_PUSHBUTTON, digitizeBackId,
               RECT{x, buttonsTop, x + bw, buttonsTop + bh}, state.font);
    x += bw + spacing;
    HWND next =
        addControl(window, L"BUTTON", L"&Next >", WS_TABSTOP | BS_DEFPUSHBUTTON, digitizeNextId,
                   RECT{x, buttonsTop, x + bw, buttonsTop + bh}, state.font);
    x += bw + spacing;
    addControl(window, L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL,
               RECT{x, buttonsTop, x + bw, buttonsTop + bh}, state.font);
    SetFocus(next);
    return SIZE{u.x(width), buttonsTop + bh + u.y(margin)};
}

LRESULT CALLBACK digitizeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // The state arrives as the last argument of CreateWindowExW. It is stored before
            // layout adds the controls, whose commands need it.
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return 0;
        }
        case WM_COMMAND: {
            DigitizeState& state = stateOf(window);
            switch (LOWORD(wParam)) {
                case IDOK:  // Enter, from IsDialogMessage
                case digitizeNextId:
                    takePoint(window, state);
                    return 0;
                case digitizeBackId:
                    stepBack(window, state);
                    return 0;
                // Sent by the Cancel button, and by IsDialogMessage for Esc.
                case IDCANCEL:
                    cancel(window, state);
                    return 0;
                default:
                    break;
            }
            break;
        }
        case WM_CTLCOLORSTATIC:
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
            // A system colour brush, owned by Windows and not to be deleted.
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_CLOSE:
            cancel(window, stateOf(window));
            // Returning here keeps DefWindowProc from destroying the window, so the user can still
            // refuse and runDigitize keeps control of its end.
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Only success is remembered, so a failed registration is tried again on the next call.
bool registerClass() {
    static bool registered = false;
    if (registered) return true;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = digitizeProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // Windows expects a system colour used as a class brush to be given as its index plus 1.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = digitizeWindowClass;
    registered = RegisterClassExW(&wc) != 0;
    return registered;
}

}  // namespace

// Returns true, with readings replaced, only if every step was taken. In the other cases it
// returns false and leaves the caller's readings untouched.
bool runDigitize(HWND owner, HostSession& session, const BallValues& probe,
                 const BallValues& sphere, int firstStep, std::vector<ReadingRecord>& readings) {
    if (!registerClass()) return false;
    DigitizeState state;
    state.session = &session;
    state.probe = probe;
    state.sphere = sphere;
    // firstStep counts from 1 and must be at least 1. With 4, the loop below takes the first three
    // steps from the arm unseen, and the window opens on the fourth.
    const std::size_t first = static_cast<std::size_t>(firstStep - 1);
    for (std::size_t i = 0; i < first && i < guidedSteps().size(); ++i) {
        state.readings.push_back(session.arm.touch(guidedSteps()[i], probe.r, sphere.r));
    }
    state.current = state.readings.size();
    state.font = reinterpret_cast<HFONT>(SendMessageW(owner, WM_GETFONT, 0, 0));
    // An owner that uses the system font reports null; the stock font stands in, and like the
    // owner's it is not deleted.
    if (state.font == nullptr) state.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    state.headerFont = variantOf(state.font, FW_BOLD, 100);
    state.stepFont = variantOf(state.font, FW_BOLD, 125);

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    const std::wstring title =
        widen(fmt::format("{} - Digitize", session.library.string(VERRIN_IDS_TITLE)));
    // Created hidden and with a provisional size, because the final one is known only after layout
    // has placed the controls.
    HWND window = CreateWindowExW(exStyle, digitizeWindowClass, title.c_str(), style, 0, 0, 100,
                                  100, owner, nullptr, GetModuleHandleW(nullptr), &state);
    if (window == nullptr) return false;
    const SIZE client = layout(window, state);
    RECT frame{0, 0, client.cx, client.cy};
    // layout returns the client size, while SetWindowPos wants the outer one, so caption and
    // borders are added here.
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    centreWindow(window);
    showStep(window, state);

    // Modal over the owner, with the keyboard of a dialog.
    EnableWindow(owner, FALSE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(GetDlgItem(window, digitizeNextId));
    MSG msg{};
    bool quit = false;
    while (!state.ended) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW returns 0 for WM_QUIT and -1 for an error. Both end the loop, but only the
        // first is passed on.
        if (got <= 0) {
            quit = got == 0;
            break;
        }
        // Handles Tab, Enter and Esc as in a dialog. A message it has processed must not be
        // dispatched again.
        if (!IsDialogMessageW(window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The owner comes back before the window goes, so that it gets the focus.
    EnableWindow(owner, TRUE);
    // The controls still use the bitmap and the fonts, so the window goes before they are deleted.
    DestroyWindow(window);
    if (state.picture != nullptr) DeleteObject(state.picture);
    DeleteObject(state.headerFont);
    DeleteObject(state.stepFont);
    // This loop has swallowed the WM_QUIT, so it is posted again with its exit code for the outer
    // message loop to see.
    if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
    if (!state.completed) return false;
    readings = std::move(state.readings);
    return true;
}

}  // namespace verrin::host
