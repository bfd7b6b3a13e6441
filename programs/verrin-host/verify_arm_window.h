// "Verify arm...": the re-verification tests of the arm with its calibrated
// probe (probing size and form on a test sphere, articulated location, length
// error on a ball bar) on a readings file or on a recording of the simulated
// arm, shown as the verrin command's verify shows them.
#pragma once

#include <windows.h>

#include "host_session.h"

namespace verrin::host {

// The main dialog's button that opens the window, beside "Cone seat...".
inline constexpr int verifyArmButtonId = 1241;  // 1200 to 1205 are the main dialog's own
void addVerifyArmButton(HWND dialog);

// Control IDs of the window, for the GUI tests.
inline constexpr int verifySizeId = 1301;  // the three tests' radio buttons
inline constexpr int verifyLocationId = 1302;
inline constexpr int verifyLengthId = 1303;
inline constexpr int verifyFileId = 1304;
inline constexpr int verifyLoadId = 1305;
inline constexpr int verifyRecordId = 1306;
inline constexpr int verifyProbeId = 1307;  // X,Y,Z,R
inline constexpr int verifyDiameterId = 1308;
inline constexpr int verifyDiameterUId = 1309;
inline constexpr int verifyLengthValueId = 1310;
inline constexpr int verifyLengthUId = 1311;
inline constexpr int verifyMpeId = 1312;
inline constexpr int verifyMpeFormId = 1313;
inline constexpr int verifyVerdictId = 1314;
inline constexpr int verifyResultsId = 1315;
inline constexpr wchar_t verifyArmWindowClass[] = L"VerrinVerifyArm";

// Runs the window modally over owner until it is closed; with file not
// empty, that file is loaded and its test run at once (the size test).
void runVerifyArmWindow(HWND owner, HostSession& session, const std::string& file = {});

}  // namespace verrin::host
