// A look at a calibration's readings before the library runs on them: the
// calibration check's joint fit of the offset and the centre, from the
// starting values, and the readings that lie grossly off it.
//
// The library fits the probe alone and refits the sphere in closed form at
// every step; a reading far off the others keeps each of its passes poor, and
// the run then goes through all its passes with solves that may run to their
// time limits: minutes instead of milliseconds (one reading 50 mm off at
// target 1 takes 125 s). The joint fit takes milliseconds, and its robust
// outlier test (median and spread of the residuals) picks such a reading out
// at once.
#pragma once

#include <string>
#include <vector>

#include "reports/check_report.h"
#include "session/calibration_input.h"

namespace verrin::tools {

// Gross readings named one by one; the rest are only counted.
inline constexpr std::size_t namedGrossReadings = 20;

struct Screening {
    bool fitted = false;  // the joint fit found an optimum; nothing else is set without one
    double residualMedian = 0.0;
    double outlierThreshold = 0.0;  // the check's: an outlier is further than this from the median
    // The library's probe two sigma the readings allow, about: two standard
    // deviations of the residuals at the optimum.
    double twoSigma = 0.0;
    int outliers = 0;  // the fit's outliers, gross or not
    // Outliers of the fit, each far enough off to hold the two sigma of the
    // readings at or above the library's refinementTwoSigma on its own:
    // 2 |residual - median| / sqrt(n) >= refinementTwoSigma.
    std::vector<OutlierLine> gross;
    // Whether the library's run may go through all its passes: there are
    // gross readings and the two sigma is above the target.
    bool mayRunLong = false;
    // Then the longest the run may take: every pass's probe solve to its limit.
    double longestSeconds = 0.0;
};

// Screens input's readings with its starting values and target.
Screening screenReadings(const CalibrationInput& input);

// Screens input and names its gross readings in its warnings ("file:line:"
// for each, then what they do to the run); with drop, leaves them out of
// input's readings, as long as they are at most a quarter of them and
// minReadings would be left, and says so.
Screening screenCalibration(CalibrationInput& input, bool drop);

// The warnings screenCalibration(input, false) would add to input's, without
// touching input: for a screening made while the library already runs on it.
std::vector<std::string> screeningWarnings(const CalibrationInput& input);

}  // namespace verrin::tools
