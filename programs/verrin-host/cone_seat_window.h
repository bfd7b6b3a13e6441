// The host's second procedure, "Cone seat": readings of the probe ball held
// in a kinematic seat, from the simulated arm or a readings file, with the
// pivot calibration and the articulation test of them.
#pragma once

#include <windows.h>

#include "host_session.h"

namespace verrin::host {

// The main dialog's button that opens the procedure, added below its own
// controls (dialog 140 of the DLL has no place for it).
inline constexpr int coneSeatButtonId = 1201;
void addConeSeatButton(HWND dialog);

// Runs the procedure's window modally over owner until it is closed.
void runConeSeatWindow(HWND owner, HostSession& session);

}  // namespace verrin::host
