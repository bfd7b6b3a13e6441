#include "reports/residuals.h"

#include <algorithm>
#include <utility>

#include "geometry/geometry.h"
#include "statistics/robust_statistics.h"

namespace verrin::tools {

double median(std::vector<double> values) {
    return values.empty() ? 0.0 : statistics::sampleMedian(std::move(values));
}

ResidualReport computeResiduals(const std::vector<ReadingRecord>& readings, const BallValues& probe,
                                const BallValues& sphere, const VerrinCheckResult* check) {
    ResidualReport report;
    report.residuals.reserve(readings.size());
    const Vec3 sphereCentre = centre(sphere);
    for (const ReadingRecord& r : readings) {
        const Vec3 ball = ballCentre(r, centre(probe));
        report.residuals.push_back(length(ball - sphereCentre) - (sphere.r + probe.r));
    }
    report.flagged.assign(report.residuals.size(), false);
    if (check == nullptr || !std::isfinite(check->outlierThreshold)) return report;
    report.median = check->residualMedian;
    report.spread = check->residualSpread;
    report.limit = check->outlierThreshold;
    for (int k = 0; k < std::min(check->outlierCount, VERRIN_CHECK_MAX_OUTLIERS); ++k) {
        const int index = check->outlierIndex[k];
        if (index >= 0 && static_cast<std::size_t>(index) < report.flagged.size()) {
            report.flagged[static_cast<std::size_t>(index)] = true;
        }
    }
    return report;
}

}  // namespace verrin::tools
