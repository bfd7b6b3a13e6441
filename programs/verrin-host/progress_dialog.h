// Dialog 139 of Verrin.dll while a calibration runs: the live values and
// statistics, and Cancel to stop the run.
#pragma once

#include <windows.h>

#include "session/calibration_session.h"
#include "verrin_library.h"

namespace verrin::host {

// Shows the dialog over owner until the session's run is done. With repeat the
// run is started again each time it ends, and the dialog stays up until Cancel
// (screenshots).
void runProgressDialog(HWND owner, const VerrinLibrary& library, tools::CalibrationSession& run,
                       bool repeat);

// Fills the six value labels of dialog 139 or 140.
void showStatistics(HWND dialog, const tools::CalibrationValues& values);
// Fills the four edits of one ball: X, Y, Z from xyz, R from radius.
void showBall(HWND dialog, int firstEdit, const double xyz[3], double radius);

// Places a window in the middle of its owner, or of the screen.
void centreWindow(HWND window);

}  // namespace verrin::host
