/*
 * Shows a running calibration in a modal dialog and blocks the caller until the run is over.
 * runProgressDialog passes the address of a ProgressState through the creation parameter into
 * DWLP_USER, where progressProc finds it again for later messages. A timer polls the session,
 * rewrites the controls and closes the dialog once the run has finished. Cancel only requests an
 * abort and leaves the closing to that same timer.
 */
#include "progress_dialog.h"

#include <string>

#include "text.h"

namespace verrin::host {

namespace {

constexpr UINT_PTR refreshTimer = 1;
constexpr UINT refreshMs = 200;

// Lives on runProgressDialog's stack. The pointer kept in the window stays valid because
// DialogBoxParamW returns only after the dialog is gone.
struct ProgressState {
    tools::CalibrationSession* run;
    bool repeat;
};

// The centres come from the live values, the radii from the run's input.
void refresh(HWND dialog, const ProgressState& state) {
    const tools::CalibrationValues v = state.run->currentValues();
    const tools::CalibrationInput& input = state.run->input();
    showBall(dialog, VERRIN_IDC_PROBE_X, v.probe, input.probe.r);
    showBall(dialog, VERRIN_IDC_SPHERE_X, v.sphere, input.sphere.r);
    showStatistics(dialog, v);
}

INT_PTR CALLBACK progressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG stores the pointer; Windows sends some messages, such as
    // WM_SETFONT, before that, hence the null checks below.
    auto* state = reinterpret_cast<ProgressState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            state = reinterpret_cast<ProgressState*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            // Until the first pass the getters still hold the previous run:
            // start from this run's own starting values.
            const tools::CalibrationInput& input = state->run->input();
            const double probe[3] = {input.probe.x, input.probe.y, input.probe.z};
            const double sphere[3] = {input.sphere.x, input.sphere.y, input.sphere.z};
            showBall(dialog, VERRIN_IDC_PROBE_X, probe, input.probe.r);
            showBall(dialog, VERRIN_IDC_SPHERE_X, sphere, input.sphere.r);
            centreWindow(dialog);
            SetForegroundWindow(dialog);
            SetTimer(dialog, refreshTimer, refreshMs, nullptr);
            return TRUE;
        }
        case WM_TIMER:
            if (wParam != refreshTimer || state == nullptr) break;
            refresh(dialog, *state);
            if (state->run->finished()) {
                std::string error;
                // The abort test comes before restart, so a cancelled run is not started again.
                // When restart returns false, control falls through to the closing steps.
                if (state->repeat && !state->run->abortRequested() && state->run->restart(error)) {
                    return TRUE;
                }
                KillTimer(dialog, refreshTimer);
                // The run may have ended between the refresh above and the finished() test, so the
                // final values are written once more.
                refresh(dialog, *state);
                EndDialog(dialog, IDOK);
            }
            return TRUE;
        case WM_COMMAND:
            // Cancel, Esc and the close box: the run stops at its next pass,
            // and the timer closes the dialog once the done event is set.
            if (LOWORD(wParam) == IDCANCEL && state != nullptr) {
                state->run->abort();
                EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
                return TRUE;
            }
            break;
        case WM_DESTROY:
            KillTimer(dialog, refreshTimer);
            break;
        default:
            break;
    }
    return FALSE;
}

}  // namespace

// Relies on consecutive control ids: firstEdit to firstEdit + 2 take X, Y and Z, and firstEdit + 3
// takes the radius.
void showBall(HWND dialog, int firstEdit, const double xyz[3], double radius) {
    for (int i = 0; i < 3; ++i) setItemText(dialog, firstEdit + i, formatValue(xyz[i]));
    setItemText(dialog, firstEdit + 3, formatValue(radius));
}

void showStatistics(HWND dialog, const tools::CalibrationValues& v) {
    setItemText(dialog, VERRIN_IDC_PROBE_2SIGMA, formatTwoSigma(v.probeFit.twoSigma));
    setItemText(dialog, VERRIN_IDC_PROBE_HALF_SPREAD, formatValue(v.probeFit.halfRange()));
    setItemText(dialog, VERRIN_IDC_PROBE_MAX_ADJUST, formatValue(v.probeFit.maxAdjust));
    setItemText(dialog, VERRIN_IDC_SPHERE_2SIGMA, formatTwoSigma(v.sphereFit.twoSigma));
    setItemText(dialog, VERRIN_IDC_SPHERE_HALF_SPREAD, formatValue(v.sphereFit.halfRange()));
    setItemText(dialog, VERRIN_IDC_SPHERE_MAX_ADJUST, formatValue(v.sphereFit.maxAdjust));
}

void centreWindow(HWND window) {
    RECT area{};
    HWND owner = GetWindow(window, GW_OWNER);
    // A hidden owner has no useful place on screen, so the work area is used instead, as it is
    // without an owner.
    if (owner != nullptr && IsWindowVisible(owner)) {
        GetWindowRect(owner, &area);
    } else {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT r{};
    GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // With an owner from 100 to 900 and a window 300 wide, x is 100 + (800 - 300) / 2 = 350.
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    // A window larger than the area would start at a negative position: 1000 wide in 0 to 800
    // gives -100, which becomes 0.
    SetWindowPos(window, nullptr, x < 0 ? 0 : x, y < 0 ? 0 : y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void runProgressDialog(HWND owner, const VerrinLibrary& library, tools::CalibrationSession& run,
                       bool repeat) {
    ProgressState state{&run, repeat};
    DialogBoxParamW(library.module(), MAKEINTRESOURCEW(VERRIN_IDD_SPHERE_CALIBRATION), owner,
                    progressProc, reinterpret_cast<LPARAM>(&state));
    // Also when the dialog could not be made: the readings must outlive the worker.
    run.wait();
}

}  // namespace verrin::host
