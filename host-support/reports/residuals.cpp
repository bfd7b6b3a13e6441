/*
 * Measures how far each reading's ball centre lies from where it would be with ball and sphere
 * just touching, and lays the results out as table rows. computeResiduals handles one set of
 * readings with one probe and sphere, and takes limits and flags from the check. residualsOfRun
 * picks the probe and sphere, puts dropped readings back in their places, and merges in the flags
 * that computeResiduals found for the readings used.
 */
#include "reports/residuals.h"

#include <algorithm>
#include <utility>

#include "geometry/geometry.h"
#include "reports/calibration_report.h"
#include "statistics/robust_statistics.h"

namespace verrin::tools {

namespace {

// Positive when the centres are further apart than the two radii together, negative when closer:
// 25.02 apart with radii 15 and 10 gives 0.02.
std::vector<double> residualsAt(const std::vector<ReadingRecord>& readings, const BallValues& probe,
                                const BallValues& sphere) {
    std::vector<double> out;
    out.reserve(readings.size());
    const Vec3 sphereCentre = centre(sphere);
    for (const ReadingRecord& r : readings) {
        const Vec3 ball = ballCentre(r, centre(probe));
        out.push_back(length(ball - sphereCentre) - (sphere.r + probe.r));
    }
    return out;
}

bool finite(const double (&v)[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

// An empty list gives 0.0 and never reaches sampleMedian.
double median(std::vector<double> values) {
    return values.empty() ? 0.0 : statistics::sampleMedian(std::move(values));
}

ResidualReport computeResiduals(const std::vector<ReadingRecord>& readings, const BallValues& probe,
                                const BallValues& sphere, const VerrinCheckResult* check) {
    ResidualReport report;
    report.residuals = residualsAt(readings, probe, sphere);
    const std::size_t n = report.residuals.size();
    report.flagged.assign(n, false);
    report.dropped.assign(n, false);
    report.lines.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) report.readingNumbers.push_back(static_cast<int>(i) + 1);
    // Without a check or a finite threshold the residuals still stand, but nothing is flagged and
    // median, spread and limit keep their defaults.
    if (check == nullptr || !std::isfinite(check->outlierThreshold)) return report;
    report.median = check->residualMedian;
    report.spread = check->residualSpread;
    report.limit = check->outlierThreshold;
    // The cap bounds the loop even if outlierCount is larger than VERRIN_CHECK_MAX_OUTLIERS.
    for (int k = 0; k < std::min(check->outlierCount, VERRIN_CHECK_MAX_OUTLIERS); ++k) {
        const int index = check->outlierIndex[k];
        if (index >= 0 && static_cast<std::size_t>(index) < n) {
            report.flagged[static_cast<std::size_t>(index)] = true;
        }
    }
    return report;
}

ResidualReport residualsOfRun(const CalibrationReport& report,
                              const std::vector<ReadingRecord>& used,
                              const std::vector<ReadingRecord>& all) {
    const VerrinCheckResult* check = report.check ? &*report.check : nullptr;
    const bool atOptimum = check != nullptr && check->optimumFound != 0 &&
                           finite(check->optimumProbe) && finite(check->optimumSphere);
    const BallValues libraryProbe = report.fittedProbe();
    const BallValues librarySphere = report.fittedSphere();
    BallValues probe = libraryProbe;
    BallValues sphere = librarySphere;
    // Only the centres move to the optimum; both radii stay those of the library's fit.
    if (atOptimum) {
        probe = BallValues{check->optimumProbe[0], check->optimumProbe[1], check->optimumProbe[2],
                           libraryProbe.r};
        sphere = BallValues{check->optimumSphere[0], check->optimumSphere[1],
                            check->optimumSphere[2], librarySphere.r};
    }

    // The rows of the first run: each reading used in this run in order, the
    // dropped ones where they stood.
    std::vector<bool> droppedRow(all.size(), false);
    for (const OutlierLine& o : report.dropped) {
        if (o.index >= 0 && static_cast<std::size_t>(o.index) < all.size()) {
            droppedRow[static_cast<std::size_t>(o.index)] = true;
        }
    }
    // The full list is used only if the dropped rows account exactly for the difference: 20
    // readings with 2 marked need 18 used. A repeated index marks one row and an out-of-range one
    // none, so such a mismatch falls back to the used readings alone.
    const bool rowsKnown =
        !report.dropped.empty() && all.size() - static_cast<std::size_t>(std::count(
                                                    droppedRow.begin(), droppedRow.end(), true)) ==
                                       used.size();
    const std::vector<ReadingRecord>& rows = rowsKnown ? all : used;
    if (!rowsKnown) droppedRow.assign(used.size(), false);

    // Solved on the used readings because the check's outlier indices are applied to that list.
    // Only its limits and flags are kept; the table's residuals are worked out again over rows,
    // which may include dropped readings.
    const ResidualReport ofUsed = computeResiduals(used, probe, sphere, check);
    ResidualReport table;
    table.answer = atOptimum ? ResidualAnswer::optimum : ResidualAnswer::library;
    table.median = ofUsed.median;
    table.spread = ofUsed.spread;
    table.limit = ofUsed.limit;
    table.residuals = residualsAt(rows, probe, sphere);
    // The second column is filled only when the table shows the optimum and the library's finite
    // answer is away from it; otherwise it stays empty.
    const bool libraryAway =
        atOptimum && report.findings && report.resultFinite() &&
        (report.findings->answer == VERRIN_CHECK_ANSWER_AWAY ||
         report.findings->answer == VERRIN_CHECK_ANSWER_DIVERGED || report.librarySphereAway());
    if (libraryAway) table.libraryResiduals = residualsAt(rows, libraryProbe, librarySphere);

    // The line of the k-th reading used, and of each dropped one.
    std::vector<int> droppedLine(rows.size(), 0);
    for (const OutlierLine& o : report.dropped) {
        if (rowsKnown && o.index >= 0 && static_cast<std::size_t>(o.index) < rows.size()) {
            droppedLine[static_cast<std::size_t>(o.index)] = o.line;
        }
    }
    // Advances only on rows that were not dropped, since lineNumbers and the flags count used
    // readings. With row 2 of 5 dropped, rows 0, 1, 3 and 4 take k = 0, 1, 2 and 3.
    std::size_t k = 0;  // the reading of this run on the row
    for (std::size_t i = 0; i < rows.size(); ++i) {
        table.readingNumbers.push_back(static_cast<int>(i) + 1);
        table.dropped.push_back(droppedRow[i]);
        if (droppedRow[i]) {
            table.lines.push_back(droppedLine[i]);
            table.flagged.push_back(false);
            continue;
        }
        // A reading with no line number on record gets 0.
        table.lines.push_back(k < report.lineNumbers.size() ? report.lineNumbers[k] : 0);
        table.flagged.push_back(k < ofUsed.flagged.size() && ofUsed.flagged[k]);
        ++k;
    }
    return table;
}

}  // namespace verrin::tools
