#include "reports/residuals.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry/geometry.h"
#include "statistics/robust_statistics.h"

namespace verrin::tools {

namespace {

// Deviations below this are rounding, not a bad touch, whatever the spread.
constexpr double smallestFlagged = 1e-6;

}  // namespace

double median(std::vector<double> values) {
    return values.empty() ? 0.0 : statistics::sampleMedian(std::move(values));
}

ResidualReport computeResiduals(const std::vector<ReadingRecord>& readings, const BallValues& probe,
                                const BallValues& sphere) {
    ResidualReport report;
    report.residuals.reserve(readings.size());
    const Vec3 sphereCentre = centre(sphere);
    for (const ReadingRecord& r : readings) {
        const Vec3 ball = ballCentre(r, centre(probe));
        report.residuals.push_back(length(ball - sphereCentre) - (sphere.r + probe.r));
    }
    report.median = median(report.residuals);
    std::vector<double> deviations;
    deviations.reserve(report.residuals.size());
    for (double v : report.residuals) deviations.push_back(std::fabs(v - report.median));
    report.spread = statistics::madToSigma * median(deviations);
    report.limit = flagRatio * report.spread;
    for (double v : report.residuals) {
        const double deviation = std::fabs(v - report.median);
        report.flagged.push_back(deviation > report.limit && deviation > smallestFlagged);
    }
    return report;
}

}  // namespace verrin::tools
