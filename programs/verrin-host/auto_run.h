// --auto: one calibration of a readings file without a window, reported as
// JSON.
#pragma once

#include "host_options.h"
#include "verrin_library.h"

namespace verrin::host {

// Returns the exit code: exitTargetMet, exitTargetMissed, exitCheckRejected or
// exitBadInput.
int runAuto(const HostOptions& options, const VerrinLibrary& library);

}  // namespace verrin::host
