/*
 * Has the offset's uncertainty worked out for a finished calibration, keeps the outcome in its
 * report and renders it as text. uncertaintyText depends on addUncertainty having run on the same
 * report.
 */
#include "host_uncertainty.h"

#include <cmath>
#include <memory>

#include "reports/uncertainty_report.h"

namespace verrin::host {

void addUncertainty(tools::CalibrationReport& report, const std::vector<ReadingRecord>& readings,
                    double tolerance) {
    if (report.aborted || !report.check || readings.empty()) return;
    VerrinUncertaintyOptions options;
    VerrinUncertaintyDefaultOptions(&options);
    // The linearised figures only: the dialog waits for them.
    options.trials = -1;
    // given marks the fields that count: an arm sigma of 0 or a NaN tolerance leaves its bit
    // clear.
    if (report.armSigma > 0.0) {
        options.given |= VERRIN_GIVEN_ARM_SIGMA;
        options.armSigma = report.armSigma;
    }
    if (std::isfinite(tolerance)) {
        options.given |= VERRIN_GIVEN_TOLERANCE;
        options.tolerance = tolerance;
    }
    report.uncertaintyOutcome = std::make_shared<const tools::UncertaintyOutcome>(
        tools::evaluateUncertainty(report, readings, options));
}

std::string uncertaintyText(const tools::CalibrationReport& report) {
    if (!report.uncertaintyOutcome) return {};
    std::string text;
    // check is tested before it is dereferenced, as a report can hold an outcome and still be
    // passed in another state.
    const bool accepted = report.targetMet() && report.check && report.check->good != 0;
    for (const std::string& line :
         tools::uncertaintySummary(*report.uncertaintyOutcome, accepted)) {
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    return text;
}

}  // namespace verrin::host
