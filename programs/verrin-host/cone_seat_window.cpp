/*
 * Shows a modal window that calibrates a probe from readings of its ball held in a cone seat, and
 * adds the button for it to a dialog. Readings come from the simulated arm through recordFromArm
 * or from a file through loadFile; both check their input and hand a ReadingsFile to
 * showProcedure, which solves the pivot, runs the articulation test and writes both reports to the
 * results box. runConeSeatWindow registers the class, passes its state to the window at creation
 * and pumps messages while the window exists.
 */
#include "cone_seat_window.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "readings/readings_file.h"
#include "reports/cone_seat_report.h"
#include "simulation/seat_simulator.h"
#include "text.h"

namespace verrin::host {

namespace {

constexpr wchar_t windowClass[] = L"VerrinConeSeat";

// closeButton is IDCANCEL because IsDialogMessageW turns Escape into that ID, so the key closes
// the window as the button does.
enum ControlId : int {
    recordButton = 100,
    countEdit,
    fileEdit,
    loadButton,
    probeEdit,
    resultsBox,
    closeButton = IDCANCEL,
};

constexpr int windowWidth = 720;
constexpr int windowHeight = 560;
// The simulated arm's recordings: as many readings as an operator takes in
// a few minutes, each recording with a new seed.
constexpr int defaultCount = 60;

// Reached by the handlers through the window's user data. A new one is made for each opening of
// the window, so the seeds begin at 1 again.
struct ConeSeatState {
    HostSession* session = nullptr;
    std::uint64_t nextSeed = 1;
};

ConeSeatState& stateOf(HWND window) {
    return *reinterpret_cast<ConeSeatState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Edit controls break lines at CR LF.
std::string withCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 20);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

HWND addControl(HWND parent, const wchar_t* type, const wchar_t* text, DWORD style, int x, int y,
                int w, int h, int id, DWORD exStyle = 0) {
    HWND control = CreateWindowExW(exStyle, type, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                                   parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 TRUE);
    return control;
}

// The pivot of the readings, then the articulation test with the offset in
// the probe edit, or with the pivot's own when it is empty.
void showProcedure(HWND window, const std::string& source, const tools::ReadingsFile& file) {
    const tools::PivotResult pivot = tools::solvePivot(file.readings);
    std::string text = fmt::format("Readings: {}\n\n", source);
    text += tools::pivotText(pivot, file.lineNumbers, false);
    // Starts as the pivot's own offset and is replaced only when the edit holds three good
    // numbers; a bad entry is reported and the test still runs with the pivot's.
    tools::Vec3 offset = tools::vec3(pivot.c.probe);
    const std::string given = itemText(window, probeEdit);
    std::string offsetFrom = "the pivot's offset";
    if (!given.empty()) {
        const std::vector<std::string_view> fields = tools::splitFields(given);
        double v[3] = {};
        bool ok = fields.size() == 3;
        // ok is also the loop's condition, so a wrong number of fields skips the loop, which keeps
        // fields[i] in range, and the first bad number ends it.
        for (std::size_t i = 0; ok && i < 3; ++i) {
            ok = tools::parseNumber(fields[i], v[i]) == tools::NumberStatus::ok;
        }
        if (!ok) {
            showMessage(window,
                        fmt::format("The probe offset \"{}\" is not three numbers X, Y, Z; the "
                                    "articulation test uses the pivot's offset.",
                                    given),
                        MB_ICONWARNING);
        } else {
            offset = tools::Vec3{v[0], v[1], v[2]};
            offsetFrom = "the offset given";
        }
    }
    text += fmt::format("\n\nWith {}:\n", offsetFrom);
    text +=
        tools::articulationText(tools::articulationTest(file.readings, offset), file.lineNumbers);
    setItemText(window, resultsBox, withCrLf(text));
    setWindowText(window, fmt::format("Cone seat - pivot {}",
                                      pivot.sound() ? "usable, no limit given" : "poor"));
}

void recordFromArm(HWND window) {
    ConeSeatState& state = stateOf(window);
    double count = 0.0;
    const std::string countText = itemText(window, countEdit);
    // The range is settled before the cast to int, which could not hold a very large number. The
    // last test refuses fractions: 12.5 becomes 12, and 12 differs from 12.5.
    if (tools::parseNumber(countText, count) != tools::NumberStatus::ok || count < 3.0 ||
        count > 100000.0 || count != static_cast<double>(static_cast<int>(count))) {
        showMessage(window,
                    fmt::format("The number of readings must be a whole number from 3 to "
                                "100000, not \"{}\".",
                                countText),
                    MB_ICONWARNING);
        return;
    }
    tools::SeatSimulationSettings settings;
    settings.count = static_cast<int>(count);
    // The seed used is kept in settings and shown with the results: 1 for the first recording, 2
    // for the next. A refused count returns earlier and uses up none.
    settings.seed = state.nextSeed++;
    // The session's arm lends its true probe offset, so the pivot is solved for the probe that arm
    // carries.
    settings.probe = state.session->arm.truth().probe;
    const tools::SeatSimulation simulation = tools::simulateSeat(settings);
    tools::ReadingsFile file;
    file.readings = simulation.readings;
    // The reports name readings by line number, and a recording has no lines; numbering from 1
    // gives them the reading's place instead.
    for (int i = 0; i < settings.count; ++i) file.lineNumbers.push_back(i + 1);
    showProcedure(window,
                  fmt::format("{} from the simulated arm (seed {}); \"line\" is the reading's "
                              "number",
                              settings.count, settings.seed),
                  file);
}

void loadFile(HWND window) {
    const std::string name = itemText(window, fileEdit);
    if (name.empty()) {
        showMessage(window, "Enter the name of a readings file.", MB_ICONWARNING);
        return;
    }
    const tools::ReadingsFile file = tools::readReadingsFile(name);
    if (!file.errors.empty()) {
        const tools::ReadError& e = file.errors.front();
        showMessage(window,
                    e.line == 0
                        ? fmt::format("The readings file {}: {}.", name, e.reason)
                        : fmt::format("The readings file {} has {} bad line{}; line {}: {}.", name,
                                      file.badLineCount, file.badLineCount == 1 ? "" : "s", e.line,
                                      e.reason),
                    MB_ICONWARNING);
        return;
    }
    if (file.readings.size() < static_cast<std::size_t>(tools::pivotSolvableReadings)) {
        showMessage(window,
                    fmt::format("The readings file {} has {} readings; a pivot calibration needs "
                                "at least {}.",
                                name, file.readings.size(), tools::pivotSolvableReadings),
                    MB_ICONWARNING);
        return;
    }
    showProcedure(window, name, file);
}

// Positions are in pixels; only the results box and the Close button follow windowWidth, so a
// narrower window would need the other controls moved, and none follows windowHeight.
void createControls(HWND window) {
    const int m = 10;
    addControl(window, L"BUTTON", L"Record from the simulated arm", BS_PUSHBUTTON | WS_TABSTOP, m,
               m, 210, 24, recordButton);
    addControl(window, L"STATIC", L"readings:", SS_LEFT, 230, m + 4, 60, 20, 0);
    addControl(window, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, 292, m, 70, 24, countEdit,
               WS_EX_CLIENTEDGE);
    setItemText(window, countEdit, fmt::format("{}", defaultCount));
    addControl(window, L"STATIC", L"From file:", SS_LEFT, m, m + 38, 70, 20, 0);
    addControl(window, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, 84, m + 34, 500, 24, fileEdit,
               WS_EX_CLIENTEDGE);
    addControl(window, L"BUTTON", L"Load", BS_PUSHBUTTON | WS_TABSTOP, 592, m + 34, 100, 24,
               loadButton);
    addControl(window, L"STATIC",
               L"Probe offset X,Y,Z for the articulation test (empty: the pivot's):", SS_LEFT, m,
               m + 72, 380, 20, 0);
    addControl(window, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, 392, m + 68, 300, 24, probeEdit,
               WS_EX_CLIENTEDGE);
    // windowWidth is the outer width, frame included, so 16 is taken off besides the two margins:
    // 720 - 20 - 16 = 684 pixels.
    HWND box = addControl(window, L"EDIT", L"",
                          ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_HSCROLL, m,
                          m + 102, windowWidth - 2 * m - 16, 360, resultsBox, WS_EX_CLIENTEDGE);
    // Replaces the font set by addControl with one of fixed pitch, in which columns of text line
    // up.
    SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), TRUE);
    setWindowText(box,
                  "Record readings from the simulated arm, or load a readings file of the "
                  "ball held in a cone seat.");
    addControl(window, L"BUTTON", L"Close", BS_PUSHBUTTON | WS_TABSTOP, windowWidth - 126, m + 470,
               100, 26, closeButton);
}

LRESULT CALLBACK coneSeatProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // Stored before the controls are made, so that a command from one of them finds the
            // state.
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            createControls(window);
            return 0;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case recordButton:
                    recordFromArm(window);
                    return 0;
                case loadButton:
                    loadFile(window);
                    return 0;
                case closeButton:
                    // Ends the loop in runConeSeatWindow, which asks IsWindow before it waits for
                    // another message.
                    DestroyWindow(window);
                    return 0;
                default:
                    break;
            }
            break;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void addConeSeatButton(HWND dialog) {
    RECT window{};
    GetWindowRect(dialog, &window);
    // The old client height is read before the dialog grows, since client.bottom is where the
    // button goes. The dialog gains 26 + 8 = 34 pixels, the button's height and a margin below it.
    RECT client{};
    GetClientRect(dialog, &client);
    const int height = 26;
    const int margin = 8;
    SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left,
                 window.bottom - window.top + height + margin, SWP_NOMOVE | SWP_NOZORDER);
    HWND button = CreateWindowExW(0, L"BUTTON", L"Cone seat...",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, margin,
                                  client.bottom, 110, height, dialog,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(coneSeatButtonId)),
                                  GetModuleHandleW(nullptr), nullptr);
    SendMessageW(button, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), TRUE);
}

void runConeSeatWindow(HWND owner, HostSession& session) {
    // The lambda runs on the first call only, as a class name can be registered only once; later
    // calls reuse the atom.
    static const ATOM registered = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof(c);
        c.lpfnWndProc = coneSeatProc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        c.lpszClassName = windowClass;
        return RegisterClassExW(&c);
    }();
    if (registered == 0) {
        showMessage(owner, "The cone-seat window could not be registered.", MB_ICONERROR);
        return;
    }
    auto state = std::make_unique<ConeSeatState>();
    state->session = &session;
    HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME, windowClass, L"Cone seat",
                                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                                  CW_USEDEFAULT, windowWidth, windowHeight, owner, nullptr,
                                  GetModuleHandleW(nullptr), state.get());
    if (window == nullptr) {
        showMessage(owner, "The cone-seat window could not be opened.", MB_ICONERROR);
        return;
    }
    EnableWindow(owner, FALSE);
    ShowWindow(window, SW_SHOW);
    MSG msg;
    while (IsWindow(window)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got == -1) break;
        // Gives the window the Tab, Enter and Escape of a dialog; what it handles must not be
        // dispatched again.
        if (!IsDialogMessageW(window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Enabled first, because a disabled window cannot take the focus. The owner was still disabled
    // when the window closed and could not be activated then, so it is brought to the front
    // explicitly.
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
}

}  // namespace verrin::host
