/*
 * Shows a modal window that runs one of three verification tests on readings from a file or from
 * the simulated arm. Both buttons take the same path: the fields are checked into a report, a
 * recording is obtained, and showTest computes and writes the results, the verdict line and the
 * title. The window procedure finds the session through a state pointer kept in the window's user
 * data. The owner stays disabled while a message loop of its own serves the window.
 */
#include "verify_arm_window.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cone_seat_window.h"
#include "reports/verification_run.h"
#include "simulation/verification_simulator.h"
#include "text.h"
#include "text/number_fields.h"

namespace verrin::host {

namespace {

// IsDialogMessageW turns Escape into a command with IDCANCEL, so the key closes the window just as
// the button does.
constexpr int closeId = IDCANCEL;
constexpr int windowWidth = 900;
constexpr int windowHeight = 640;
// Marks an empty field or a radius not given. Test for it with std::isnan, since it compares
// unequal even to itself.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Lives in runVerifyArmWindow for one opening of the window; the session is borrowed. The seeds
// therefore start at 1 again each time the window is opened.
struct VerifyArmState {
    HostSession* session = nullptr;
    std::uint64_t nextSeed = 1;
};

// Valid once WM_CREATE has stored the pointer. Windows sends some messages before that, when the
// user data is still 0, so don't call this for messages in general.
VerifyArmState& stateOf(HWND window) {
    return *reinterpret_cast<VerifyArmState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Edit controls break lines at CR LF.
std::string withCrLf(const std::string& text) {
    std::string out;
    // Room for one added CR per 20 characters; text with shorter lines makes the string grow by
    // itself.
    out.reserve(text.size() + text.size() / 20);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

HWND addControl(HWND parent, const wchar_t* type, const wchar_t* text, DWORD style, int x, int y,
                int w, int h, int id, DWORD exStyle = 0) {
    // For a child window the menu argument carries the control's ID, the number that GetDlgItem
    // and WM_COMMAND use. Labels that are not looked up later pass 0.
    HWND control = CreateWindowExW(exStyle, type, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                                   parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    // Controls made by CreateWindowExW start with the old system font until they are sent another.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 TRUE);
    return control;
}

tools::VerificationKind chosenKind(HWND window) {
    if (IsDlgButtonChecked(window, verifyLocationId) == BST_CHECKED) {
        return tools::VerificationKind::location;
    }
    if (IsDlgButtonChecked(window, verifyLengthId) == BST_CHECKED) {
        return tools::VerificationKind::length;
    }
    // Size is the fallback, and also the button that createControls checks, so the window starts
    // on this test.
    return tools::VerificationKind::size;
}

// A number field: empty gives empty (NaN); anything but a finite number is
// refused with the field's name.
bool fieldNumber(HWND window, int id, const char* name, double& value) {
    const std::string text = itemText(window, id);
    // Set before the early return, so that an empty field reports success with NaN. Callers decide
    // whether empty is allowed: the MPE may be, the artefact's value may not.
    value = notANumber;
    if (text.find_first_not_of(" \t") == std::string::npos) return true;
    const std::vector<std::string_view> fields = tools::splitFields(text);
    // Exactly one field must come out: a text that splits in two is refused even if both parts are
    // numbers.
    if (fields.size() == 1 && tools::parseNumber(fields[0], value) == tools::NumberStatus::ok) {
        return true;
    }
    showMessage(window, fmt::format("{}: \"{}\" is not a number.", name, text), MB_ICONWARNING);
    return false;
}

// The values of the fields as the command takes its options, or false after
// saying which field is at fault.
bool collectReport(HWND window, tools::VerificationReport& report) {
    report = tools::VerificationReport{};
    report.kind = chosenKind(window);
    const bool size = report.kind == tools::VerificationKind::size;
    const bool length = report.kind == tools::VerificationKind::length;

    // The fields are views, so the text they are cut from is kept in a named string for as long as
    // they are used.
    const std::string probeText = itemText(window, verifyProbeId);
    const std::vector<std::string_view> fields = tools::splitFields(probeText);
    // The radius starts as NaN, so three fields leave it unknown: "1,2,3" passes for location and
    // length but is refused for size below, while "1,2,3,0" is refused for every test.
    double v[4] = {0.0, 0.0, 0.0, notANumber};
    bool ok = fields.size() == 3 || fields.size() == 4;
    for (std::size_t i = 0; ok && i < fields.size(); ++i) {
        ok = tools::parseNumber(fields[i], v[i]) == tools::NumberStatus::ok;
    }
    if (ok && fields.size() == 4) ok = v[3] > 0.0;
    if (!ok) {
        showMessage(
            window,
            fmt::format("Probe: expected X,Y,Z,R (finite numbers, R above 0), found \"{}\".",
                        probeText),
            MB_ICONWARNING);
        return false;
    }
    if (size && std::isnan(v[3])) {
        showMessage(window, "Probe: the size test needs the ball radius: X,Y,Z,R.", MB_ICONWARNING);
        return false;
    }
    report.probe = BallValues{v[0], v[1], v[2], v[3]};

    double mpe = notANumber;
    double mpeForm = notANumber;
    if (!fieldNumber(window, verifyMpeId, "MPE", mpe) ||
        !fieldNumber(window, verifyMpeFormId, "MPE of the form", mpeForm)) {
        return false;
    }
    // Empty passes as NaN, while 0 and negative numbers are refused.
    if (!(std::isnan(mpe) || mpe > 0.0) || !(std::isnan(mpeForm) || mpeForm > 0.0)) {
        showMessage(window, "The MPE must be a number above 0 (or empty for no decision).",
                    MB_ICONWARNING);
        return false;
    }
    report.limit = mpe;
    // An empty form limit takes over the MPE: 0.05 with an empty form field gives 0.05 for both.
    // With both empty, both limits stay NaN.
    report.formLimit = std::isnan(mpeForm) ? mpe : mpeForm;

    // The location test uses no certificate value, so its fields are not read and whatever stands
    // in them cannot stop that test. Likewise, size and length read their own pair of fields and
    // ignore the other's.
    if (size || length) {
        const int valueId = size ? verifyDiameterId : verifyLengthValueId;
        const int uId = size ? verifyDiameterUId : verifyLengthUId;
        const char* name = size ? "Sphere diameter" : "Bar length";
        double value = notANumber;
        double u = notANumber;
        if (!fieldNumber(window, valueId, name, value) ||
            !fieldNumber(window, uId, "The certificate's U", u)) {
            return false;
        }
        if (std::isnan(value)) {
            showMessage(window,
                        fmt::format("{}: enter the value from the artefact's certificate.", name),
                        MB_ICONWARNING);
            return false;
        }
        // Unlike the value, U may be left empty and then counts as 0.
        if (std::isnan(u)) u = 0.0;
        if (!(value >= 0.0) || !(u >= 0.0)) {
            showMessage(window,
                        "The artefact's value and its uncertainty must be finite and not "
                        "negative.",
                        MB_ICONWARNING);
            return false;
        }
        report.artefact = value;
        report.artefactU = u;
    }
    return true;
}

// The test on the recording, shown as the command shows it; the verdict in
// its own line and in the title.
void showTest(HWND window, tools::VerificationReport report,
              const tools::VerificationRecording& recording) {
    // A refused recording overwrites the results, the verdict and the title, so that those of an
    // earlier test cannot be taken for this one's.
    if (!recording.refusal.empty()) {
        std::string text = recording.refusal + ".";
        const std::vector<tools::ReadError>& errors =
            recording.file.errors.empty() ? recording.markers.errors : recording.file.errors;
        if (!errors.empty()) {
            text += errors.front().line == 0 ? fmt::format("\n\n{}", errors.front().reason)
                                             : fmt::format("\n\nLine {}: {}", errors.front().line,
                                                           errors.front().reason);
        }
        setItemText(window, verifyResultsId, withCrLf(text));
        setItemText(window, verifyVerdictId, "Verdict: nothing was computed");
        setWindowText(window, "Verify arm - nothing was computed");
        showMessage(window, text, MB_ICONWARNING);
        return;
    }
    // Works on this function's own copy of the report and has to come first: the verdict and the
    // text below are both drawn from the report after the run.
    tools::runVerification(report, recording.file.readings, recording.markers,
                           recording.file.lineNumbers);
    const std::string verdict = tools::verificationVerdict(report);
    setItemText(window, verifyResultsId, withCrLf(tools::verificationText(report)));
    setItemText(window, verifyVerdictId, fmt::format("Verdict: {}", verdict));
    setWindowText(window, fmt::format("Verify arm - {}", verdict));
}

void loadFile(HWND window) {
    tools::VerificationReport report;
    // The fields are checked before the file is read; if one is refused, the results of the
    // previous test stay on display.
    if (!collectReport(window, report)) return;
    const std::string name = itemText(window, verifyFileId);
    if (name.empty()) {
        showMessage(window, "Enter the name of a readings file.", MB_ICONWARNING);
        return;
    }
    report.file = name;
    showTest(window, report, tools::readVerificationRecording(name));
}

// The simulated arm touches the artefact of the certificate's values with
// its own (true) probe, without errors put in; "line" is then the line of the
// recording's text.
void recordFromArm(HWND window) {
    VerifyArmState& state = stateOf(window);
    tools::VerificationReport report;
    if (!collectReport(window, report)) return;
    tools::VerificationSimulationSettings settings;
    settings.kind = report.kind;
    // The arm touches with its true probe, while the test computes with the probe typed in the
    // field. A wrong offset in the field therefore shows up as error in the result.
    settings.probe = state.session->arm.truth().probe;
    // Taken after the fields have passed, so a refused attempt uses up no seed. The first
    // recording has seed 1 and the next 2; the number shown in the report tells the recordings
    // apart.
    settings.seed = state.nextSeed++;
    // collectReport lets a value of 0 through; the simulation then keeps the default of its
    // settings, here and for the length below.
    if (report.kind == tools::VerificationKind::size && report.artefact > 0.0) {
        settings.diameter = report.artefact;
    }
    if (report.kind == tools::VerificationKind::length && report.artefact > 0.0) {
        settings.length = report.artefact;
    }
    // The readings are written out as a readings file's text and parsed back, so a simulated
    // recording goes through the same showTest path as a loaded one, markers and line numbers
    // included.
    const std::string text = tools::formatVerificationReadingsFile(
        tools::simulateVerification(settings), settings, "the host's simulated arm");
    report.file = fmt::format("the simulated arm (seed {})", settings.seed);
    showTest(window, report, tools::verificationRecordingOfText(report.file, text));
}

std::string probeDefault(const HostSession& session) {
    // The latest calibration's offset with the ball radius it was run with;
    // else the main dialog's starting values.
    BallValues p = session.probe;
    if (session.lastRun) {
        const tools::CalibrationValues& v = session.lastRun->values;
        p.x = v.probe[0];
        p.y = v.probe[1];
        p.z = v.probe[2];
    }
    // The form that collectReport splits again. formatValue shortens the numbers, so the test
    // computes with the values as shown, not with the session's full precision.
    return fmt::format("{},{},{},{}", formatValue(p.x), formatValue(p.y), formatValue(p.z),
                       formatValue(p.r));
}

// The order of creation is also the order in which Tab moves through the controls, so a new
// control belongs at its place in the row.
void createControls(HWND window, const HostSession& session) {
    const int m = 10;
    addControl(window, L"STATIC", L"Test:", SS_LEFT, m, m + 4, 40, 20, 0);
    // WS_GROUP here and on the file field below encloses the three radio buttons: choosing one
    // clears the other two, and the arrow keys stay among them.
    addControl(window, L"BUTTON", L"Probing size and form (test sphere)",
               BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 56, m, 230, 24, verifySizeId);
    addControl(window, L"BUTTON", L"Articulated location (cone seat)", BS_AUTORADIOBUTTON, 290, m,
               210, 24, verifyLocationId);
    addControl(window, L"BUTTON", L"Length (ball bar)", BS_AUTORADIOBUTTON, 504, m, 150, 24,
               verifyLengthId);
    CheckDlgButton(window, verifySizeId, BST_CHECKED);

    addControl(window, L"STATIC", L"Readings file:", SS_LEFT, m, m + 38, 90, 20, 0);
    addControl(window, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, 104, m + 34, 420, 24,
               verifyFileId, WS_EX_CLIENTEDGE);
    addControl(window, L"BUTTON", L"Load and verify", BS_PUSHBUTTON | WS_TABSTOP, 530, m + 34, 100,
               24, verifyLoadId);
    addControl(window, L"BUTTON", L"Simulated arm", BS_PUSHBUTTON | WS_TABSTOP, 636, m + 34, 98, 24,
               verifyRecordId);

    addControl(window, L"STATIC", L"Probe X,Y,Z,R:", SS_LEFT, m, m + 72, 90, 20, 0);
    addControl(window, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, 104, m + 68, 300, 24,
               verifyProbeId, WS_EX_CLIENTEDGE);
    setItemText(window, verifyProbeId, probeDefault(session));
    addControl(window, L"STATIC", L"MPE:", SS_LEFT, 420, m + 72, 34, 20, 0);
    addControl(window, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, 456, m + 68, 80, 24, verifyMpeId,
               WS_EX_CLIENTEDGE);
    addControl(window, L"STATIC", L"MPE form:", SS_LEFT, 548, m + 72, 60, 20, 0);
    addControl(window, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, 610, m + 68, 80, 24,
               verifyMpeFormId, WS_EX_CLIENTEDGE);

    addControl(window, L"STATIC", L"Sphere diameter:", SS_LEFT, m, m + 106, 100, 20, 0);
    addControl(window, L"EDIT", L"25.4", ES_AUTOHSCROLL | WS_TABSTOP, 112, m + 102, 90, 24,
               verifyDiameterId, WS_EX_CLIENTEDGE);
    addControl(window, L"STATIC", L"U:", SS_LEFT, 210, m + 106, 18, 20, 0);
    addControl(window, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, 230, m + 102, 80, 24,
               verifyDiameterUId, WS_EX_CLIENTEDGE);
    addControl(window, L"STATIC", L"Bar length:", SS_LEFT, 360, m + 106, 70, 20, 0);
    addControl(window, L"EDIT", L"500", ES_AUTOHSCROLL | WS_TABSTOP, 432, m + 102, 90, 24,
               verifyLengthValueId, WS_EX_CLIENTEDGE);
    addControl(window, L"STATIC", L"U:", SS_LEFT, 530, m + 106, 18, 20, 0);
    addControl(window, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, 550, m + 102, 80, 24,
               verifyLengthUId, WS_EX_CLIENTEDGE);

    addControl(window, L"STATIC", L"Verdict: -", SS_LEFT, m, m + 140, 500, 20, verifyVerdictId);
    HWND box = addControl(
        window, L"EDIT", L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_HSCROLL,
        m, m + 164, windowWidth - 2 * m - 16, 390, verifyResultsId, WS_EX_CLIENTEDGE);
    // Replaces the font that addControl has just set: with characters of one width, text laid out
    // in columns lines up.
    SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), TRUE);
    setWindowText(box,
                  "Choose the test, enter the certificate's value with its expanded uncertainty "
                  "and the MPE, then load a recording whose readings follow \"# position N\" "
                  "lines.");
    addControl(window, L"BUTTON", L"Close", BS_PUSHBUTTON | WS_TABSTOP, windowWidth - 126, m + 562,
               100, 26, closeId);
}

LRESULT CALLBACK verifyArmProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // The pointer is the last argument of CreateWindowExW in runVerifyArmWindow. It must
            // be stored before createControls is called, because stateOf reads it in that very
            // call.
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            createControls(window, *stateOf(window).session);
            return 0;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case verifyLoadId:
                    loadFile(window);
                    return 0;
                case verifyRecordId:
                    recordFromArm(window);
                    return 0;
                case closeId:
                    DestroyWindow(window);
                    return 0;
                default:
                    break;
            }
            break;
        case WM_CLOSE:
            // Destroying the window is enough to end the modal loop, which tests IsWindow. A
            // PostQuitMessage here would end the whole program instead.
            DestroyWindow(window);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// Call it once the Cone seat button exists, as this button takes its top and height from that one.
void addVerifyArmButton(HWND dialog) {
    // On the row of the Cone seat button, which made room for it.
    HWND coneSeat = GetDlgItem(dialog, coneSeatButtonId);
    RECT rect{};
    if (coneSeat != nullptr) {
        GetWindowRect(coneSeat, &rect);
        // Screen to client coordinates; the rectangle is passed as its two corner points.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    } else {
        RECT client{};
        GetClientRect(dialog, &client);
        // Without that button a rectangle of no width stands in at the lower left: its right edge
        // of 8 puts the new button at x = 16, and its height is 34 - 8 = 26.
        rect = RECT{8, client.bottom - 34, 8, client.bottom - 8};
    }
    HWND button = CreateWindowExW(0, L"BUTTON", L"Verify arm...",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                  rect.right + 8, rect.top, 110, rect.bottom - rect.top, dialog,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(verifyArmButtonId)),
                                  GetModuleHandleW(nullptr), nullptr);
    SendMessageW(button, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), TRUE);
}

void runVerifyArmWindow(HWND owner, HostSession& session, const std::string& file) {
    // Registered once per process, at the first call, since registering the same class name again
    // would fail. A failure is remembered too, and later calls then end at the message below.
    static const ATOM registered = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof(c);
        c.lpfnWndProc = verifyArmProc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // Windows expects a system colour's index plus one here, so that index 0 is not mistaken
        // for no brush.
        c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        c.lpszClassName = verifyArmWindowClass;
        return RegisterClassExW(&c);
    }();
    if (registered == 0) {
        showMessage(owner, "The Verify arm window could not be registered.", MB_ICONERROR);
        return;
    }
    auto state = std::make_unique<VerifyArmState>();
    state->session = &session;
    HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME, verifyArmWindowClass, L"Verify arm",
                                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                                  CW_USEDEFAULT, windowWidth, windowHeight, owner, nullptr,
                                  GetModuleHandleW(nullptr), state.get());
    if (window == nullptr) {
        showMessage(owner, "The Verify arm window could not be opened.", MB_ICONERROR);
        return;
    }
    // Disabled after the window is known to exist, so the failure returns above leave the owner
    // usable.
    EnableWindow(owner, FALSE);
    ShowWindow(window, SW_SHOW);
    // The fields are filled first because loadFile reads them back from the controls. The size
    // test runs, as its button is the one checked at creation; a NaN in the session leaves the MPE
    // empty.
    if (!file.empty()) {
        setItemText(window, verifyFileId, file);
        if (!std::isnan(session.verifyMpe)) {
            setItemText(window, verifyMpeId, formatValue(session.verifyMpe));
        }
        loadFile(window);
    }
    MSG msg;
    while (IsWindow(window)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT was meant for the program's outer loop but has been taken off the queue
            // here, so it is posted again with its exit code.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got == -1) break;
        // Handles Tab, the arrow keys and Escape. A message it has processed must not be
        // dispatched a second time.
        if (!IsDialogMessageW(window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    EnableWindow(owner, TRUE);
    // After a normal close the window vanished while the owner was still disabled, so Windows may
    // have activated another one; this brings the owner back to the front.
    SetForegroundWindow(owner);
}

}  // namespace verrin::host
