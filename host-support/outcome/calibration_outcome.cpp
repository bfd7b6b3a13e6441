/*
 * Picks one exit code per report; the first condition that applies wins, so an aborted run gives
 * 130 even with its target missed.
 */
#include "outcome/calibration_outcome.h"

#include "outcome/exit_codes.h"

namespace verrin::exit_code {

int ofCalibration(const tools::CalibrationReport& report) {
    if (report.aborted) return aborted;
    if (!report.targetMet()) return targetMissed;
    return report.accepted() ? success : checkRejected;
}

}  // namespace verrin::exit_code
