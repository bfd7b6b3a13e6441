// The exit code of a finished calibration, the same for every program that
// reports one.
#pragma once

#include "reports/calibration_report.h"

namespace verrin::exit_code {

// Stopped, then the target, then the check's verdict. Whether the report
// reached its reader is the caller's to know: outputFailed comes before this.
int ofCalibration(const tools::CalibrationReport& report);

}  // namespace verrin::exit_code
