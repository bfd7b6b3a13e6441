// Advised touches: a window that shows after each touch where to touch next
// (the sphere's cells and the suggested touch, drawn by the host), the
// completion, the predicted uncertainty of the offset and what is still
// missing, and ends when the advisor's stop rule holds. The simulated arm
// takes each touch where the advisor suggests.
#pragma once

#include <windows.h>

#include <vector>

#include "guided_touches.h"
#include "host_session.h"

namespace verrin::host {

// Control IDs of the window, for the GUI tests.
inline constexpr int adviceWhereId = 1301;
inline constexpr int adviceAttitudeId = 1302;
inline constexpr int advicePictureId = 1303;
inline constexpr int adviceCompletionId = 1304;
inline constexpr int adviceProgressId = 1305;
inline constexpr int adviceUncertaintyId = 1306;
inline constexpr int adviceMissingId = 1307;
inline constexpr int adviceLastPointId = 1308;
inline constexpr int adviceCountId = 1309;
inline constexpr int adviceBackId = 1310;
inline constexpr int adviceNextId = 1311;  // Enter too
inline constexpr wchar_t adviceWindowClass[] = L"VerrinHostAdvisor";

// Runs modally over owner, with the first firstTouches touches already
// taken as advised. Returns true with the readings once the stop rule holds
// (or the touches reach maxGuidedTouches, which a box says), false when the
// operator cancels or the advisor refuses (a box says why).
bool runAdvisedTouches(HWND owner, HostSession& session, const BallValues& probe,
                       const BallValues& sphere, const VerrinAdvisorOptions& options,
                       int firstTouches, std::vector<ReadingRecord>& readings);

}  // namespace verrin::host
