// The coverage figure of the latest run in the main dialog: the touch
// directions on the two halves of the sphere, drawn with GDI from the same
// data as the verrin command's plot (plots/coverage_plot.h).
#pragma once

#include <windows.h>

#include "plots/coverage_plot.h"

namespace verrin::host {

// The picture's control ID in the main dialog.
inline constexpr int coveragePictureId = 1204;

// Widens the dialog and puts the picture along its right edge, the full
// height of its client area.
void addCoveragePicture(HWND dialog);

// Shows coverage in the dialog's picture (nullptr: no calibration yet).
void showCoverage(HWND dialog, const tools::TouchCoverage* coverage);

}  // namespace verrin::host
