// The outcome of one calibration as a host reports it: the values read back
// from the library, what was asked for, and text and JSON renderings of it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reports/check_report.h"
#include "reports/residuals.h"
#include "session/library_exports.h"
#include "session/library_rules.h"
#include "verrin/verrin.h"
#include "verrin/verrin_check.h"

namespace verrin::tools {

struct UncertaintyOutcome;

// A two sigma as the library's getter gives it: empty for its "no fit"
// (noTwoSigma, a failed or refused solve), else the value, NaN included.
std::optional<double> twoSigmaFromLibrary(double value);

struct FitStatistics {
    std::optional<double> twoSigma;  // empty: the solve failed or did not run
    double minError = 0.0;
    double maxError = 0.0;
    double maxAdjust = 0.0;
    double halfRange() const { return (maxError - minError) / 2.0; }
};

// What the getters give: the live values while a calibration runs, its
// outcome afterwards.
struct CalibrationValues {
    double probe[3] = {};
    double sphere[3] = {};
    FitStatistics probeFit;
    FitStatistics sphereFit;
};

// Reads every getter once.
// Every getter once, through the library's export table.
CalibrationValues readCalibrationValues(const LibraryExports& library);

struct CalibrationReport {
    std::string readingsFile;
    std::string form;  // "array" or "list"
    int readingsInFile = 0;
    int readingsUsed = 0;
    double target = 0.005;
    BallValues startProbe{};
    BallValues startSphere{};
    std::optional<BallValues> truthProbe;  // known for simulated readings
    std::optional<BallValues> truthSphere;
    CalibrationValues values;
    double seconds = 0.0;
    bool aborted = false;
    std::vector<std::string> warnings;
    std::optional<ResidualReport> residuals;
    std::vector<int> lineNumbers;  // of the readings used
    bool startFromCheck = false;   // the starting values came from the check's joint solve
    // The arm's stated single-point repeatability (one standard deviation),
    // which the check's outlier threshold never goes below; 0: not stated.
    double armSigma = 0.0;
    std::optional<VerrinCheckResult> check;
    std::optional<VerrinCheckFindings> findings;  // the check's, with it
    // When asked for: the uncertainty of the offset and centre (its
    // decision against a tolerance counts towards accepted()).
    std::shared_ptr<const UncertaintyOutcome> uncertaintyOutcome;
    // A run again without the outliers of an earlier one: that run, and the
    // readings left out of this one.
    std::shared_ptr<const CalibrationReport> firstRun;
    std::vector<OutlierLine> dropped;

    BallValues fittedProbe() const;  // with the ball radius
    BallValues fittedSphere() const;
    // The probe fit has a two sigma, and it is at or below the target.
    bool targetMet() const;
    // Target met and, when checked, a good verdict: what the uncertainty's
    // decision needs before it may say fit for purpose.
    bool calibrationAccepted() const;
    // That and, with a tolerance of the uncertainty, fit for purpose.
    bool accepted() const;
    // The run lasted as long as the shortest solve time limit (library_rules.h).
    bool timeLimitReached() const;
    // The offset, the centre and the probe two sigma are all numbers.
    bool resultFinite() const;
    // When the target was missed only because of the readings' noise (the
    // check finds nothing else wrong): a target they allow, a little above
    // both the probe two sigma and the offset's expanded uncertainty, rounded
    // up to two significant digits. 0 otherwise.
    double suggestedTarget() const;
    // The check found the library's answer more than three standard errors
    // from its optimum, or no fit at all (diverged).
    bool libraryAway() const;
    bool libraryDiverged() const;
    // The library's sphere centre from the optimum's in the centre's standard
    // errors (Mahalanobis, the centre's block of the covariance); NaN when
    // not told. The library refits the centre alone after the joint solve, so
    // it can lie away while the offset agrees.
    double sphereStandardErrorsFromOptimum() const;
    // The library's centre is away by the check's rule for the offset: more
    // than three standard errors and more than 1e-4 (or not told).
    bool librarySphereAway() const;
};

std::string formatReportText(const CalibrationReport& report);
// The verdict the text report leads with, one sentence a line: the verdict,
// the library's own statement about its target in it, and the target the
// readings' noise allows when that is all that kept it from being met. The
// report follows it with the check's reasons.
std::string formatVerdictText(const CalibrationReport& report);
// One JSON object, with a final newline.
std::string formatReportJson(const CalibrationReport& report);

}  // namespace verrin::tools
