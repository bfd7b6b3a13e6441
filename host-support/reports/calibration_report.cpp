/*
 * Turns a finished CalibrationReport into what the user reads: a text report, its verdict lines
 * alone, or a JSON object. The report's own methods derive the judgements (target met, accepted,
 * library away, sphere away, suggested target) from the stored fit values, check, findings and
 * uncertainty outcome, and both formats ask these same methods, so text and JSON cannot disagree
 * on them. The text is built by append helpers that add to one string in reading order: verdict
 * and reasons, distance from the optimum, balls, fit table, check, uncertainty, residuals. A
 * report may own a first run, which both formatters handle by calling themselves on it. Check,
 * findings, residuals, truth and uncertainty are optional, so each use is guarded.
 */
#include "reports/calibration_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "check/calibration_check.h"
#include "reports/uncertainty_report.h"
#include "text/append_format.h"
#include "text/display_text.h"

namespace verrin::tools {

namespace {

using Json = nlohmann::ordered_json;

// A column of the fit table: right-aligned to its width, and always at least
// one blank from its neighbour, however wide the number.
std::string column(double value, std::size_t width) {
    // The inner format puts the blank in front, the outer one pads to the width. 0.0123 at width
    // 12 becomes " 0.012300", 9 characters, padded to 12; 123456.789 at width 13 needs 14
    // characters and pushes the row to the right instead of touching its neighbour.
    return fmt::format("{:>{}}", fmt::format(" {:.6f}", value), width);
}

// The widths 12, 12 and four times 13 repeat those of the header line in formatReportText; change
// both together or the columns no longer line up.
void appendFit(std::string& out, const char* name, const FitStatistics& f) {
    // The library's -1 for a fit that failed, as the note under the table names it.
    fmt::format_to(std::back_inserter(out), "{:<12}{}{}{}{}{}\n", name,
                   column(f.twoSigma.value_or(noTwoSigma), 12), column(f.minError, 13),
                   column(f.maxError, 13), column(f.halfRange(), 13), column(f.maxAdjust, 13));
}

void appendBall(std::string& out, const char* name, const BallValues& b, const char* radius) {
    // The centre gets six fixed decimals, but the radius is printed in its shortest exact form:
    // callers pass the starting radius, which is an input and not a fitted value.
    fmt::format_to(std::back_inserter(out), "{:<15}X {:>12.6f}  Y {:>12.6f}  Z {:>12.6f}  {} {}\n",
                   name, b.x, b.y, b.z, radius, b.r);
}

// The coordinates printed are the truth's, not the fitted ones; only the last figure compares the
// two, as the straight-line distance. Differences of 0.003, 0.004 and 0 give "off by 0.005000".
void appendTruth(std::string& out, const char* name, const BallValues& fitted,
                 const BallValues& truth) {
    const double dx = fitted.x - truth.x;
    const double dy = fitted.y - truth.y;
    const double dz = fitted.z - truth.z;
    fmt::format_to(std::back_inserter(out),
                   "{:<15}X {:>12.6f}  Y {:>12.6f}  Z {:>12.6f}  off by {:.6f}\n", name, truth.x,
                   truth.y, truth.z, std::sqrt(dx * dx + dy * dy + dz * dz));
}

// The standard errors of the line above, from the check ("-" where it cannot tell).
void appendStandardErrors(std::string& out, const double (&e)[3]) {
    // Returns text for both cases, so that a dash and a number are padded alike to the 12
    // characters of the coordinates in appendBall.
    auto value = [](double v) {
        return std::isfinite(v) ? fmt::format("{:.6f}", v) : std::string("-");
    };
    appendFormat(out, "{:<15}X {:>12}  Y {:>12}  Z {:>12}\n", "  +- std error", value(e[0]),
                 value(e[1]), value(e[2]));
}

Json ballJson(const BallValues& b) { return Json{{"x", b.x}, {"y", b.y}, {"z", b.z}, {"r", b.r}}; }

// JSON keeps the same -1 as the text table for a failed solve, so "twoSigma" is a number there and
// not a missing key.
Json fitJson(const FitStatistics& f) {
    return Json{{"twoSigma", f.twoSigma.value_or(noTwoSigma)},
                {"minError", f.minError},
                {"maxError", f.maxError},
                {"halfRange", f.halfRange()},
                {"maxAdjust", f.maxAdjust}};
}

// The library's own statement about its target.
std::string targetStatement(const CalibrationReport& r) {
    const std::optional<double>& twoSigma = r.values.probeFit.twoSigma;
    // This case has to come first: the two statements after it dereference the value.
    if (!twoSigma) {
        return fmt::format("Target {} not met: the probe solve failed (two sigma {}).", r.target,
                           noTwoSigma);
    }
    if (r.targetMet()) {
        return fmt::format("Target {} met: probe two sigma {:.6f}.", r.target, *twoSigma);
    }
    return fmt::format("Target {} not met: probe two sigma {:.6f} is above it.", r.target,
                       *twoSigma);
}

// The verdict's lines without the reasons: the verdict, the library's own
// statement about its target in its place, and a target the readings allow
// when their noise is all that kept it from being met.
std::string verdictLines(const CalibrationReport& r) {
    // Stopped runs are announced before any verdict, and both lines can appear together. The chain
    // after them gives exactly one verdict, going from the best case to the worst, and each branch
    // relies on the ones before it having failed.
    std::string out;
    if (r.aborted) {
        appendFormat(
            out, "ABORTED: the calibration was stopped; these are the values it had reached.\n");
    }
    if (r.uncertaintyOutcome && r.uncertaintyOutcome->partial()) {
        appendFormat(out,
                     "INTERRUPTED: the uncertainty's Monte Carlo was stopped; its figures are "
                     "partial, not final.\n");
    }
    if (!r.check) {
        appendFormat(out, "{} The calibration was not checked.\n", targetStatement(r));
    } else if (r.accepted()) {
        // Dereferencing the two sigma is sound here and in the next two branches, since accepted()
        // and targetMet() are true only when it holds a value.
        appendFormat(out,
                     "Verdict: good. Target {} met: probe two sigma {:.6f}, and the check finds "
                     "nothing wrong.\n",
                     r.target, *r.values.probeFit.twoSigma);
    } else if (r.targetMet() && r.check->good != 0) {
        // Only the uncertainty's tolerance rejects it.
        appendFormat(out,
                     "Verdict: poor. The library's target {} was met (probe two sigma {:.6f}) "
                     "and the check finds nothing wrong, but the offset's uncertainty is not "
                     "shown fit for purpose (see the uncertainty below).\n",
                     r.target, *r.values.probeFit.twoSigma);
    } else if (r.targetMet()) {
        // The target is met but the check's own verdict is not good. The words about reasons are
        // added only when a reason bit is set, so the text does not point to a list that is empty.
        appendFormat(out,
                     "Verdict: poor. The library's target {} was met (probe two sigma {:.6f}), "
                     "but the check rejects the calibration{}.\n",
                     r.target, *r.values.probeFit.twoSigma,
                     r.check->reasons != 0 ? " for the reasons below" : "");
    } else {
        // The target was missed or the probe solve failed; targetStatement tells which.
        appendFormat(out, "Verdict: poor. {}\n", targetStatement(r));
    }
    // suggestedTarget returns 0 for "no suggestion". The value already has two significant digits,
    // so printing it with two does not round it back down below the figures it must exceed.
    if (const double suggestion = r.suggestedTarget(); suggestion > 0.0) {
        appendFormat(out,
                     "The readings' noise allows a target of about {:.2g}: the target has to sit "
                     "above the probe two sigma and the offset's expanded uncertainty; try "
                     "--target {:.2g}, or take readings with less noise.\n",
                     suggestion, suggestion);
    }
    return out;
}

// The first lines of a report: the verdict, then the check's reasons.
void appendLead(std::string& out, const CalibrationReport& r) {
    out += verdictLines(r);
    // A good verdict gets no reasons, and without a check there are none to give.
    if (r.check && !r.accepted()) {
        appendVerdictReasons(out, *r.check, r.target, r.findings ? &*r.findings : nullptr);
    }
}

// Where the library's answer is not the optimum: why, in plain words, and how
// to start it from there.
void appendAway(std::string& out, const CalibrationReport& r) {
    // All that follows is measured against the check's optimum, so without one there is nothing to
    // compare or to restart from.
    if (!r.check || !r.findings || r.check->optimumFound == 0) return;
    const VerrinCheckResult& c = *r.check;
    const bool diverged = r.libraryDiverged();
    if (!diverged && !r.libraryAway()) return;
    if (diverged) {
        appendFormat(out,
                     "\nThe solve diverged: the library's answer fits none of the touches{}. No "
                     "standard error applies to it, and its figures below mean nothing.\n",
                     std::isfinite(c.rms) ? fmt::format(" (its residual RMS is {:.6g}, the "
                                                        "optimum's {:.6g})",
                                                        c.rms, c.optimumRms)
                                          : std::string(" (it is not a number)"));
    } else {
        // Tells two causes apart. With any of these three reasons the touches leave the offset
        // weakly determined, and a distant answer is no surprise; without them the touches do
        // determine it, and the solve is said to have ended in a wrong minimum.
        const bool loose = (c.reasons & (VERRIN_CHECK_ILL_CONDITIONED | VERRIN_CHECK_POOR_COVERAGE |
                                         VERRIN_CHECK_TOO_FEW_READINGS)) != 0;
        // A distance without a finite count of standard errors is still shown, with a note in
        // place of the count.
        const std::string distance =
            std::isfinite(c.distanceStandardErrors)
                ? fmt::format("{:.6f} ({} standard errors)", c.distanceFromOptimum,
                              groupedDigits(c.distanceStandardErrors))
                : fmt::format("{:.6f} (the optimum's standard errors cannot be told)",
                              c.distanceFromOptimum);
        appendFormat(out,
                     "\nThe library's offset is {} from the least-squares optimum: {}. No "
                     "standard error applies to the library's answer; those shown are the "
                     "optimum's.\n",
                     distance,
                     loose ? "the touches do not pin the offset down (see the reasons), and the "
                             "library's solve stopped away from the best fit"
                           : "the library's solve stopped in a wrong minimum");
    }
    // The check's optimum gives centres only, so the radii come from the starting values, which no
    // solve here changes.
    const BallValues probe{c.optimumProbe[0], c.optimumProbe[1], c.optimumProbe[2], r.startProbe.r};
    const BallValues sphere{c.optimumSphere[0], c.optimumSphere[1], c.optimumSphere[2],
                            r.startSphere.r};
    // Written as command options, so that the user can paste them as the start of another run.
    const std::string values =
        fmt::format("--probe {:.6f},{:.6f},{:.6f},{} --sphere {:.6f},{:.6f},{:.6f},{}", probe.x,
                    probe.y, probe.z, probe.r, sphere.x, sphere.y, sphere.z, sphere.r);
    if (c.degreesOfFreedom < check::minimumDegreesOfFreedom) {
        // Too few readings to fix the unknowns: an optimum of them is no better.
        appendFormat(out, "With {} readings no answer is pinned down: take at least {}.\n",
                     c.readings, c.minimumReadings);
    } else if (r.startFromCheck) {
        // Advising --start-from-optimum would be useless here, since this run already used it; the
        // optimum is only stated.
        appendFormat(out,
                     "The run already started from the check's joint solve; the optimum is {}.\n",
                     values);
    } else {
        appendFormat(out,
                     "To start the library from the optimum: verrin calibrate {} "
                     "--start-from-optimum (or give {}).\n",
                     displayText(r.readingsFile), values);
    }
}

// lines, readingNumbers and dropped may be shorter than residuals and fall back to 0, the 1-based
// position and false. flagged is indexed without a test and must be as long as residuals, and so
// must libraryResiduals whenever showsLibrary() is true.
void appendResidualTable(std::string& out, const CalibrationReport& r, const ResidualReport& res) {
    const bool optimum = res.answer == ResidualAnswer::optimum;
    appendFormat(out,
                 "\nResiduals at {}: distance of each probe-ball centre from that sphere "
                 "surface\n",
                 optimum ? "the least-squares optimum" : "the library's answer");
    if (res.judged()) {
        appendFormat(out,
                     "(median {:.6f}; * marks an outlier of the check, more than {:.6f} from "
                     "it)\n",
                     res.median, res.limit);
    } else {
        appendFormat(out, "(the check could not tell outliers; nothing is marked)\n");
    }
    // Left out when the library's residuals get their own column, because the note for that case
    // already says the answer is far from the optimum.
    if (optimum && r.check && std::isfinite(r.check->distanceStandardErrors) &&
        !res.showsLibrary()) {
        appendFormat(out, "(the library's answer is {:.2f} standard errors from the optimum)\n",
                     r.check->distanceStandardErrors);
    }
    if (res.showsLibrary()) {
        appendFormat(out,
                     "(the library's answer is far from the optimum: its residuals are shown "
                     "beside, not judged: a wrong answer makes every touch look bad)\n");
        appendFormat(out, "{:>6} {:>8} {:>12} {:>14}\n", "line", "reading", "residual",
                     "at library's");
    } else {
        appendFormat(out, "{:>6} {:>8} {:>12}\n", "line", "reading", "residual");
    }
    std::vector<int> flaggedLines;
    std::vector<int> droppedLines;
    for (std::size_t i = 0; i < res.residuals.size(); ++i) {
        const int line = i < res.lines.size() ? res.lines[i] : 0;
        const int reading =
            i < res.readingNumbers.size() ? res.readingNumbers[i] : static_cast<int>(i) + 1;
        const bool dropped = i < res.dropped.size() && res.dropped[i];
        // The widths 6, 8, 12 and, for the library's column, 14 are those of the header above; the
        // marks follow after the last column so that they do not shift the numbers.
        std::string row = fmt::format("{:>6} {:>8} {:>12.6f}", line, reading, res.residuals[i]);
        if (res.showsLibrary()) row += fmt::format(" {:>14.6f}", res.libraryResiduals[i]);
        if (res.flagged[i]) row += " *";
        if (dropped) row += " dropped";
        appendFormat(out, "{}\n", row);
        // A reading can be both flagged and dropped, and then its line is named in both summaries
        // below the table.
        if (res.flagged[i]) flaggedLines.push_back(line);
        if (dropped) droppedLines.push_back(line);
    }
    if (!droppedLines.empty()) {
        appendFormat(out, "Dropped from this run, shown at its answer: line{} {}.\n",
                     droppedLines.size() == 1 ? "" : "s", fmt::join(droppedLines, ", "));
    }
    if (flaggedLines.empty()) {
        appendFormat(out, "No reading stands out.\n");
    } else {
        appendFormat(out, "{} reading{} flagged, on line{} {}: check those touches.\n",
                     flaggedLines.size(), flaggedLines.size() == 1 ? "" : "s",
                     flaggedLines.size() == 1 ? "" : "s", fmt::join(flaggedLines, ", "));
    }
}

}  // namespace

// The solve yields only the centre; the radius is carried over from the starting values unchanged.
BallValues CalibrationReport::fittedProbe() const {
    return BallValues{values.probe[0], values.probe[1], values.probe[2], startProbe.r};
}

BallValues CalibrationReport::fittedSphere() const {
    return BallValues{values.sphere[0], values.sphere[1], values.sphere[2], startSphere.r};
}

// A two sigma equal to the target meets it. A failed solve, with no value, does not, and neither
// does a NaN, which compares false.
bool CalibrationReport::targetMet() const {
    const std::optional<double>& twoSigma = values.probeFit.twoSigma;
    return twoSigma && *twoSigma <= target;
}

bool CalibrationReport::timeLimitReached() const {
    return seconds >= shortestSolveTimeLimitSeconds;
}

// One NaN or infinity among the six coordinates or in the two sigma is enough to make this false.
bool CalibrationReport::resultFinite() const {
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(values.probe[k]) || !std::isfinite(values.sphere[k])) return false;
    }
    // A failed solve has no two sigma, which is not a number that is none.
    return !values.probeFit.twoSigma || std::isfinite(*values.probeFit.twoSigma);
}

// Offers a target only for a checked, finished and finite run that missed its own, and returns 0
// otherwise. With two sigma 0.0123 and expanded uncertainty 0.0150, the larger plus 10 % is
// 0.0165, which is rounded up to 0.017.
double CalibrationReport::suggestedTarget() const {
    if (targetMet() || aborted || !check || !resultFinite()) return 0.0;
    const unsigned noiseOnly =
        VERRIN_CHECK_TWO_SIGMA_ABOVE_TARGET | VERRIN_CHECK_UNCERTAINTY_ABOVE_TARGET;
    // Any reason besides these two means that something other than noise is wrong, and a looser
    // target would only hide it.
    if ((check->reasons & ~noiseOnly) != 0) return 0.0;
    const std::optional<double>& twoSigma = values.probeFit.twoSigma;
    const double uncertainty = check->probeExpandedUncertainty;
    if (!twoSigma || !std::isfinite(uncertainty)) return 0.0;
    // 10 % above the larger, so that a rerun of similar readings meets it.
    const double wanted = std::max(*twoSigma, uncertainty) * 1.1;
    // The logarithm below needs a positive number; two zeros would otherwise give minus infinity.
    if (!(wanted > 0.0)) return 0.0;
    // The unit of the second significant digit: for 0.0165 the logarithm is about -1.78, its floor
    // -2, so the scale is 10^-3.
    const double scale = std::pow(10.0, std::floor(std::log10(wanted)) - 1.0);
    // Rounds up, never to the nearest, so that the result stays at or above the wanted value: 16.5
    // steps of 0.001 become 17.
    return std::ceil(wanted / scale) * scale;
}

// Leaves the uncertainty out, and a run that was not checked passes on its target alone. The
// uncertainty's own section is given this value, because accepted() already contains that
// section's outcome.
bool CalibrationReport::calibrationAccepted() const {
    return targetMet() && (!check || check->good != 0);
}

// The final verdict: a missing uncertainty outcome does not count against the calibration, only
// one that rejects it.
bool CalibrationReport::accepted() const {
    return calibrationAccepted() && (!uncertaintyOutcome || !uncertaintyOutcome->rejects());
}

bool CalibrationReport::libraryAway() const {
    return findings && findings->answer == VERRIN_CHECK_ANSWER_AWAY;
}

// The length of the sphere centre's deviation measured in the optimum's covariance, so that
// correlated axes are weighed properly. With independent errors of 0.01 on each axis, a deviation
// of (0.03, 0.04, 0) gives 5. NaN means that it cannot be told, and callers have to allow for
// that.
double CalibrationReport::sphereStandardErrorsFromOptimum() const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!check || check->optimumFound == 0) return nan;
    // The 3 x 3 block of the centre, by Cholesky: d^T C^-1 d = |L^-1 d|^2.
    double c[3][3];
    double d[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = values.sphere[i] - check->optimumSphere[i];
        // The covariance is 6 x 6, stored flat, with the probe's unknowns first and the sphere's
        // at 3 to 5; the block therefore runs from element 21 (6 * 3 + 3) to element 35 (6 * 5 +
        // 5).
        for (int j = 0; j < 3; ++j) c[i][j] = check->covariance[6 * (i + 3) + (j + 3)];
    }
    double l[3][3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j <= i; ++j) {
            double sum = c[i][j];
            for (int k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
            if (i == j) {
                // A pivot that is zero, negative or NaN means the block is not positive definite,
                // and there is no square root to take. The negated comparison is what catches the
                // NaN.
                if (!(sum > 0.0) || !std::isfinite(sum)) return nan;
                l[i][i] = std::sqrt(sum);
            } else {
                l[i][j] = sum / l[j][j];
            }
        }
    }
    // Forward substitution solves L y = d row by row, each row using the y already found; the sum
    // of the squares of y is the squared distance, and no inverse is needed.
    double squares = 0.0;
    double y[3];
    for (int i = 0; i < 3; ++i) {
        double sum = d[i];
        for (int k = 0; k < i; ++k) sum -= l[i][k] * y[k];
        y[i] = sum / l[i][i];
        squares += y[i] * y[i];
    }
    return std::isfinite(squares) ? std::sqrt(squares) : nan;
}

// The sphere centre is away only if it passes both a floor in plain distance and a limit in
// standard errors. The floor keeps a negligible difference from counting when the standard errors
// are tiny.
bool CalibrationReport::librarySphereAway() const {
    if (!check || check->optimumFound == 0) return false;
    double squares = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = values.sphere[k] - check->optimumSphere[k];
        squares += d * d;
    }
    // Written as "not within the limit" rather than "beyond it", so that a NaN count of standard
    // errors leaves the decision to the distance alone and the centre counts as away.
    return std::sqrt(squares) > check::awayFloor &&
           !(sphereStandardErrorsFromOptimum() <= check::awayStandardErrors);
}

bool CalibrationReport::libraryDiverged() const {
    return findings && findings->answer == VERRIN_CHECK_ANSWER_DIVERGED;
}

// The sphere fit reports -1 when the driver's final sphere solve did not run
// (or failed); the reader is told why rather than left with a bare -1.
static void appendSphereNote(std::string& out, const CalibrationReport& r) {
    // A two sigma means that the sphere solve succeeded and needs no note. Otherwise the causes
    // are tried in order: a failed probe solve, a probe fit too poor for the final sphere solve, a
    // stopped run, and last a failure of the sphere solve itself.
    if (r.values.sphereFit.twoSigma) return;
    const std::optional<double>& probe = r.values.probeFit.twoSigma;
    if (!probe) {
        appendFormat(out, "The sphere centre was not refined: the probe solve failed.\n");
    } else if (*probe >= finalSphereSolveTargetFactor * r.target) {
        appendFormat(out,
                     "The sphere centre was not refined because the probe two sigma was above {} "
                     "x the target ({}); its line shows -1 and zeros.\n",
                     finalSphereSolveTargetFactor, finalSphereSolveTargetFactor * r.target);
    } else if (r.aborted) {
        appendFormat(out, "The sphere centre was not refined: the calibration was stopped.\n");
    } else {
        appendFormat(out, "The sphere centre's final solve failed; its line shows -1.\n");
    }
}

std::string formatVerdictText(const CalibrationReport& r) { return verdictLines(r); }

// With a first run the order is: this run's verdict, the whole report of the first run, then this
// run's full report. The verdict of this run thus stands both at the top and at the head of its
// own section.
std::string formatReportText(const CalibrationReport& r) {
    std::string out;
    if (r.firstRun) {
        // The verdict of the run that counts leads; the first run follows.
        if (r.check) {
            appendFormat(out, "After calibrating again without {} outlier{}: ", r.dropped.size(),
                         r.dropped.size() == 1 ? "" : "s");
            appendLead(out, r);
            out += "\nThe first run, with every reading:\n";
        }
        // The call prints the first run complete with its own tables; it ends there because a
        // report without a first run skips this block.
        out += formatReportText(*r.firstRun);
        std::vector<int> lines;
        for (const OutlierLine& o : r.dropped) lines.push_back(o.line);
        appendFormat(out, "\nCalibrating again without the {} outlier{} (line{} {}):\n\n",
                     r.dropped.size(), r.dropped.size() == 1 ? "" : "s",
                     r.dropped.size() == 1 ? "" : "s", fmt::join(lines, ", "));
    }
    appendLead(out, r);
    appendAway(out, r);
    appendFormat(out, "\nCalibration of {}: {} readings, {} form, target {}\n", r.readingsFile,
                 r.readingsUsed, r.form, r.target);
    // Standard errors are the optimum's: shown under the library's answer only
    // where it agrees with the optimum within three of them.
    const bool agrees = r.findings && r.findings->answer == VERRIN_CHECK_ANSWER_AGREES;
    // The probe can agree with the optimum while the sphere centre does not, so the sphere's
    // standard errors need this second test before they are shown.
    const bool sphereAgrees = agrees && !r.librarySphereAway();
    appendBall(out, "Probe offset", r.fittedProbe(), "ball R");
    if (r.check && agrees) appendStandardErrors(out, r.check->probeStandardError);
    appendBall(out, "Sphere centre", r.fittedSphere(), "sphere R");
    if (r.check && sphereAgrees) appendStandardErrors(out, r.check->sphereStandardError);
    if (r.check && agrees && !sphereAgrees) {
        const double se = r.sphereStandardErrorsFromOptimum();
        appendFormat(
            out,
            "  (the library's centre, refitted alone, is {} from the optimum's: no "
            "standard error applies to it; the optimum's is in the check below)\n",
            std::isfinite(se) ? fmt::format("{:.1f} standard errors", se) : std::string("away"));
    }
    // Also reached when there are no findings: agreement that was not established is treated as
    // none, and no standard error is shown.
    if (r.check && !agrees) {
        appendFormat(out, "  (the library's answer; no standard error applies to it{})\n",
                     r.check->optimumFound != 0 ? ", the optimum's are in the check below" : "");
    }
    if (r.truthProbe) appendTruth(out, "Truth probe", r.fittedProbe(), *r.truthProbe);
    if (r.truthSphere) appendTruth(out, "Truth sphere", r.fittedSphere(), *r.truthSphere);
    appendFormat(out, "\n{:<12}{:>12}{:>13}{:>13}{:>13}{:>13}\n", "", "two sigma", "min error",
                 "max error", "(max-min)/2", "last adjust");
    appendFit(out, "Probe fit", r.values.probeFit);
    appendFit(out, "Sphere fit", r.values.sphereFit);
    appendSphereNote(out, r);
    if (r.startFromCheck) {
        appendFormat(out,
                     "Starting values from the check's joint solve: probe {:.4f} {:.4f} "
                     "{:.4f}, sphere {:.4f} {:.4f} {:.4f}\n",
                     r.startProbe.x, r.startProbe.y, r.startProbe.z, r.startSphere.x,
                     r.startSphere.y, r.startSphere.z);
    }
    if (r.check) {
        appendCheckText(out, *r.check, r.target, r.lineNumbers,
                        r.findings ? &*r.findings : nullptr);
    }
    if (r.uncertaintyOutcome)
        appendUncertaintyText(out, *r.uncertaintyOutcome, r.lineNumbers, r.calibrationAccepted());
    // Repeats the target's outcome without the check's judgement, so a calibration with a poor
    // verdict can still read "met" here.
    appendFormat(out, "\nThe library's statement: {}{}\n", r.aborted ? "Aborted. " : "",
                 targetStatement(r));
    appendFormat(out, "Time taken: {:.3f} s\n", r.seconds);
    if (r.timeLimitReached()) {
        appendFormat(out,
                     "A solve ran to its time limit ({} s or more): the result depends on the "
                     "machine's speed, and another run may give another.\n",
                     shortestSolveTimeLimitSeconds);
    }
    if (!r.resultFinite()) {
        appendFormat(out,
                     "The result is not a number: a reading lies far outside anything an arm "
                     "reports, or the solve diverged.\n");
    }
    if (r.residuals) appendResidualTable(out, r, *r.residuals);
    return out;
}

namespace {

// Optional parts leave their key out when absent, so a reader must test for "truth", "residuals",
// "check", "uncertainty" and "firstRun" before using them.
Json reportJson(const CalibrationReport& r) {
    Json j;
    // JSON strings are UTF-8: a name that is not has each stray byte shown as
    // U+FFFD in "file", and its exact bytes in "fileBytes".
    j["file"] = r.readingsFile;
    if (!isUtf8(r.readingsFile)) j["fileBytes"] = hexBytes(r.readingsFile);
    j["form"] = r.form;
    j["readingsInFile"] = r.readingsInFile;
    j["readingsUsed"] = r.readingsUsed;
    j["target"] = r.target;
    j["aborted"] = r.aborted;
    j["targetMet"] = r.targetMet();
    j["seconds"] = r.seconds;
    j["timeLimitReached"] = r.timeLimitReached();
    j["resultFinite"] = r.resultFinite();
    j["probe"] = ballJson(r.fittedProbe());
    j["sphere"] = ballJson(r.fittedSphere());
    j["probeFit"] = fitJson(r.values.probeFit);
    j["sphereFit"] = fitJson(r.values.sphereFit);
    j["start"] = Json{{"probe", ballJson(r.startProbe)},
                      {"sphere", ballJson(r.startSphere)},
                      {"fromCheck", r.startFromCheck}};
    if (r.truthProbe || r.truthSphere) {
        Json truth = Json::object();
        if (r.truthProbe) truth["probe"] = ballJson(*r.truthProbe);
        if (r.truthSphere) truth["sphere"] = ballJson(*r.truthSphere);
        j["truth"] = truth;
    }
    j["warnings"] = r.warnings;
    if (r.residuals) {
        const ResidualReport& res = *r.residuals;
        Json list = Json::array();
        for (std::size_t i = 0; i < res.residuals.size(); ++i) {
            // Uses the same fallbacks as the text table: without a number the first reading is 1,
            // and without a line the line is 0.
            Json row{{"reading", i < res.readingNumbers.size() ? res.readingNumbers[i]
                                                               : static_cast<int>(i) + 1},
                     {"line", i < res.lines.size() ? res.lines[i] : 0},
                     {"residual", res.residuals[i]},
                     {"flagged", static_cast<bool>(res.flagged[i])},
                     {"dropped", i < res.dropped.size() && res.dropped[i]}};
            if (res.showsLibrary()) row["libraryResidual"] = res.libraryResiduals[i];
            list.push_back(row);
        }
        j["residuals"] =
            Json{{"answer", res.answer == ResidualAnswer::optimum ? "optimum" : "library"},
                 {"residualMedian", res.median},
                 {"residualSpread", res.spread},
                 {"outlierThreshold", res.limit},
                 {"readings", list}};
    }
    if (r.check) {
        // Written only with a check, although accepted() would also answer without one; an
        // unchecked run shows just "targetMet".
        j["accepted"] = r.accepted();
        j["check"] =
            checkJson(*r.check, r.lineNumbers, r.target, r.findings ? &*r.findings : nullptr);
        // Has to follow the assignment of "check", which would replace the whole object. A sigma
        // that is not positive is written as null rather than as a number.
        j["check"]["armSigma"] = r.armSigma > 0.0 ? Json(r.armSigma) : Json(nullptr);
        double squares = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = r.values.sphere[k] - r.check->optimumSphere[k];
            squares += d * d;
        }
        j["check"]["sphereDistanceFromOptimum"] =
            Json{{"mm", std::sqrt(squares)},
                 {"standardErrors", r.sphereStandardErrorsFromOptimum()},
                 {"away", r.librarySphereAway()}};
        // The check's outliers a second run left out: there, [] when none.
        Json dropped = Json::array();
        for (const OutlierLine& o : r.dropped) {
            // The stored index counts from 0 and the reported reading from 1, so index 4 is
            // written as reading 5.
            dropped.push_back(
                Json{{"reading", o.index + 1}, {"line", o.line}, {"residual", o.residual}});
        }
        j["droppedOutliers"] = dropped;
    }
    if (r.uncertaintyOutcome) {
        j["uncertainty"] =
            uncertaintyJson(*r.uncertaintyOutcome, r.lineNumbers, r.calibrationAccepted());
    }
    // Nests the first run's whole object, with the same keys as this one.
    if (r.firstRun) j["firstRun"] = reportJson(*r.firstRun);
    return j;
}

}  // namespace

// The replace handler turns invalid UTF-8 into U+FFFD, where the library's default would throw,
// for instance on a file name in another encoding. Valid non-ASCII text is kept as it is, and the
// library writes NaN and infinity as null.
std::string formatReportJson(const CalibrationReport& r) {
    return reportJson(r).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace verrin::tools
