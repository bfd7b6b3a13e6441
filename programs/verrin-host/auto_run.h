// --auto: one calibration of a readings file without a window, reported as
// JSON.
#pragma once

#include "host_options.h"
#include "verrin_library.h"

namespace verrin::host {

// Returns the exit code (outcome/exit_codes.h), the verrin command's for the
// same outcome.
int runAuto(const HostOptions& options, const VerrinLibrary& library);

}  // namespace verrin::host
