// The calibration engine: the one context and request of the process, and
// the start of a calibration on the worker thread. The exports reach the
// calibration only here.
#pragma once

#include "calibration/calibration_context.h"
#include "calibration/calibration_input.h"
#include "platform/platform.h"

namespace verrin {

// The process's context, constructed when the library loads.
CalibrationContext& calibrationContext();

// Fills the request and starts the worker; returns 1 when it started, 0 when a
// calibration is running or no thread could be created.
int startCalibration(platform::EventHandle abortEvent, platform::EventHandle doneEvent,
                     const CalibrationInput& input);

}  // namespace verrin
