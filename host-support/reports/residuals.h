// Per-reading residuals after a calibration: how far each reading's probe-ball
// centre lies from the fitted sphere surface, and which readings stand out.
// Standing out is the calibration check's call alone (its robust threshold
// and its outliers, verrin_check.h): the text report, the JSON, the plot and
// a second run without outliers all show the same bad touches.
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "verrin/verrin.h"
#include "verrin/verrin_check.h"

namespace verrin::tools {

struct ResidualReport {
    std::vector<double> residuals;  // per reading, in the length unit; + outside
    std::vector<bool> flagged;      // the check's outliers
    // The check's, at its optimum; NaN when there was no check or it could
    // not tell (then nothing is flagged).
    double median = std::numeric_limits<double>::quiet_NaN();
    double spread = std::numeric_limits<double>::quiet_NaN();  // the check's robust spread
    double limit = std::numeric_limits<double>::quiet_NaN();   // the check's outlier threshold

    // The check gave a threshold, so the flags mean something.
    bool judged() const { return std::isfinite(limit); }
};

// probe: the fitted offset with the ball radius; sphere: the fitted centre
// with the sphere radius. Each residual is |ball centre - sphere centre| -
// (sphere R + probe R). The flags, median, spread and threshold are check's
// (nullptr: none, nothing flagged).
ResidualReport computeResiduals(const std::vector<ReadingRecord>& readings, const BallValues& probe,
                                const BallValues& sphere, const VerrinCheckResult* check);

double median(std::vector<double> values);

}  // namespace verrin::tools
