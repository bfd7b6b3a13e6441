// Per-reading residuals after a calibration: how far each reading's probe-ball
// centre lies from the fitted sphere surface, and which readings stand out.
#pragma once

#include <vector>

#include "verrin/verrin.h"

namespace verrin::tools {

struct ResidualReport {
    std::vector<double> residuals;  // per reading, in the length unit; + outside
    std::vector<bool> flagged;      // further than limit from the median
    double median = 0.0;
    double spread = 0.0;  // robust standard deviation: 1.4826 x median absolute deviation
    double limit = 0.0;   // flagRatio x spread
};

inline constexpr double flagRatio = 3.0;

// probe: the fitted offset with the ball radius; sphere: the fitted centre
// with the sphere radius. Each residual is |ball centre - sphere centre| -
// (sphere R + probe R).
ResidualReport computeResiduals(const std::vector<ReadingRecord>& readings, const BallValues& probe,
                                const BallValues& sphere);

double median(std::vector<double> values);

}  // namespace verrin::tools
