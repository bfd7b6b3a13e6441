// --auto --guided: the simulated arm touches where the advisor suggests until
// its stop rule holds, the advice printed after each touch, then the
// calibration of the touches taken, without a window.
#pragma once

#include "host_options.h"
#include "verrin_library.h"

namespace verrin::host {

// Returns the exit code: the calibration's (outcome/exit_codes.h), or bad
// input when the advisor refuses its limits or can suggest no touch.
int runGuidedAuto(const HostOptions& options, const VerrinLibrary& library);

}  // namespace verrin::host
