/*
 * Runs the modal window that leads an operator through advised touches, one for each press of
 * Next. runAdvisedTouches keeps an AdvisorState on its stack, hands its address to the window and
 * pumps messages until a handler sets ended. Next and Back change the readings and go through
 * advise, which asks the advisor, drops touches that stand out and decides whether to go on; when
 * it returns true, showAdviceText refreshes the controls. The caller's readings are written only
 * when completed is set.
 */
#include "advisor_window.h"

#include <commctrl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "advice_picture.h"
#include "advice_sphere.h"
#include "progress_dialog.h"
#include "text.h"

namespace verrin::host {

namespace {

// Layout in dialog units of the owner's font, as a dialog template would
// have it; the picture keeps its own pixels.
constexpr int margin = 7;
constexpr int width = 440;
constexpr int lineHeight = 8;
constexpr int gap = 4;
constexpr int buttonWidth = 50;
constexpr int buttonHeight = 14;

// Horizontally a unit is a quarter of the font's average width, vertically an eighth of its
// height, rounded by MulDiv. With the defaults of 6 and 13 pixels, which stay when the font cannot
// be measured, 440 units across are 660 pixels and 8 down are 13.
struct DialogUnits {
    int baseX = 6;
    int baseY = 13;
    int x(int units) const { return MulDiv(units, baseX, 4); }
    int y(int units) const { return MulDiv(units, baseY, 8); }
};

DialogUnits unitsOf(HFONT font) {
    DialogUnits units;
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    SIZE size{};
    static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (GetTextMetricsW(dc, &metrics) && GetTextExtentPoint32W(dc, letters, 52, &size)) {
        // Rounds the average of the 52 letters to a whole pixel: a width of 341 gives 341 / 26 =
        // 13, then 14 / 2 = 7, for a true average of about 6.6.
        units.baseX = (size.cx / 26 + 1) / 2;
        units.baseY = metrics.tmHeight;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return units;
}

// Copies the font's description and changes weight and height only, so the face stays. MulDiv
// keeps the sign of lfHeight, which is negative for a character height: -12 at 125 percent becomes
// -15. The new font belongs to the caller, who has to delete it.
HFONT variantOf(HFONT font, int weight, int percent) {
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    lf.lfWeight = weight;
    lf.lfHeight = MulDiv(lf.lfHeight, percent, 100);
    return CreateFontIndirectW(&lf);
}

// What the handlers share through the window's user data. It lives on the stack of
// runAdvisedTouches, which destroys the window before returning. ended stops the message loop;
// completed is set only together with ended, and without it the touches are not handed back.
struct AdvisorState {
    HostSession* session = nullptr;
    BallValues probe{};
    BallValues sphere{};
    VerrinAdvisorOptions options{};
    std::vector<ReadingRecord> readings;
    VerrinAdvice advice{};
    int taken = 0;        // touches taken, dropped ones too
    std::string dropped;  // what was dropped after the last touch, or ""
    bool ended = false;
    bool completed = false;

    HFONT font = nullptr;  // the owner's, not ours to delete
    HFONT whereFont = nullptr;
};

// Holds only once WM_CREATE has stored the pointer; before that the user data is zero and the
// reference would be invalid. advisorProc therefore calls it for commands and closing, not at the
// top for every message.
AdvisorState& stateOf(HWND window) {
    return *reinterpret_cast<AdvisorState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Needs advice that belongs to the current readings, so it is called after advise has returned
// true. The touch number is one more than the readings kept: after five touches of which one was
// dropped, the next is touch 5 again.
void showAdviceText(HWND window, AdvisorState& state) {
    const VerrinAdvice& a = state.advice;
    const int next = static_cast<int>(state.readings.size()) + 1;
    if (a.suggestionCount > 0) {
        const VerrinTouchSuggestion& s = a.suggestions[0];
        const tools::Vec3 d{s.direction[0], s.direction[1], s.direction[2]};
        setItemText(window, adviceWhereId, fmt::format("Touch {}: {}", next, describeDirection(d)));
        setItemText(
            window, adviceAttitudeId,
            fmt::format("Hold the probe {}.{}", describeAttitude(s.leanDegrees, s.rollDegrees),
                        s.opening != 0 ? " (One of the first touches, taken before the "
                                         "advisor has an estimate.)"
                                       : ""));
    } else {
        setItemText(window, adviceWhereId, "No touch to suggest.");
        setItemText(window, adviceAttitudeId, "");
    }
    showAdvice(GetDlgItem(window, advicePictureId), &a);
    setItemText(window, adviceCompletionId, completionText(a));
    SendMessageW(GetDlgItem(window, adviceProgressId), PBM_SETPOS,
                 static_cast<WPARAM>(std::lround(std::clamp(a.completion, 0.0, 100.0))), 0);
    setItemText(window, adviceUncertaintyId, uncertaintyText(a));
    setItemText(window, adviceMissingId, state.dropped + missingText(a));
    if (state.readings.empty()) {
        setItemText(window, adviceLastPointId, "No point taken yet.");
    } else {
        const ReadingRecord& r = state.readings.back();
        setItemText(window, adviceLastPointId,
                    fmt::format("Last point: X {:.3f}   Y {:.3f}   Z {:.3f}", r.x, r.y, r.z));
    }
    setItemText(window, adviceCountId, fmt::format("Touches taken: {}", state.readings.size()));
    EnableWindow(GetDlgItem(window, adviceBackId), state.readings.empty() ? FALSE : TRUE);
}

// Asks the advisor about the readings; a refusal is said in a box and ends
// the window. True while the touches go on.
bool advise(HWND window, AdvisorState& state) {
    std::string refusal;
    if (!adviseOn(state.readings, state.probe.r, state.sphere.r, state.options, state.advice,
                  refusal)) {
        showMessage(window, refusal, MB_ICONWARNING);
        state.ended = true;
        return false;
    }
    // A touch that stands out is taken again: dropped, and asked about anew.
    state.dropped.clear();
    // Each pass removes one reading and asks again, because the remaining readings and the
    // suggestion are judged anew without it. The index is checked before the erase, and as the
    // list shrinks every time the loop must end. Numbers in the message are places in the list at
    // that moment: if index 2 goes twice running, both lines say Touch 3, though the second was
    // fourth in the list before.
    while (state.advice.stop == 0 && state.advice.outlierCount > 0 &&
           state.advice.worstOutlier >= 0 &&
           state.advice.worstOutlier < static_cast<int>(state.readings.size())) {
        const int index = state.advice.worstOutlier;
        state.readings.erase(state.readings.begin() + index);
        state.dropped += fmt::format(
            "Touch {} stood out and was dropped: take it again where "
            "shown.\r\n",
            index + 1);
        if (!adviseOn(state.readings, state.probe.r, state.sphere.r, state.options, state.advice,
                      refusal)) {
            showMessage(window, refusal, MB_ICONWARNING);
            state.ended = true;
            return false;
        }
    }
    // Tested before the limit, so a rule that holds on the last allowed touch ends the window
    // without the box below.
    if (state.advice.stop != 0) {
        state.completed = true;
        state.ended = true;
        return false;
    }
    // taken is not lowered by a drop or by Back, so touches repeated over and over still reach the
    // limit.
    if (state.taken >= maxGuidedTouches) {
        showMessage(window,
                    fmt::format("The stop rule does not hold after {} touches ({}). The "
                                "calibration runs on the touches taken.",
                                state.taken, missingText(state.advice)),
                    MB_ICONINFORMATION);
        state.completed = true;
        state.ended = true;
        return false;
    }
    return true;
}

// Takes the reading from the simulated arm at the first suggestion, the one showAdviceText puts
// into words. Nothing happens without a suggestion. When advise returns false the window is about
// to close and its text is left alone.
void takePoint(HWND window, AdvisorState& state) {
    if (state.advice.suggestionCount <= 0) return;
    state.readings.push_back(takeSuggested(state.session->arm, state.advice.suggestions[0],
                                           state.options, state.probe.r, state.sphere.r));
    ++state.taken;
    if (advise(window, state)) showAdviceText(window, state);
}

// Removes the last reading kept, which need not be the last one taken if that was dropped. The
// advice is asked for again, since the old suggestion belonged to the longer list, and the earlier
// note about dropped touches is cleared on the way.
void stepBack(HWND window, AdvisorState& state) {
    if (state.readings.empty()) return;
    state.readings.pop_back();
    if (advise(window, state)) showAdviceText(window, state);
}

// Leaves completed false, so runAdvisedTouches returns false and the caller's readings stay as
// they were. The question comes only when there are touches to lose; any answer but Yes keeps the
// window open.
void cancel(HWND window, AdvisorState& state) {
    if (!state.readings.empty()) {
        const std::string question =
            fmt::format("Discard the {} point{} taken?", state.readings.size(),
                        state.readings.size() == 1 ? "" : "s");
        if (MessageBoxW(window, widen(question).c_str(), L"Advised touches",
                        MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return;
        }
    }
    state.ended = true;
}

HWND addControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id,
                RECT r, HFONT font, DWORD exStyle = 0) {
    HWND control = CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, r.left,
                                   r.top, r.right - r.left, r.bottom - r.top, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

// Builds the controls and returns the client size they need.
SIZE layout(HWND window, AdvisorState& state) {
    const DialogUnits u = unitsOf(state.font);
    const int left = u.x(margin);
    const int right = u.x(width - margin);
    int y = u.y(margin);

    addControl(window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, adviceWhereId,
               RECT{left, y, right, y + u.y(12)}, state.whereFont);
    y += u.y(12 + 2);
    addControl(window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, adviceAttitudeId,
               RECT{left, y, right, y + u.y(lineHeight)}, state.font);
    y += u.y(lineHeight + gap);

    const int pictureTop = y;
    HWND picture = addAdvicePicture(window, advicePictureId, left, y, state.font);
    RECT placed{};
    // If the picture could not be made, the rectangle stays zero and the text column moves to the
    // left.
    if (picture != nullptr) GetWindowRect(picture, &placed);
    const int pictureWidth = placed.right - placed.left;
    const int pictureHeight = placed.bottom - placed.top;

    const int textLeft = left + pictureWidth + u.x(8);
    // Adds one label of the given number of text lines and moves y below it, so the order of the
    // calls is the order on the screen.
    const auto row = [&](int id, int lines, int extra = gap) {
        addControl(window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, id,
                   RECT{textLeft, y, right, y + u.y(lines * lineHeight)}, state.font);
        y += u.y(lines * lineHeight + extra);
    };
    row(adviceCompletionId, 2, 2);
    HWND bar = addControl(window, PROGRESS_CLASSW, L"", 0, adviceProgressId,
                          RECT{textLeft, y, right, y + u.y(8)}, state.font);
    SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    y += u.y(8 + 2 * gap);
    row(adviceUncertaintyId, 3);
    row(adviceMissingId, 6);
    addControl(window, L"STATIC",
               L"Touch the sphere where the red mark shows, the probe held as said above, then "
               L"press Next to take the point. Back drops the last touch.",
               SS_LEFT, 0, RECT{textLeft, y, right, y + u.y(4 * lineHeight)}, state.font);
    y += u.y(4 * lineHeight + gap);
    row(adviceLastPointId, 2);
    row(adviceCountId, 1);

    y = std::max(y, pictureTop + pictureHeight) + u.y(2 * gap);
    const int buttonsTop = y;
    const int bw = u.x(buttonWidth);
    const int bh = u.y(buttonHeight);
    const int spacing = u.x(4);
    // Places three buttons flush with the right margin: with base units of 6 by 13, right is 650,
    // a button 75 wide and the spacing 6, so Back starts at 650 - 225 - 12 = 413.
    int x = right - 3 * bw - 2 * spacing;
    addControl(window, L"BUTTON", L"< &Back", WS_TABSTOP | BS_PUSHBUTTON, adviceBackId,
               RECT{x, buttonsTop, x + bw, buttonsTop + bh}, state.font);
    x += bw + spacing;
    HWND next = addControl(window, L"BUTTON", L"&Next >", WS_TABSTOP | BS_DEFPUSHBUTTON,
                           adviceNextId, RECT{x, buttonsTop, x + bw, buttonsTop + bh}, state.font);
    x += bw + spacing;
    addControl(window, L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL,
               RECT{x, buttonsTop, x + bw, buttonsTop + bh}, state.font);
    SetFocus(next);
    return SIZE{u.x(width), buttonsTop + bh + u.y(margin)};
}

LRESULT CALLBACK advisorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // lpCreateParams is the last argument of CreateWindowExW, the address of the state;
            // stored here, it is in place before layout adds a control that could send WM_COMMAND.
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return 0;
        }
        case WM_COMMAND: {
            AdvisorState& state = stateOf(window);
            switch (LOWORD(wParam)) {
                case IDOK:  // Enter, from IsDialogMessage
                case adviceNextId:
                    takePoint(window, state);
                    return 0;
                case adviceBackId:
                    stepBack(window, state);
                    return 0;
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
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_CLOSE:
            // Returning 0 without DefWindowProcW keeps the window alive; it is destroyed in
            // runAdvisedTouches after the loop has seen ended.
            cancel(window, stateOf(window));
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool registerClass() {
    static bool registered = false;
    if (registered) return true;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = advisorProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = adviceWindowClass;
    registered = RegisterClassExW(&wc) != 0;
    return registered;
}

}  // namespace

bool runAdvisedTouches(HWND owner, HostSession& session, const BallValues& probe,
                       const BallValues& sphere, const VerrinAdvisorOptions& options,
                       int firstTouches, std::vector<ReadingRecord>& readings) {
    if (!registerClass()) {
        showMessage(owner, "The advised-touch window could not be registered.", MB_ICONERROR);
        return false;
    }
    AdvisorState state;
    state.session = &session;
    state.probe = probe;
    state.sphere = sphere;
    state.options = options;
    // The touches before the first shown, taken as advised; a refusal or the
    // stop rule on the way is met when the window asks.
    for (int i = 0; i < firstTouches; ++i) {
        std::string refusal;
        if (!adviseOn(state.readings, probe.r, sphere.r, options, state.advice, refusal) ||
            state.advice.stop != 0 || state.advice.suggestionCount <= 0) {
            break;
        }
        state.readings.push_back(
            takeSuggested(session.arm, state.advice.suggestions[0], options, probe.r, sphere.r));
        ++state.taken;
    }
    state.font = reinterpret_cast<HFONT>(SendMessageW(owner, WM_GETFONT, 0, 0));
    if (state.font == nullptr) state.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    state.whereFont = variantOf(state.font, FW_BOLD, 125);

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    const std::wstring title =
        widen(fmt::format("{} - Advised touches", session.library.string(VERRIN_IDS_TITLE)));
    HWND window = CreateWindowExW(exStyle, adviceWindowClass, title.c_str(), style, 0, 0, 100, 100,
                                  owner, nullptr, GetModuleHandleW(nullptr), &state);
    if (window == nullptr) {
        DeleteObject(state.whereFont);
        showMessage(owner, "The advised-touch window could not be opened.", MB_ICONERROR);
        return false;
    }
    const SIZE client = layout(window, state);
    RECT frame{0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    centreWindow(window);

    // Modal over the owner, with the keyboard of a dialog.
    EnableWindow(owner, FALSE);
    // The first advise may already end things, by a refusal, the stop rule or the limit; the
    // window is then never shown and the loop below does not run.
    if (advise(window, state)) {
        showAdviceText(window, state);
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        SetFocus(GetDlgItem(window, adviceNextId));
    }
    MSG msg{};
    bool quit = false;
    while (!state.ended) {
        // GetMessageW gives 0 for WM_QUIT and -1 for an error; both leave the loop, but only a
        // quit is posted again.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            quit = got == 0;
            break;
        }
        if (!IsDialogMessageW(window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The owner comes back before the window goes, so that it gets the focus.
    EnableWindow(owner, TRUE);
    DestroyWindow(window);
    DeleteObject(state.whereFont);
    // The loop here swallowed WM_QUIT, so it is posted again for the message loop further out.
    if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
    if (!state.completed) return false;
    readings = std::move(state.readings);
    return true;
}

}  // namespace verrin::host
