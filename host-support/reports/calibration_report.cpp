#include "reports/calibration_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

#include "reports/uncertainty_report.h"
#include "text/append_format.h"
#include "text/display_text.h"

namespace verrin::tools {

namespace {

using Json = nlohmann::ordered_json;

// A column of the fit table: right-aligned to its width, and always at least
// one blank from its neighbour, however wide the number.
std::string column(double value, std::size_t width) {
    return fmt::format("{:>{}}", fmt::format(" {:.6f}", value), width);
}

void appendFit(std::string& out, const char* name, const FitStatistics& f) {
    // The library's -1 for a fit that failed, as the note under the table names it.
    fmt::format_to(std::back_inserter(out), "{:<12}{}{}{}{}{}\n", name,
                   column(f.twoSigma.value_or(noTwoSigma), 12), column(f.minError, 13),
                   column(f.maxError, 13), column(f.halfRange(), 13), column(f.maxAdjust, 13));
}

void appendBall(std::string& out, const char* name, const BallValues& b, const char* radius) {
    fmt::format_to(std::back_inserter(out), "{:<15}X {:>12.6f}  Y {:>12.6f}  Z {:>12.6f}  {} {}\n",
                   name, b.x, b.y, b.z, radius, b.r);
}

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
    auto value = [](double v) {
        return std::isfinite(v) ? fmt::format("{:.6f}", v) : std::string("-");
    };
    appendFormat(out, "{:<15}X {:>12}  Y {:>12}  Z {:>12}\n", "  +- std error", value(e[0]),
                 value(e[1]), value(e[2]));
}

Json ballJson(const BallValues& b) { return Json{{"x", b.x}, {"y", b.y}, {"z", b.z}, {"r", b.r}}; }

Json fitJson(const FitStatistics& f) {
    return Json{{"twoSigma", f.twoSigma.value_or(noTwoSigma)},
                {"minError", f.minError},
                {"maxError", f.maxError},
                {"halfRange", f.halfRange()},
                {"maxAdjust", f.maxAdjust}};
}

std::string targetVerdict(const CalibrationReport& r) {
    const std::optional<double>& twoSigma = r.values.probeFit.twoSigma;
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

}  // namespace

BallValues CalibrationReport::fittedProbe() const {
    return BallValues{values.probe[0], values.probe[1], values.probe[2], startProbe.r};
}

BallValues CalibrationReport::fittedSphere() const {
    return BallValues{values.sphere[0], values.sphere[1], values.sphere[2], startSphere.r};
}

bool CalibrationReport::targetMet() const {
    const std::optional<double>& twoSigma = values.probeFit.twoSigma;
    return twoSigma && *twoSigma <= target;
}

bool CalibrationReport::timeLimitReached() const {
    return seconds >= shortestSolveTimeLimitSeconds;
}

bool CalibrationReport::resultFinite() const {
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(values.probe[k]) || !std::isfinite(values.sphere[k])) return false;
    }
    // A failed solve has no two sigma, which is not a number that is none.
    return !values.probeFit.twoSigma || std::isfinite(*values.probeFit.twoSigma);
}

double CalibrationReport::suggestedTarget() const {
    if (targetMet() || aborted || !check || !resultFinite()) return 0.0;
    const unsigned noiseOnly =
        VERRIN_CHECK_TWO_SIGMA_ABOVE_TARGET | VERRIN_CHECK_UNCERTAINTY_ABOVE_TARGET;
    if ((check->reasons & ~noiseOnly) != 0) return 0.0;
    const std::optional<double>& twoSigma = values.probeFit.twoSigma;
    const double uncertainty = check->probeExpandedUncertainty;
    if (!twoSigma || !std::isfinite(uncertainty)) return 0.0;
    // 10 % above the larger, so that a rerun of similar readings meets it.
    const double wanted = std::max(*twoSigma, uncertainty) * 1.1;
    if (!(wanted > 0.0)) return 0.0;
    const double scale = std::pow(10.0, std::floor(std::log10(wanted)) - 1.0);
    return std::ceil(wanted / scale) * scale;
}

bool CalibrationReport::accepted() const {
    return targetMet() && (!check || check->good != 0) &&
           (!uncertaintyOutcome || !uncertaintyOutcome->rejects());
}

// The sphere fit reports -1 when the driver's final sphere solve did not run
// (or failed); the reader is told why rather than left with a bare -1.
static void appendSphereNote(std::string& out, const CalibrationReport& r) {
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

std::string formatVerdictText(const CalibrationReport& r) {
    std::string out;
    appendFormat(out, "{}{}\n", r.aborted ? "Aborted. " : "", targetVerdict(r));
    if (const double suggestion = r.suggestedTarget(); suggestion > 0.0) {
        appendFormat(out,
                     "The readings' noise allows a target of about {:.2g}: the target has to sit "
                     "above the probe two sigma and the offset's expanded uncertainty; try "
                     "--target {:.2g}, or take readings with less noise.\n",
                     suggestion, suggestion);
    }
    if (r.check && r.targetMet() && !r.check->good) {
        appendFormat(out, "The check rejects this calibration (see its verdict above).\n");
    }
    if (r.uncertaintyOutcome && r.targetMet() && r.uncertaintyOutcome->rejects()) {
        appendFormat(out,
                     "The calibration is not shown fit for purpose (see the uncertainty above).\n");
    }
    return out;
}

std::string formatReportText(const CalibrationReport& r) {
    std::string out;
    if (r.firstRun) {
        out += formatReportText(*r.firstRun);
        std::vector<int> lines;
        for (const OutlierLine& o : r.dropped) lines.push_back(o.line);
        appendFormat(out, "\nCalibrating again without the {} outlier{} (line{} {}):\n\n",
                     r.dropped.size(), r.dropped.size() == 1 ? "" : "s",
                     r.dropped.size() == 1 ? "" : "s", fmt::join(lines, ", "));
    }
    if (r.aborted) {
        appendFormat(
            out, "ABORTED: the calibration was stopped; these are the values it had reached.\n");
    }
    appendFormat(out, "Calibration of {}: {} readings, {} form, target {}\n", r.readingsFile,
                 r.readingsUsed, r.form, r.target);
    appendBall(out, "Probe offset", r.fittedProbe(), "ball R");
    if (r.check) appendStandardErrors(out, r.check->probeStandardError);
    appendBall(out, "Sphere centre", r.fittedSphere(), "sphere R");
    if (r.check) appendStandardErrors(out, r.check->sphereStandardError);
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
    if (r.check) appendCheckText(out, *r.check, r.target, r.lineNumbers);
    if (r.uncertaintyOutcome) appendUncertaintyText(out, *r.uncertaintyOutcome, r.lineNumbers);
    out += "\n" + formatVerdictText(r);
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

    if (r.residuals) {
        const ResidualReport& res = *r.residuals;
        appendFormat(
            out,
            "\nResiduals: distance of each probe-ball centre from the fitted sphere surface\n");
        if (res.judged()) {
            appendFormat(out,
                         "(median {:.6f} at the optimum; * marks an outlier of the check, more "
                         "than {:.6f} from it)\n",
                         res.median, res.limit);
        } else {
            appendFormat(out, "(the check could not tell outliers; nothing is marked)\n");
        }
        appendFormat(out, "{:>6} {:>8} {:>12}\n", "line", "reading", "residual");
        std::vector<int> flaggedLines;
        for (std::size_t i = 0; i < res.residuals.size(); ++i) {
            const int line = i < r.lineNumbers.size() ? r.lineNumbers[i] : 0;
            appendFormat(out, "{:>6} {:>8} {:>12.6f}{}\n", line, i + 1, res.residuals[i],
                         res.flagged[i] ? " *" : "");
            if (res.flagged[i]) flaggedLines.push_back(line);
        }
        if (flaggedLines.empty()) {
            appendFormat(out, "No reading stands out.\n");
        } else {
            appendFormat(out, "{} reading{} flagged, on line{} {}: check those touches.\n",
                         flaggedLines.size(), flaggedLines.size() == 1 ? "" : "s",
                         flaggedLines.size() == 1 ? "" : "s", fmt::join(flaggedLines, ", "));
        }
    }
    return out;
}

namespace {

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
            list.push_back(Json{{"line", i < r.lineNumbers.size() ? r.lineNumbers[i] : 0},
                                {"residual", res.residuals[i]},
                                {"flagged", static_cast<bool>(res.flagged[i])}});
        }
        j["residuals"] = Json{{"median", res.median},
                              {"spread", res.spread},
                              {"limit", res.limit},
                              {"readings", list}};
    }
    if (r.check) {
        j["accepted"] = r.accepted();
        j["check"] = checkJson(*r.check, r.lineNumbers);
    }
    if (r.uncertaintyOutcome)
        j["uncertainty"] = uncertaintyJson(*r.uncertaintyOutcome, r.lineNumbers);
    if (r.firstRun) {
        Json dropped = Json::array();
        for (const OutlierLine& o : r.dropped) {
            dropped.push_back(Json{{"index", o.index}, {"line", o.line}, {"residual", o.residual}});
        }
        j["droppedOutliers"] = dropped;
        j["firstRun"] = reportJson(*r.firstRun);
    }
    return j;
}

}  // namespace

std::string formatReportJson(const CalibrationReport& r) {
    return reportJson(r).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace verrin::tools
