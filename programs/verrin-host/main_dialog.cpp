/*
 * Runs the calibration dialog of Verrin.dll with the host's own controls added, and turns its
 * latest run into an exit code. The caller's HostSession hangs on the dialog's user data and
 * carries values, readings and results between the actions. Each action reads the edits first,
 * gathers readings from a file, a guided procedure or advised touches, and hands a request to
 * calibrate. That runs it under the progress dialog, keeps the outcome in the session and fills
 * the dialog with it, the fitted balls becoming the next starting values.
 */
#include "main_dialog.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#include "advisor_window.h"
#include "cone_seat_window.h"
#include "coverage_picture.h"
#include "digitize_window.h"
#include "host_uncertainty.h"
#include "outcome/calibration_outcome.h"
#include "plots/coverage_plot.h"
#include "progress_dialog.h"
#include "readings_input.h"
#include "reports/check_report.h"
#include "session/calibration_input.h"
#include "session/calibration_session.h"
#include "text.h"
#include "verify_arm_window.h"

namespace verrin::host {

namespace {

// mainProc posts these to its own dialog to open the screen of --show. They share one switch with
// the system's messages, so each needs a number of its own from WM_APP up.
constexpr UINT openStepMessage = WM_APP + 1;
constexpr UINT openProgressMessage = WM_APP + 2;
constexpr UINT takeGuidedMessage = WM_APP + 3;
constexpr UINT openVerifyArmMessage = WM_APP + 40;
constexpr UINT openAdvisorMessage = WM_APP + 4;

// Ties an edit to the name used for it in complaints, so that one loop can read all eight.
struct BallField {
    int id;
    const char* name;
};

// In the order of the two BallValues records.
constexpr std::array<BallField, 8> ballFields = {{
    {VERRIN_IDC_PROBE_X, "Probe X"},
    {VERRIN_IDC_PROBE_Y, "Probe Y"},
    {VERRIN_IDC_PROBE_Z, "Probe Z"},
    {VERRIN_IDC_PROBE_R, "Probe R"},
    {VERRIN_IDC_SPHERE_X, "Sphere X"},
    {VERRIN_IDC_SPHERE_Y, "Sphere Y"},
    {VERRIN_IDC_SPHERE_Z, "Sphere Z"},
    {VERRIN_IDC_SPHERE_R, "Sphere R"},
}};

// Valid only after WM_INITDIALOG has stored the pointer. The session must outlive the dialog,
// which holds because runMainDialog blocks until the dialog has closed.
HostSession& sessionOf(HWND dialog) {
    return *reinterpret_cast<HostSession*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// The focus moves after the message, so that it ends up in the field. Selecting from 0 to -1 marks
// the whole text, and typing then replaces the bad value. With focusId 0 the focus is left alone.
void complain(HWND dialog, std::string_view text, int focusId) {
    showMessage(dialog, text, MB_ICONWARNING);
    if (focusId != 0) {
        HWND edit = GetDlgItem(dialog, focusId);
        SetFocus(edit);
        SendMessageW(edit, EM_SETSEL, 0, -1);
    }
}

// The finite number in the edit id; on anything else says what is wrong
// with the field called name and gives it the focus. text: the edit's text,
// without blanks around it.
bool readNumber(HWND dialog, int id, const char* name, double& value, std::string& text) {
    text = itemText(dialog, id);
    const std::size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first);
    // For " 1.5 " the line before leaves "1.5 ", and erasing from index 3 gives "1.5". For an
    // empty text the search returns npos, npos + 1 wraps to 0, and erasing from 0 does nothing.
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty()) {
        complain(dialog, fmt::format("{} is empty: enter a number.", name), id);
        return false;
    }
    switch (tools::parseNumber(text, value)) {
        case tools::NumberStatus::ok:
            return true;
        case tools::NumberStatus::notANumber:
            complain(dialog, fmt::format("{} is not a number: \"{}\".", name, text), id);
            return false;
        case tools::NumberStatus::notFinite:
            complain(dialog, fmt::format("{} is not a finite number: \"{}\".", name, text), id);
            return false;
    }
    // A status outside the three cases counts as a refusal too, so value is used only after ok.
    return false;
}

// The eight edits as two BallValues; on a bad field says which and why.
bool readBallEdits(HWND dialog, BallValues& probe, BallValues& sphere) {
    // The numbers gather here first, so probe and sphere change only when all eight fields are
    // good. Reading stops at the first bad one, which gives a single complaint at a time.
    double values[8] = {};
    for (std::size_t i = 0; i < ballFields.size(); ++i) {
        const BallField& f = ballFields[i];
        std::string trimmed;
        if (!readNumber(dialog, f.id, f.name, values[i], trimmed)) return false;
        const bool radius = f.id == VERRIN_IDC_PROBE_R || f.id == VERRIN_IDC_SPHERE_R;
        // readNumber has already kept out NaN and infinities; what is left to refuse is 0 and
        // below. Centres may have any sign.
        if (radius && !(values[i] > 0.0)) {
            complain(
                dialog,
                fmt::format("{} is a radius and must be greater than 0, not {}.", f.name, trimmed),
                f.id);
            return false;
        }
    }
    // Relies on the order of ballFields: entries 0 to 3 are the probe, 4 to 7 the sphere, each as
    // X, Y, Z, R.
    probe = BallValues{values[0], values[1], values[2], values[3]};
    sphere = BallValues{values[4], values[5], values[6], values[7]};
    return true;
}

// The edits are what counts for the next run: OK and Digitize... read the starting values back
// from them, not from the session.
void showEdits(HWND dialog, const BallValues& probe, const BallValues& sphere) {
    const double p[3] = {probe.x, probe.y, probe.z};
    const double s[3] = {sphere.x, sphere.y, sphere.z};
    showBall(dialog, VERRIN_IDC_PROBE_X, p, probe.r);
    showBall(dialog, VERRIN_IDC_SPHERE_X, s, sphere.r);
}

// The target accuracy of the next run: the host's own field beside the
// template's buttons, filled from --target.
constexpr int targetLabelId = 1205;  // 1201 is the Cone seat button
// The host's controls share one set of ids with the template's, so a new control needs a number
// that neither uses.
constexpr int targetFieldId = 1202;

void addTargetField(HWND dialog, double target) {
    // In the template's free column under Cancel, in its own dialog units.
    RECT label{279, 96, 279 + 50, 96 + 8};
    // Dialog units scale with the dialog's font; MapDialogRect turns them into the pixels
    // CreateWindowExW wants, so the field keeps its place among the template's controls.
    RECT edit{279, 106, 279 + 50, 106 + 14};
    MapDialogRect(dialog, &label);
    MapDialogRect(dialog, &edit);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const WPARAM font = SendMessageW(dialog, WM_GETFONT, 0, 0);
    // The caption has to be created directly before its edit: a static control cannot take the
    // focus, so its mnemonic, Alt+T, goes to the next control in the tab order.
    HWND caption = CreateWindowExW(
        0, L"STATIC", L"&Target:", WS_CHILD | WS_VISIBLE | SS_LEFT, label.left, label.top,
        label.right - label.left, label.bottom - label.top, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(targetLabelId)), instance, nullptr);
    HWND field = CreateWindowExW(
        WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
        edit.left, edit.top, edit.right - edit.left, edit.bottom - edit.top, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(targetFieldId)), instance, nullptr);
    // Controls made with CreateWindowExW start out with the system font, so they are given the
    // dialog's own to match the template.
    SendMessageW(caption, WM_SETFONT, font, TRUE);
    SendMessageW(field, WM_SETFONT, font, TRUE);
    // The shortest text that reads back to the value.
    setItemText(dialog, targetFieldId, fmt::format("{}", target));
}

// The target in its field: a number above 0; on anything else says why.
bool readTarget(HWND dialog, double& target) {
    std::string text;
    double value = 0.0;
    if (!readNumber(dialog, targetFieldId, "Target", value, text)) return false;
    if (!(value > 0.0)) {
        complain(dialog,
                 fmt::format("Target is the accuracy to reach and must be greater than 0, not {}.",
                             text),
                 targetFieldId);
        return false;
    }
    // Written only once the field has passed. Callers hand in session.target itself, and a bad
    // entry leaves the previous target standing.
    target = value;
    return true;
}

// The tolerance of the offset's uncertainty: the host's own field under the
// target's, filled from --tolerance; empty for none.
constexpr int toleranceLabelId = 1262;
// As for the target, the label and the edit have ids of their own; readTolerance finds the edit by
// this one.
constexpr int toleranceFieldId = 1263;

void addToleranceField(HWND dialog, double tolerance) {
    // The target's edit ends at 106 + 14 = 120 dialog units, so this label starts just below it at
    // 124 and the edit follows at 134.
    RECT label{279, 124, 279 + 50, 124 + 8};
    RECT edit{279, 134, 279 + 50, 134 + 14};
    MapDialogRect(dialog, &label);
    MapDialogRect(dialog, &edit);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const WPARAM font = SendMessageW(dialog, WM_GETFONT, 0, 0);
    HWND caption = CreateWindowExW(
        0, L"STATIC", L"T&olerance U:", WS_CHILD | WS_VISIBLE | SS_LEFT, label.left, label.top,
        label.right - label.left, label.bottom - label.top, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(toleranceLabelId)), instance, nullptr);
    HWND field = CreateWindowExW(
        WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
        edit.left, edit.top, edit.right - edit.left, edit.bottom - edit.top, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(toleranceFieldId)), instance, nullptr);
    SendMessageW(caption, WM_SETFONT, font, TRUE);
    SendMessageW(field, WM_SETFONT, font, TRUE);
    // Without a tolerance the edit stays empty, which readTolerance turns back into NaN, so the
    // two agree on what "none" looks like.
    if (std::isfinite(tolerance))
        setItemText(dialog, toleranceFieldId, fmt::format("{}", tolerance));
}

// The tolerance in its field: empty for none, else a number above 0; on
// anything else says why.
bool readTolerance(HWND dialog, double& tolerance) {
    // Blank text is sorted out before readNumber, which would complain about an empty field, while
    // here empty is a valid answer.
    const std::string raw = itemText(dialog, toleranceFieldId);
    if (raw.find_first_not_of(' ') == std::string::npos) {
        tolerance = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    std::string text;
    double value = 0.0;
    if (!readNumber(dialog, toleranceFieldId, "Tolerance U", value, text)) return false;
    if (!(value > 0.0)) {
        complain(dialog,
                 fmt::format("Tolerance U is the largest uncertainty of the offset accepted and "
                             "must be greater than 0, not {}; leave it empty for none.",
                             text),
                 toleranceFieldId);
        return false;
    }
    // Like the target, the caller's value changes only for a good field; a refused entry keeps the
    // tolerance that was set before.
    tolerance = value;
    return true;
}

bool fromFileTicked(HWND dialog) {
    return IsDlgButtonChecked(dialog, VERRIN_IDC_FROM_FILE) == BST_CHECKED;
}

// Keeps the tick and the name's edit in step: the name can be typed only while the box is ticked.
// Setting the tick this way sends no BN_CLICKED, so the file's header is not read as a side
// effect.
void setFromFile(HWND dialog, bool ticked) {
    CheckDlgButton(dialog, VERRIN_IDC_FROM_FILE, ticked ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(dialog, VERRIN_IDC_FILE_NAME), ticked ? TRUE : FALSE);
}

// A newly named readings file brings its starting values along, if its header
// has them. Problems with the file wait for OK.
void takeFileHeader(HWND dialog) {
    HostSession& session = sessionOf(dialog);
    if (!fromFileTicked(dialog)) return;
    const std::string name = itemText(dialog, VERRIN_IDC_FILE_NAME);
    // A name is read once. Without this, leaving the field again or pressing OK would put the
    // header's values back over numbers typed since.
    if (name.empty() || name == session.headerReadFrom) return;
    // Noted before the file is read, so a name that yields nothing is not tried again here until
    // the field holds a different one.
    session.headerReadFrom = name;
    const tools::ReadingsFile file = tools::readReadingsFile(name);
    // The two balls are independent: a header with the probe alone leaves the sphere's edits as
    // they are.
    if (file.probe) {
        const double p[3] = {file.probe->x, file.probe->y, file.probe->z};
        showBall(dialog, VERRIN_IDC_PROBE_X, p, file.probe->r);
    }
    if (file.sphere) {
        const double s[3] = {file.sphere->x, file.sphere->y, file.sphere->z};
        showBall(dialog, VERRIN_IDC_SPHERE_X, s, file.sphere->r);
    }
}

// The short form for the window title, for example "target 0.005 met, check good". A stopped run
// and a failed solve are named first, as the target then tells nothing.
std::string verdict(const tools::CalibrationReport& r) {
    if (r.aborted) return "stopped";
    if (!r.values.probeFit.twoSigma) return "the probe solve failed";
    std::string text = fmt::format("target {} {}", r.target, r.targetMet() ? "met" : "not met");
    if (r.check) text += r.check->good ? ", check good" : ", check poor";
    return text;
}

// The verdict and the check's findings, below the template's controls:
// read-only boxes of the host's own, since dialog 140 has no place for them.
constexpr int checkBoxId = 1200;
constexpr int verdictBoxId = 1203;
// The window grows by these heights and two margins, so a changed height carries through to the
// layout in addCheckBox.
constexpr int verdictBoxHeight = 62;  // pixels: four lines
constexpr int checkBoxHeight = 136;

void addCheckBox(HWND dialog) {
    // Measured before the window grows: the old lower edge of the client area is where the first
    // box goes.
    RECT client{};
    GetClientRect(dialog, &client);
    RECT window{};
    GetWindowRect(dialog, &window);
    const int margin = 8;
    // The growth is 62 + 136 + 2 * 8 = 214 pixels, exactly what the loop uses up: 62 + 8 for the
    // verdict and 136 + 8 for the check. A third box would need its share added here.
    SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left,
                 window.bottom - window.top + verdictBoxHeight + checkBoxHeight + 2 * margin,
                 SWP_NOMOVE | SWP_NOZORDER);
    const WPARAM font = SendMessageW(dialog, WM_GETFONT, 0, 0);
    int top = client.bottom;
    // The verdict fits its box; the findings can run longer.
    for (const auto& [id, height, scroll] :
         {std::tuple{verdictBoxId, verdictBoxHeight, DWORD{0}},
          std::tuple{checkBoxId, checkBoxHeight, DWORD{WS_VSCROLL}}}) {
        // Read-only edits let the text be selected and copied. Without ES_AUTOHSCROLL a multiline
        // edit wraps long lines at its width instead of running them out of sight.
        HWND box = CreateWindowExW(
            WS_EX_CLIENTEDGE, L"EDIT", L"",
            WS_CHILD | WS_VISIBLE | scroll | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, margin,
            top, client.right - 2 * margin, height, dialog,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
        SendMessageW(box, WM_SETFONT, font, TRUE);
        top += height + margin;
    }
    // These texts stand until showResults replaces them after a run.
    setItemText(dialog, verdictBoxId, "Verdict: no calibration yet.");
    setItemText(dialog, checkBoxId, "Check: no calibration yet.");
}

// The verdict as the verrin command leads its report with it.
std::string verdictText(const tools::CalibrationReport& r) {
    // Line ends at the end of the text would show as empty lines and use up the box's few lines,
    // so they are cut off first.
    std::string text = tools::formatVerdictText(r);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // A multiline edit breaks a line at CR LF and not at a lone line feed, so "a\nb" becomes
    // "a\r\nb".
    std::string lines;
    for (char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return lines;
}

// Builds the findings from the top down: the overall word, the offset's uncertainty, one line per
// reason, one per outlying point, then the uncertainty's own lines. Lines are joined with CR LF
// for the edit control.
std::string checkText(const tools::CalibrationReport& r) {
    if (!r.check) return "Check: not run.";
    const VerrinCheckResult& c = *r.check;
    std::string text = fmt::format("Check: {}.", c.good ? "good" : "poor");
    // An uncertainty that is NaN or infinite has no useful figure, and the standard errors are
    // left out along with it.
    if (std::isfinite(c.probeExpandedUncertainty)) {
        text += fmt::format(
            " Probe offset uncertainty {:.4f} (k = 2); standard errors X {:.4f}, "
            "Y {:.4f}, Z {:.4f}.",
            c.probeExpandedUncertainty, c.probeStandardError[0], c.probeStandardError[1],
            c.probeStandardError[2]);
    } else {
        text += " The uncertainty of the probe offset cannot be told.";
    }
    // The reasons are bits of one number; each set bit that reasonBits returns becomes a line,
    // worded with the figures of this check.
    for (unsigned bit : tools::reasonBits(c.reasons)) {
        text += "\r\n- " + tools::describeReason(bit, c, r.target);
    }
    // Indexes count from 0 but people count from 1: index 4 reads "Point 5". The line number is
    // added only when it is above 0, so readings that came from no file line are named by point
    // alone.
    for (const tools::OutlierLine& o : tools::outlierLines(c, r.lineNumbers)) {
        text += fmt::format(
            "\r\nPoint {} stands out by {:+.4f}{}: take point {} again.", o.index + 1, o.residual,
            o.line > 0 ? fmt::format(" (line {})", o.line) : std::string(), o.index + 1);
    }
    // An empty text adds no line break, so the box does not end in a blank line.
    if (const std::string u = uncertaintyText(r); !u.empty()) text += "\r\n" + u;
    return text;
}

// Needs session.lastRun to be set, since it is dereferenced at once: calibrate sets it through
// keepRun, and WM_INITDIALOG tests it before calling.
void showResults(HWND dialog, HostSession& session) {
    const tools::CalibrationReport& r = *session.lastRun;
    // The fitted balls go to the session and the edits alike, so pressing OK again starts the next
    // run from this result, not from the values typed for this one.
    session.probe = r.fittedProbe();
    session.sphere = r.fittedSphere();
    showEdits(dialog, session.probe, session.sphere);
    showStatistics(dialog, r.values);
    setItemText(dialog, checkBoxId, checkText(r));
    setItemText(dialog, verdictBoxId, verdictText(r));
    // Report, readings and groups have to belong to the same run; keepRun replaces all three
    // together for that reason.
    const tools::TouchCoverage coverage =
        tools::touchCoverage(r, session.lastReadings, session.lastGroups);
    showCoverage(dialog, &coverage);
    setWindowText(dialog,
                  fmt::format("{} - {}", session.library.string(VERRIN_IDS_TITLE), verdict(r)));
}

// Checks the request, runs it under the progress dialog and shows its
// outcome. A request the input's check refuses is named in a box, which puts
// the focus on focusId (when not 0).
void calibrate(HWND dialog, tools::CalibrationRequest request, bool repeat, int focusId) {
    // request is taken by value because it is moved on into the input. Both ways of refusing it
    // return before the session changes, so an earlier run's outcome stays shown and still decides
    // the exit code.
    HostSession& session = sessionOf(dialog);
    // The guided procedure takes one reading per step, in the steps' order.
    std::vector<int> groups;
    // The order of the readings gives their groups only for a full set of guided steps. Readings
    // from a file or from advised touches go on with an empty list, even if there are 29 of them.
    // The test must come before prepareCalibration, which the request is moved into.
    if (request.source == "digitized" && request.readings.size() == guidedSteps().size()) {
        for (const GuidedStep& step : guidedSteps()) groups.push_back(step.touch.group);
    }
    tools::CalibrationInput input;
    tools::InputProblem problem;
    if (!tools::prepareCalibration(std::move(request), input, problem)) {
        complain(dialog, fmt::format("The calibration cannot start: {}.", problem.message),
                 focusId);
        return;
    }
    // run lives only as long as this call; what is needed afterwards has to be taken out of it by
    // keepRun.
    tools::CalibrationSession run(session.library.exports);
    std::string error;
    // The dialog is hidden only after a successful start, so a refusal is reported over a dialog
    // that is still visible.
    if (!run.start(std::move(input), error)) {
        showMessage(dialog, fmt::format("The calibration did not start: {}.", error), MB_ICONERROR);
        return;
    }
    ShowWindow(dialog, SW_HIDE);
    runProgressDialog(dialog, session.library, run, repeat);
    // Stores the report before showResults, which reads it from the session. The tolerance comes
    // from the session too, so it must have been set before the run.
    session.keepRun(run, std::move(groups));
    showResults(dialog, session);
    // Shown again after the results are in, so it comes back already filled. Hiding it gave up the
    // foreground, which the next line asks for again.
    ShowWindow(dialog, SW_SHOW);
    SetForegroundWindow(dialog);
}

// The readings named in the dialog: the file when ticked, else the points of
// the latest guided procedure.
bool collectReadings(HWND dialog, tools::CalibrationRequest& request) {
    // Fills in the source and the readings only; the callers add starting balls and target. On
    // false the user has already been told why, so callers just return.
    HostSession& session = sessionOf(dialog);
    if (fromFileTicked(dialog)) {
        const std::string name = itemText(dialog, VERRIN_IDC_FILE_NAME);
        if (name.empty()) {
            complain(dialog, "Enter the name of a readings file after \"From file:\".",
                     VERRIN_IDC_FILE_NAME);
            return false;
        }
        tools::ReadingsFile file;
        std::string problem;
        if (!readCalibrationReadings(widen(name), file, problem)) {
            complain(dialog, problem, VERRIN_IDC_FILE_NAME);
            return false;
        }
        // Kept in the session only once the file could be read, so a mistyped name does not
        // replace the last good one.
        session.fileName = name;
        // The edits give the starting values; the header's already filled them.
        std::string error;
        if (!tools::requestFromReadingsFile(name, std::move(file), {}, {}, request, error)) {
            complain(dialog, error, VERRIN_IDC_FILE_NAME);
            return false;
        }
        return true;
    }
    // Without the tick there must be points from an earlier procedure. No single field is at
    // fault, hence 0 for the focus.
    if (session.digitized.empty()) {
        complain(dialog,
                 "There are no readings yet: take them with \"Digitize...\", or tick \"From "
                 "file:\" and name a readings file.",
                 0);
        return false;
    }
    // The source travels with the points, because calibrate decides by it whether their order
    // tells the groups.
    request.source = session.digitizedSource;
    // A copy: the request is used up by the run, while the points stay in the session for another
    // OK with other starting values.
    request.readings = session.digitized;
    return true;
}

// The focus for a refused request: the file's name, when it came from a file.
int readingsField(HWND dialog) { return fromFileTicked(dialog) ? VERRIN_IDC_FILE_NAME : 0; }

// Calibrates with what the dialog shows. Everything is read and checked before calibrate is
// called, and the first bad field ends the attempt with its own message.
void onOk(HWND dialog) {
    HostSession& session = sessionOf(dialog);
    // Pressing Enter triggers OK without taking the focus from the file's name, so a new name may
    // not have had its header read yet. It has to happen before the edits are read, as it can
    // change them.
    takeFileHeader(dialog);
    BallValues probe{};
    BallValues sphere{};
    if (!readBallEdits(dialog, probe, sphere)) return;
    if (!readTarget(dialog, session.target)) return;
    if (!readTolerance(dialog, session.tolerance)) return;
    tools::CalibrationRequest request;
    if (!collectReadings(dialog, request)) return;
    // The balls reach the session only after the readings are in hand, whereas target and
    // tolerance were stored as soon as their own fields passed.
    session.probe = probe;
    session.sphere = sphere;
    session.fromFile = fromFileTicked(dialog);
    request.probe = tools::StartingBall::known(probe);
    request.sphere = tools::StartingBall::known(sphere);
    request.target = session.target;
    // If the request is refused, the focus goes to the file's name when the readings came from
    // there.
    calibrate(dialog, std::move(request), false, readingsField(dialog));
}

// Button and --show step both come here: the button starts at step 1, the option at the step it
// names.
void digitize(HWND dialog, int firstStep) {
    HostSession& session = sessionOf(dialog);
    BallValues probe{};
    BallValues sphere{};
    if (!readBallEdits(dialog, probe, sphere)) return;
    if (!readTarget(dialog, session.target)) return;
    if (!readTolerance(dialog, session.tolerance)) return;
    std::vector<ReadingRecord> readings;
    // A procedure that was not completed changes neither the stored points nor the tick, so the
    // readings taken before remain usable.
    if (!runDigitize(dialog, session, probe, sphere, firstStep, readings)) return;
    // Copied here because the local readings are moved into the request further down.
    session.digitized = readings;
    session.digitizedSource = "digitized";
    session.probe = probe;
    session.sphere = sphere;
    session.fromFile = false;
    // With the tick cleared, the next OK calibrates these points again instead of going back to a
    // file.
    setFromFile(dialog, false);
    tools::CalibrationRequest request;
    request.source = "digitized";
    request.readings = std::move(readings);
    request.probe = tools::StartingBall::known(probe);
    request.sphere = tools::StartingBall::known(sphere);
    request.target = session.target;
    calibrate(dialog, std::move(request), false, 0);
}

// --show guided: every step of the guided procedure taken by the simulated
// arm without its windows, then calibrated as Digitize... would.
void takeWholeProcedure(HWND dialog) {
    HostSession& session = sessionOf(dialog);
    BallValues probe{};
    BallValues sphere{};
    if (!readBallEdits(dialog, probe, sphere)) return;
    if (!readTarget(dialog, session.target)) return;
    if (!readTolerance(dialog, session.tolerance)) return;
    std::vector<ReadingRecord> readings;
    for (const GuidedStep& step : guidedSteps()) {
        // The readings are added in the order of guidedSteps(), which calibrate depends on when it
        // pairs them with the steps' groups. The radii come from the edits, so both must have
        // passed readBallEdits.
        readings.push_back(session.arm.touch(step, probe.r, sphere.r));
    }
    // Stored as Digitize... stores its points, so a later OK can use them without another
    // procedure.
    session.digitized = readings;
    session.digitizedSource = "digitized";
    session.fromFile = false;
    setFromFile(dialog, false);
    tools::CalibrationRequest request;
    request.source = "digitized";
    request.readings = std::move(readings);
    request.probe = tools::StartingBall::known(probe);
    request.sphere = tools::StartingBall::known(sphere);
    request.target = session.target;
    calibrate(dialog, std::move(request), false, 0);
}

// The choice between the 29 steps and advised touches, in the row of the
// Cone seat button, at its right.
constexpr int stepsChoiceId = 1250;
// Kept next to stepsChoiceId because CheckRadioButton treats the two as the first and last of a
// range of ids.
constexpr int advisedChoiceId = 1251;

void addProcedureChoice(HWND dialog, bool advised) {
    RECT client{};
    GetClientRect(dialog, &client);
    const int height = 16;
    // Centres 16 pixels in a row 26 high that ends 8 above the lower edge: with the client's
    // bottom at 400 the top is 400 - 8 - 26 + 5 = 371.
    const int top = client.bottom - 8 - 26 + (26 - height) / 2;
    const WPARAM font = SendMessageW(dialog, WM_GETFONT, 0, 0);
    struct Item {
        int id;
        const wchar_t* className;
        const wchar_t* text;
        DWORD style;
        int width;
    };
    // WS_GROUP on the first radio button starts the group and the second one joins it, so ticking
    // one clears the other and the arrow keys move between them. The first item is plain text that
    // nothing looks up, so its id can be 0.
    const Item items[] = {
        {0, L"STATIC", L"Digitize... takes", SS_LEFT | SS_CENTERIMAGE, 92},
        {stepsChoiceId, L"BUTTON", L"the &29 steps", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP,
         92},
        {advisedChoiceId, L"BUTTON", L"&advised touches", BS_AUTORADIOBUTTON, 112},
    };
    // Starts at the right margin and steps back by the total width, 92 + 92 + 112 = 296 pixels, so
    // the row ends 8 pixels from the right edge however wide the dialog is.
    int x = client.right - 8;
    for (const Item& item : items) x -= item.width;
    for (const Item& item : items) {
        HWND control = CreateWindowExW(
            0, item.className, item.text, WS_CHILD | WS_VISIBLE | item.style, x, top, item.width,
            height, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)),
            GetModuleHandleW(nullptr), nullptr);
        SendMessageW(control, WM_SETFONT, font, TRUE);
        x += item.width;
    }
    CheckRadioButton(dialog, stepsChoiceId, advisedChoiceId,
                     advised ? advisedChoiceId : stepsChoiceId);
}

// Asks the control itself, so a choice made after the dialog opened counts; session.advisedChosen
// gives only the initial state.
bool advisedChosen(HWND dialog) {
    return IsDlgButtonChecked(dialog, advisedChoiceId) == BST_CHECKED;
}

// Digitize... with advised touches: the window of where to touch next until
// the advisor's stop rule holds, then the calibration as for the 29 steps.
// firstTouches: taken before the window opens (--show advisor).
void digitizeAdvised(HWND dialog, int firstTouches) {
    HostSession& session = sessionOf(dialog);
    BallValues probe{};
    BallValues sphere{};
    if (!readBallEdits(dialog, probe, sphere)) return;
    if (!readTarget(dialog, session.target)) return;
    // A copy, so the session keeps the limits from the command line while this run takes its
    // target from the field.
    VerrinAdvisorOptions options = session.advisor;
    options.targetTwoSigma = session.target;
    std::vector<ReadingRecord> readings;
    // When the window gives no readings the session is left as it was and no calibration follows.
    if (!runAdvisedTouches(dialog, session, probe, sphere, options, firstTouches, readings)) {
        return;
    }
    session.digitized = readings;
    // Marks the points as advised, which keeps calibrate from reading groups into their order,
    // both now and on a later OK.
    session.digitizedSource = "advised";
    session.probe = probe;
    session.sphere = sphere;
    session.fromFile = false;
    setFromFile(dialog, false);
    tools::CalibrationRequest request;
    request.source = "advised";
    request.readings = std::move(readings);
    request.probe = tools::StartingBall::known(probe);
    request.sphere = tools::StartingBall::known(sphere);
    request.target = session.target;
    calibrate(dialog, std::move(request), false, 0);
}

// The same path as OK, but with repeat set for the progress dialog. The readings come through
// collectReadings, and --show progress requires a file, so the box is ticked when this opens.
void showRepeatedProgress(HWND dialog) {
    BallValues probe{};
    BallValues sphere{};
    if (!readBallEdits(dialog, probe, sphere)) return;
    HostSession& session = sessionOf(dialog);
    if (!readTarget(dialog, session.target)) return;
    if (!readTolerance(dialog, session.tolerance)) return;
    tools::CalibrationRequest request;
    if (!collectReadings(dialog, request)) return;
    request.probe = tools::StartingBall::known(probe);
    request.sphere = tools::StartingBall::known(sphere);
    request.target = session.target;
    calibrate(dialog, std::move(request), true, readingsField(dialog));
}

// TRUE tells the dialog manager that a message was handled; for anything that falls out of the
// switch FALSE leaves it to the default handling.
INT_PTR CALLBACK mainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            // First of all, since the handlers and helpers reach the session through sessionOf.
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            HostSession& session = *reinterpret_cast<HostSession*>(lParam);
            setWindowText(dialog, session.library.string(VERRIN_IDS_TITLE));
            showEdits(dialog, session.probe, session.sphere);
            setItemText(dialog, VERRIN_IDC_FILE_NAME, session.fileName);
            // The session already holds this file's header values, with any --probe or --sphere
            // laid over them. Counting the name as read keeps takeFileHeader from putting the
            // header back on top.
            session.headerReadFrom = session.fileName;
            setFromFile(dialog, session.fromFile);
            addTargetField(dialog, session.target);
            addToleranceField(dialog, session.tolerance);
            // The order of these calls matters: this one starts at the client's lower edge and
            // lengthens the dialog, and addProcedureChoice later measures from the lower edge it
            // finds for the row it shares with the Cone seat button.
            addCheckBox(dialog);
            addConeSeatButton(dialog);
            addVerifyArmButton(dialog);
            addProcedureChoice(dialog, session.advisedChosen);
            addCoveragePicture(dialog);
            // A run made before the dialog opened, as by --show main with a file. It has to wait
            // until the boxes it writes to exist.
            if (session.lastRun) showResults(dialog, session);
            // Centred after the controls are added, because the dialog's height has changed by
            // then.
            centreWindow(dialog);
            SetForegroundWindow(dialog);
            // Posted, not called: these actions run windows of their own and would otherwise hold
            // up WM_INITDIALOG before the dialog is shown. session.show has one value, so at most
            // one message goes out.
            if (session.show == Screen::step) PostMessageW(dialog, openStepMessage, 0, 0);
            if (session.show == Screen::progress) PostMessageW(dialog, openProgressMessage, 0, 0);
            if (session.show == Screen::guided) PostMessageW(dialog, takeGuidedMessage, 0, 0);
            if (session.show == Screen::verify) PostMessageW(dialog, openVerifyArmMessage, 0, 0);
            if (session.show == Screen::advisor) PostMessageW(dialog, openAdvisorMessage, 0, 0);
            // TRUE lets the system give the focus to the first control that can take it.
            return TRUE;
        }
        case openStepMessage:
            digitize(dialog, sessionOf(dialog).showStep);
            return TRUE;
        case openProgressMessage:
            showRepeatedProgress(dialog);
            return TRUE;
        case takeGuidedMessage:
            takeWholeProcedure(dialog);
            return TRUE;
        case openVerifyArmMessage:
            runVerifyArmWindow(dialog, sessionOf(dialog), sessionOf(dialog).fileName);
            return TRUE;
        case openAdvisorMessage:
            digitizeAdvised(dialog, sessionOf(dialog).showTouches);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    onOk(dialog);
                    return TRUE;
                // Esc and the window's close button arrive here as well. The value passed to
                // EndDialog does not become the exit code; runMainDialog takes that from the
                // latest run.
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
                case VERRIN_IDC_DIGITIZE:
                    // The radio buttons are asked at the click, so the choice can change between
                    // one procedure and the next.
                    if (advisedChosen(dialog)) {
                        digitizeAdvised(dialog, 0);
                    } else {
                        digitize(dialog, 1);
                    }
                    return TRUE;
                case coneSeatButtonId:
                    runConeSeatWindow(dialog, sessionOf(dialog));
                    return TRUE;
                case verifyArmButtonId:
                    if (HIWORD(wParam) == BN_CLICKED) runVerifyArmWindow(dialog, sessionOf(dialog));
                    return TRUE;
                case VERRIN_IDC_FROM_FILE:
                    // setFromFile is given the box's present state to bring the name's edit in
                    // line with it. takeFileHeader comes after, and returns at once when the tick
                    // is off.
                    if (HIWORD(wParam) == BN_CLICKED) {
                        setFromFile(dialog, fromFileTicked(dialog));
                        takeFileHeader(dialog);
                    }
                    return TRUE;
                case VERRIN_IDC_FILE_NAME:
                    // Waits until the name's field is left, so that half-typed names are not
                    // opened as files at every keystroke.
                    if (HIWORD(wParam) == EN_KILLFOCUS) takeFileHeader(dialog);
                    return TRUE;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

}  // namespace

// The dialog is modal: this returns once it has closed, and session then holds whatever the last
// run left.
int runMainDialog(HostSession& session) {
    // The template lies in Verrin.dll's resources, so the library has to stay loaded while the
    // dialog is open. The session's address arrives in mainProc as the lParam of WM_INITDIALOG.
    const INT_PTR result =
        DialogBoxParamW(session.library.module(), MAKEINTRESOURCEW(VERRIN_IDD_VERRIN_CALIBRATION),
                        nullptr, mainProc, reinterpret_cast<LPARAM>(&session));
    // DialogBoxParamW returns -1 when it cannot create the dialog; the IDCANCEL of an ordinary
    // close cannot be mistaken for it.
    if (result == -1) {
        MessageBoxW(nullptr, L"Verrin.dll's dialog 140 could not be opened.", L"Verrin Calibration",
                    MB_OK | MB_ICONERROR);
        return exit_code::badInput;
    }
    // Closed before any run: no target was met.
    if (!session.lastRun) return exit_code::targetMissed;
    // The latest kept run decides, however many came before it. A request refused after it does
    // not count, as calibrate returns without replacing lastRun.
    return exit_code::ofCalibration(*session.lastRun);
}

}  // namespace verrin::host
