// The guided procedure: one window per instruction step with the group's
// header, the step's text and picture from Verrin.dll, and a point taken by
// the simulated arm for each step.
#pragma once

#include <windows.h>

#include <vector>

#include "host_session.h"

namespace verrin::host {

// Control IDs of the window, for the GUI tests.
inline constexpr int digitizeHeaderId = 1101;
inline constexpr int digitizePositionId = 1102;
inline constexpr int digitizePictureId = 1103;
inline constexpr int digitizeStepTextId = 1104;
inline constexpr int digitizeHintId = 1105;
inline constexpr int digitizeLastPointId = 1106;
inline constexpr int digitizeCountId = 1107;
inline constexpr int digitizeProgressId = 1108;
inline constexpr int digitizeBackId = 1110;
inline constexpr int digitizeNextId = 1111;  // Enter too; "Finish" on the last step
inline constexpr wchar_t digitizeWindowClass[] = L"VerrinHostDigitize";

// Runs modally over owner, starting at step firstStep (1-based) with the
// points of the steps before it already taken. Returns true with one reading
// per step when the last point is taken, false when the operator cancels.
bool runDigitize(HWND owner, HostSession& session, const BallValues& probe,
                 const BallValues& sphere, int firstStep, std::vector<ReadingRecord>& readings);

}  // namespace verrin::host
