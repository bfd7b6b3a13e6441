// The uncertainty of the offset as the host shows it: the linearised budget
// of the analysis library (milliseconds, on the calling thread; the Monte
// Carlo is the command's), decided against the host's tolerance when one is
// set.
#pragma once

#include <string>
#include <vector>

#include "reports/calibration_report.h"

namespace verrin::host {

// Works out the uncertainty of report's calibration on readings and keeps it
// in report, so that its verdict and exit code follow the decision as the
// command's do. tolerance: NaN for none. Nothing for a run that was stopped
// or checked no calibration.
void addUncertainty(tools::CalibrationReport& report, const std::vector<ReadingRecord>& readings,
                    double tolerance);

// Its lines for the check's box, joined by CR LF; "" when it was not worked
// out.
std::string uncertaintyText(const tools::CalibrationReport& report);

}  // namespace verrin::host
