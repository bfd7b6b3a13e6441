/*
 * Runs the calibration check on a report's values and words its result as text and as JSON.
 * checkCalibration packs the report and the readings into the check's input and returns the
 * result, which the other functions only read. Both renderings split the reasons with reasonBits,
 * word them with describeReason and take the outliers from outlierLines, so they agree in wording,
 * order and line numbers. In the text the reasons stand apart from the figures:
 * appendVerdictReasons writes the list, and appendCheckText writes a section that refers back to
 * it.
 */
#include "reports/check_report.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "check/calibration_check.h"
#include "reports/calibration_report.h"
#include "session/library_rules.h"
#include "text/append_format.h"

namespace verrin::tools {

namespace {

using Json = nlohmann::ordered_json;

// Each inner pair starts with a string, so nlohmann builds an object from the list and not an
// array of arrays.
Json xyz(const double (&v)[3]) { return Json{{"x", v[0]}, {"y", v[1]}, {"z", v[2]}}; }

// A value, or "-" where the check could not tell it.
std::string number(double value, int decimals = 6) {
    // Infinity is shown as "-" too, not only NaN.
    if (!std::isfinite(value)) return "-";
    // The inner braces take decimals as the precision: number(0.0123, 3) gives "0.012".
    return fmt::format("{:.{}f}", value, decimals);
}

// The error is padded on the right to nine characters, so the next axis starts in the same column
// even when the error is a lone "-".
std::string withError(double value, double error) {
    return fmt::format("{:>12.6f} +- {:<9}", value, number(error));
}

}  // namespace

// Works on the rounded magnitude and puts the sign in front separately, so that the minus is not
// counted as a digit when the commas are placed.
std::string groupedDigits(double value) {
    // llround needs a result that fits long long, which ends near 9.2e18. NaN, infinity and
    // magnitudes from 1e18 up are written with three significant digits instead.
    if (!std::isfinite(value) || std::fabs(value) >= 1e18) return fmt::format("{:.3g}", value);
    const std::string digits =
        fmt::format("{}", static_cast<long long>(std::llround(std::fabs(value))));
    std::string grouped = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is still to come: 2000 has three
        // left at i = 1 and becomes "2,000". The test i > 0 keeps 123456 from starting with a
        // comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// CalibrationValues holds no ball radii, so they come from the starting values, while the offset
// and centre are the library's. The result names outliers by their position in readings, so
// readings has to be in the same order as the line numbers later given to outlierLines.
VerrinCheckResult checkCalibration(const CalibrationReport& report,
                                   const std::vector<ReadingRecord>& readings,
                                   VerrinCheckFindings* findings, check::ReadingsMemo* memo) {
    VerrinCheckInput input{};
    input.readings = readings.data();
    input.count = static_cast<int>(readings.size());
    input.probeRadius = report.startProbe.r;
    input.sphereRadius = report.startSphere.r;
    for (int k = 0; k < 3; ++k) {
        input.probe[k] = report.values.probe[k];
        input.sphere[k] = report.values.sphere[k];
    }
    // The input has a plain double here, so an empty optional goes back to the library's marker.
    // Any negative that twoSigmaFromLibrary emptied arrives as noTwoSigma, whatever its value was.
    input.probeTwoSigma = report.values.probeFit.twoSigma.value_or(noTwoSigma);
    input.target = report.target;
    input.timeLimitReached = report.timeLimitReached() ? 1 : 0;
    const VerrinCheckOptions options{report.armSigma};
    VerrinCheckResult result;
    check::checkCalibration(&input, &options, &result, findings, memo);
    return result;
}

// Tests the bits below VERRIN_CHECK_REASON_COUNT and drops higher ones, so a new reason shows up
// in the reports once the count covers it. A mask of binary 101 gives {1, 4}.
std::vector<unsigned> reasonBits(unsigned reasons) {
    std::vector<unsigned> bits;
    for (int k = 0; k < VERRIN_CHECK_REASON_COUNT; ++k) {
        const unsigned bit = 1u << k;
        if ((reasons & bit) != 0) bits.push_back(bit);
    }
    return bits;
}

// Expects a single bit: a mask of several matches no case and gives an empty string, so callers
// split it with reasonBits first. Several cases have a second wording for a figure that is not
// finite, where the usual sentence would rest on a "-".
std::string describeReason(unsigned bit, const VerrinCheckResult& c, double target,
                           const VerrinCheckFindings* f) {
    switch (bit) {
        case VERRIN_CHECK_INVALID_INPUT:
            return "a reading, radius or the target is not a finite number (or a radius is not "
                   "above 0): nothing can be judged";
        case VERRIN_CHECK_TOO_FEW_READINGS:
            // Zero or negative degrees of freedom would read as nonsense in the sentence below, so
            // this one gives the number of readings alone.
            if (c.degreesOfFreedom <= 0) {
                return fmt::format(
                    "{} readings leave no degrees of freedom: the offset cannot be judged; take "
                    "at least {}",
                    c.readings, c.minimumReadings);
            }
            return fmt::format(
                "{} readings leave only {} degree{} of freedom: too few to judge the offset by; "
                "take at least {}",
                c.readings, c.degreesOfFreedom, c.degreesOfFreedom == 1 ? "" : "s",
                c.minimumReadings);
        case VERRIN_CHECK_ILL_CONDITIONED:
            return fmt::format(
                "the readings hardly tell some of the unknowns apart (condition number {}): "
                "take touches in more of the instruction groups",
                number(c.conditionNumber, 0));
        case VERRIN_CHECK_POOR_COVERAGE:
            // One bit covers three causes. They are tested in turn and the first that holds is
            // told: a wide untouched cone, then a probe that hardly turned, else touches near one
            // circle. The limits are the check's own constants, so the wording follows when they
            // change.
            if (c.coverage.largestEmptyCone >= check::maximumEmptyCone) {
                return fmt::format(
                    "all touches come from one side of the sphere (a cone of {} degrees holds "
                    "none): touch it all round",
                    number(c.coverage.largestEmptyCone, 0));
            }
            if (c.coverage.orientationSpread < check::minimumOrientationSpread) {
                return fmt::format(
                    "the probe hardly turned between touches ({} degrees RMS): approach the "
                    "sphere from different directions",
                    number(c.coverage.orientationSpread, 1));
            }
            return "the touches lie near one circle of the sphere: touch it above and below "
                   "as well";
        case VERRIN_CHECK_OUTLIERS:
            // The count sets three endings: 1 gives "1 touch stands out" and "take it again", 2
            // gives "2 touches stand out" and "take them again".
            return fmt::format(
                "{} touch{} stand{} out from the others by more than {}: take {} again",
                c.outlierCount, c.outlierCount == 1 ? "" : "es", c.outlierCount == 1 ? "s" : "",
                number(c.outlierThreshold), c.outlierCount == 1 ? "it" : "them");
        case VERRIN_CHECK_AWAY_FROM_OPTIMUM:
            // Without a finite distance there is nothing to measure against the optimum, so the
            // sentence says that the answer itself is unusable.
            if (!std::isfinite(c.distanceFromOptimum)) {
                return "the library gave no usable answer; the joint solve found one";
            }
            return fmt::format(
                "the library's offset is {} from the least-squares optimum ({} standard errors)",
                number(c.distanceFromOptimum), number(c.distanceStandardErrors, 1));
        case VERRIN_CHECK_UNCERTAINTY_ABOVE_TARGET:
            // An uncertainty that is not finite cannot be called above the target; what can be
            // said is that the target is not shown to be met.
            if (!std::isfinite(c.probeExpandedUncertainty)) {
                return fmt::format(
                    "the uncertainty of the offset cannot be told, so the target "
                    "{} cannot be shown to be met",
                    target);
            }
            return fmt::format(
                "the expanded uncertainty of the offset (k = 2), {}, is above the target {}",
                number(c.probeExpandedUncertainty), target);
        case VERRIN_CHECK_TWO_SIGMA_ABOVE_TARGET:
            return fmt::format("the probe two sigma is above the target {} (or the solve failed)",
                               target);
        case VERRIN_CHECK_NO_OPTIMUM:
            return "the joint least-squares solve found no finite optimum";
        case VERRIN_CHECK_TIME_LIMIT_REACHED:
            return "a solve ran to its time limit: the result depends on the machine's speed";
        case VERRIN_CHECK_TARGET_TOO_LOOSE:
            // The ratio and the noise come with the findings. Without them, or with a ratio that
            // is not finite, the sentence keeps to the target alone.
            if (f == nullptr || !std::isfinite(f->targetToNoise)) {
                return fmt::format(
                    "the target {} is so far above the readings' noise that it "
                    "judges nothing",
                    target);
            }
            // The accuracy offered is 2.5 times the noise, to two significant digits: a noise of
            // 0.0123 gives 0.03075, shown as 0.031.
            return fmt::format(
                "the target {} is {} times the readings' noise ({} per touch); it judges "
                "nothing: give the accuracy the probe must reach (the readings allow about {}), "
                "or state the arm's repeatability with --arm-sigma",
                target, groupedDigits(f->targetToNoise), number(f->noise),
                fmt::format("{:.2g}", 2.5 * f->noise));
        case VERRIN_CHECK_DIVERGED:
            if (!std::isfinite(c.rms)) {
                return "the solve diverged: the library's answer is not a number";
            }
            // The figures of a diverged solve can be huge, so they are written with six
            // significant digits, not six decimals. The offset clause is left out when its
            // distance is not finite.
            return fmt::format(
                "the solve diverged: the library's answer fits none of the touches (residual RMS "
                "{:.6g}{}); its figures mean nothing",
                c.rms,
                std::isfinite(c.distanceFromOptimum)
                    ? fmt::format(", offset {:.6g} from the least-squares optimum",
                                  c.distanceFromOptimum)
                    : std::string());
        // For a bit without a sentence appendVerdictReasons prints the code with nothing after the
        // colon.
        default:
            return "";
    }
}

std::vector<OutlierLine> outlierLines(const VerrinCheckResult& c,
                                      const std::vector<int>& lineNumbers) {
    std::vector<OutlierLine> lines;
    // Reads at most VERRIN_CHECK_MAX_OUTLIERS entries, however large outlierCount is. The sentence
    // in describeReason still gives the full count, so it can name more touches than are listed.
    const int listed = std::min(c.outlierCount, VERRIN_CHECK_MAX_OUTLIERS);
    for (int k = 0; k < listed; ++k) {
        const int index = c.outlierIndex[k];
        const int line = index >= 0 && static_cast<std::size_t>(index) < lineNumbers.size()
                             ? lineNumbers[static_cast<std::size_t>(index)]
                             : 0;
        lines.push_back(OutlierLine{index, line, c.outlierResidual[k]});
    }
    return lines;
}

// Any value but the three named ones reads as "unjudged", so a new answer constant needs a case
// here before the JSON can tell it apart.
const char* libraryAnswerCode(int answer) {
    switch (answer) {
        case VERRIN_CHECK_ANSWER_AGREES:
            return "agrees";
        case VERRIN_CHECK_ANSWER_AWAY:
            return "away";
        case VERRIN_CHECK_ANSWER_DIVERGED:
            return "diverged";
        default:
            return "unjudged";
    }
}

void appendVerdictReasons(std::string& out, const VerrinCheckResult& c, double target,
                          const VerrinCheckFindings* findings) {
    for (unsigned bit : reasonBits(c.reasons)) {
        appendFormat(out, "  - {}: {}\n", VerrinCheckReasonCode(bit),
                     describeReason(bit, c, target, findings));
    }
}

// Its last line tells the reader that the reasons lead the report, so for a poor verdict the
// caller has to have put the output of appendVerdictReasons further up.
void appendCheckText(std::string& out, const VerrinCheckResult& c, double target,
                     const std::vector<int>& lineNumbers, const VerrinCheckFindings* findings) {
    appendFormat(out,
                 "\nCheck (lengths in the readings' unit, mm for arm data; +- one standard "
                 "error)\n");
    auto ballLine = [&out](const char* name, const double(&v)[3], const double(&e)[3]) {
        std::string line = fmt::format("{:<15}X {}  Y {}  Z {}", name, withError(v[0], e[0]),
                                       withError(v[1], e[1]), withError(v[2], e[2]));
        // Cuts off the padding that withError leaves after the last error.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    };
    ballLine("Optimum probe", c.optimumProbe, c.probeStandardError);
    ballLine("Optimum sphere", c.optimumSphere, c.sphereStandardError);
    appendFormat(out, "Offset uncertainty (k = 2, along its worst direction): {}   target {}\n",
                 number(c.probeExpandedUncertainty), target);
    appendFormat(out, "Library's offset from the optimum: {} ({} standard errors)\n",
                 number(c.distanceFromOptimum), number(c.distanceStandardErrors, 2));
    appendFormat(out,
                 "Residual RMS: {} at the library's answer, {} at the optimum; {} degrees of "
                 "freedom; condition number {}\n",
                 number(c.rms), number(c.optimumRms), c.degreesOfFreedom,
                 number(c.conditionNumber, 1));
    appendFormat(out,
                 "Coverage: direction scatter {} (1/3 all round), widest untouched cone {} "
                 "degrees, probe turned {} degrees RMS\n",
                 number(c.coverage.directionScatter, 3), number(c.coverage.largestEmptyCone, 0),
                 number(c.coverage.orientationSpread, 1));
    // Without findings, or with a noise that is not finite, this line is left out and the rest of
    // the section stands.
    if (findings != nullptr && std::isfinite(findings->noise)) {
        // A noise above the robust spread means that a lower bound took over, which the bracket
        // then says. The ratio has one decimal below 1000 and grouped digits from there on: 12.34
        // is shown as 12.3, and 2000 as 2,000.
        appendFormat(out, "Noise per touch: {} (robust spread {}{}); target {} is {} times it\n",
                     number(findings->noise), number(c.residualSpread),
                     findings->noise > c.residualSpread ? ", raised to the arm's or the floor" : "",
                     target,
                     findings->targetToNoise < 1000.0 ? number(findings->targetToNoise, 1)
                                                      : groupedDigits(findings->targetToNoise));
    }
    const std::vector<OutlierLine> outliers = outlierLines(c, lineNumbers);
    if (outliers.empty()) {
        appendFormat(out,
                     "Outliers at the optimum (further than {} from the median residual {}): "
                     "none\n",
                     number(c.outlierThreshold), number(c.residualMedian));
    } else {
        appendFormat(out,
                     "Outliers at the optimum (further than {} from the median residual {}):\n",
                     number(c.outlierThreshold), number(c.residualMedian));
        for (const OutlierLine& o : outliers) {
            // The index counts from 0 and is printed plus one, so index 4 is reading 5 and point
            // 5.
            appendFormat(out,
                         "  line {:>5} (reading {:>3}): residual {:+.6f}: take point {} again\n",
                         o.line, o.index + 1, o.residual, o.index + 1);
        }
    }
    appendFormat(out, "Check's verdict: {}{}\n", c.good ? "good" : "poor",
                 c.good ? "" : " (its reasons lead the report)");
}

// ordered_json keeps the keys in the order they are assigned here. The figures go in as plain
// doubles, and nlohmann writes NaN and infinity as null, so a consumer has to expect null wherever
// the check could not tell a figure.
Json checkJson(const VerrinCheckResult& c, const std::vector<int>& lineNumbers, double target,
               const VerrinCheckFindings* findings) {
    // Both arrays are filled in one loop, so entry k of reasonDetails explains entry k of reasons.
    Json reasons = Json::array();
    Json details = Json::array();
    for (unsigned bit : reasonBits(c.reasons)) {
        reasons.push_back(VerrinCheckReasonCode(bit));
        details.push_back(Json{{"code", VerrinCheckReasonCode(bit)},
                               {"text", describeReason(bit, c, target, findings)}});
    }
    Json outliers = Json::array();
    for (const OutlierLine& o : outlierLines(c, lineNumbers)) {
        outliers.push_back(
            Json{{"reading", o.index + 1}, {"line", o.line}, {"residual", o.residual}});
    }
    Json j;
    j["verdict"] = c.good ? "good" : "poor";
    j["reasons"] = reasons;
    j["reasonDetails"] = details;
    j["degreesOfFreedom"] = c.degreesOfFreedom;
    j["minimumReadings"] = c.minimumReadings;
    j["rms"] = c.rms;
    j["probeStandardError"] = xyz(c.probeStandardError);
    j["sphereStandardError"] = xyz(c.sphereStandardError);
    j["probeExpandedUncertainty"] = c.probeExpandedUncertainty;
    j["conditionNumber"] = c.conditionNumber;
    j["optimum"] = Json{{"found", c.optimumFound != 0},
                        {"probe", xyz(c.optimumProbe)},
                        {"sphere", xyz(c.optimumSphere)},
                        {"rms", c.optimumRms}};
    j["distanceFromOptimum"] =
        Json{{"mm", c.distanceFromOptimum}, {"standardErrors", c.distanceStandardErrors}};
    j["coverage"] = Json{{"directionScatter", c.coverage.directionScatter},
                         {"largestEmptyConeDegrees", c.coverage.largestEmptyCone},
                         {"orientationSpreadDegrees", c.coverage.orientationSpread}};
    j["outlierThreshold"] = c.outlierThreshold;
    j["residualMedian"] = c.residualMedian;
    j["residualSpread"] = c.residualSpread;
    j["outliers"] = outliers;
    // Without findings these four keys are absent, not null.
    if (findings != nullptr) {
        j["noise"] = findings->noise;
        j["noiseFloor"] = findings->noiseFloor;
        j["targetToNoise"] = findings->targetToNoise;
        j["libraryAnswer"] = libraryAnswerCode(findings->answer);
    }
    return j;
}

}  // namespace verrin::tools
