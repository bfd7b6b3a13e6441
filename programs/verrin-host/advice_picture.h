// The sphere of the advised-touch window: its cells on the two halves as the
// main dialog's picture shows the touches (upper half seen from above, lower
// from below), each cell shaded by its touches and whether it is within
// reach, and the touches the advisor suggests, the next one in red. Drawn
// with GDI from the advice alone.
#pragma once

#include <windows.h>

#include "verrin/verrin_analysis.h"

namespace verrin::host {

// The picture's size in pixels.
inline constexpr int advicePictureWidth = 400;
inline constexpr int advicePictureHeight = 300;

// A child window of parent at (x, y) showing no advice yet, its text in font.
HWND addAdvicePicture(HWND parent, int id, int x, int y, HFONT font);

// Shows advice (nullptr: none yet).
void showAdvice(HWND picture, const VerrinAdvice* advice);

}  // namespace verrin::host
