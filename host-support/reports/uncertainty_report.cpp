/*
 * Evaluates the uncertainty of a finished calibration and renders the outcome as summary lines, a
 * section of the text report and a JSON object. evaluateUncertainty fills an UncertaintyOutcome;
 * the three renderers read it without changing it, so they can run in any order once it exists.
 * They share two rules: decisionOf settles which decision is shown, and partial() tells whether
 * the Monte Carlo was cut short, in which case computed figures are shown but nothing is decided
 * on them. The small number helpers turn a figure that is not finite into "-" in text and into
 * null in JSON.
 */
#include "reports/uncertainty_report.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "reports/calibration_report.h"
#include "text/append_format.h"

namespace verrin::tools {

namespace {

using Json = nlohmann::ordered_json;

// A value, or "-" where it is not known.
std::string number(double value, int decimals = 6) {
    // Catches infinities as well as NaN, which fmt would otherwise print as words in a column of
    // numbers. The inner braces of the format take the precision from the second argument:
    // 0.012345 with 4 decimals gives 0.0123.
    if (!std::isfinite(value)) return "-";
    return fmt::format("{:.{}f}", value, decimals);
}

// Three significant digits instead of fixed decimals, for inputs of very different size: an
// expansion of 0.0000123 reads 1.23e-05 here, where number() would cut it to 0.000012.
std::string general(double value) {
    if (!std::isfinite(value)) return "-";
    return fmt::format("{:.3g}", value);
}

// JSON has no NaN or infinity. The explicit null lets a reader tell a figure that is not known
// from a real 0.
Json value(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// Takes a reference to an array of exactly three doubles, so a bare pointer or an array of another
// length does not compile.
Json xyz(const double (&v)[3]) {
    return Json{{"x", value(v[0])}, {"y", value(v[1])}, {"z", value(v[2])}};
}

// Both matrices of a region are flat arrays of nine, read row by row: element b of row a is at 3 *
// a + b. The JSON nests them as three rows of three.
Json regionJson(const VerrinUncertaintyRegion& r) {
    Json axes = Json::array();
    Json semi = Json::array();
    // Row a of axes is the direction that goes with semiAxes[a], so both lists are filled in one
    // loop and keep the same order. For a = 1 the direction is elements 3, 4 and 5.
    for (int a = 0; a < 3; ++a) {
        semi.push_back(value(r.semiAxes[a]));
        axes.push_back(Json::array(
            {value(r.axes[3 * a]), value(r.axes[3 * a + 1]), value(r.axes[3 * a + 2])}));
    }
    Json covariance = Json::array();
    for (int a = 0; a < 3; ++a) {
        covariance.push_back(
            Json::array({value(r.covariance[3 * a]), value(r.covariance[3 * a + 1]),
                         value(r.covariance[3 * a + 2])}));
    }
    // The intervals are keyed by coordinate, each a pair of low end and high end in that order.
    const char* names[3] = {"x", "y", "z"};
    Json intervals = Json::object();
    for (int a = 0; a < 3; ++a) {
        intervals[names[a]] = Json::array({value(r.low[a]), value(r.high[a])});
    }
    // The braces build an object because each inner pair starts with a string; semi, axes and
    // covariance were built as arrays beforehand and go in as they are.
    return Json{{"centre", xyz(r.centre)},
                {"standardUncertainty", xyz(r.standardUncertainty)},
                {"expandedUncertainty", value(r.expandedUncertainty)},
                {"coverageFactor", value(r.coverageFactor)},
                {"semiAxes", semi},
                {"axes", axes},
                {"intervals", intervals},
                {"covariance", covariance}};
}

// The unit of a source's own standard uncertainty, not of its effect on the offset or the centre.
// The default covers the remaining sources, so a new one that is not in mm needs a case here.
const char* sourceUnit(int source) {
    switch (source) {
        case VERRIN_SOURCE_TEMPERATURE:
            return "K";
        case VERRIN_SOURCE_EXPANSION:
            return "1/K";
        default:
            return "mm";
    }
}

// Fixed keys for the JSON, separate from the readable names of VerrinUncertaintySourceName. A
// source without a case gives an empty string, so a new constant has to be added here too.
std::string sourceCode(int source) {
    switch (source) {
        case VERRIN_SOURCE_SCATTER:
            return "scatter";
        case VERRIN_SOURCE_ARM:
            return "arm";
        case VERRIN_SOURCE_SPHERE_DIAMETER:
            return "sphere-diameter";
        case VERRIN_SOURCE_PROBE_DIAMETER:
            return "probe-diameter";
        case VERRIN_SOURCE_TEMPERATURE:
            return "temperature";
        case VERRIN_SOURCE_EXPANSION:
            return "expansion";
        default:
            return "";
    }
}

int lineOf(int index, const std::vector<int>& lineNumbers) {
    return index >= 0 && static_cast<std::size_t>(index) < lineNumbers.size()
               ? lineNumbers[static_cast<std::size_t>(index)]
               : 0;
}

// The decision as shown: a tolerance given for figures that could not be
// worked out (too few readings, no optimum) is undecided, never "no
// tolerance given", which the library leaves it at when it stops early.
int decisionOf(const VerrinUncertaintyResult& r) {
    // A finite tolerance is the sign that one was given: no limit with a tolerance of 0.05 becomes
    // undecided, no limit with NaN stays as it is. The renderers and rejects() go through this
    // function, not r.decision, so that they agree.
    if (r.decision == VERRIN_NO_LIMIT && std::isfinite(r.tolerance)) return VERRIN_UNDECIDED;
    return r.decision;
}

// Plain wording for the tolerance lines, printed next to the library's own VerrinConformityText of
// the same decision.
std::string decisionWords(int decision) {
    switch (decision) {
        case VERRIN_CONFORMS:
            return "fit for purpose";
        case VERRIN_DOES_NOT_CONFORM:
            return "not fit for purpose";
        case VERRIN_UNDECIDED:
            return "fitness for purpose undecided";
        default:
            return "no tolerance given";
    }
}

// One row of the region table. The linearised U is shown in any case and the Monte Carlo column
// stays blank without a run; the semi-axes come from Monte Carlo when it ran, else from the
// linearised region.
void appendRegionLine(std::string& out, const char* name, const VerrinUncertaintyRegion& lin,
                      const VerrinUncertaintyRegion& mc, bool monteCarlo) {
    // The column widths must match the heading row in appendUncertaintyText, whose nine-wide blank
    // stands over the nine characters of "U (k = 2)".
    appendFormat(out, "  {:<8} U (k = 2) {:>10}{:>14}   95 % semi-axes {} {} {}", name,
                 number(lin.expandedUncertainty), monteCarlo ? number(mc.expandedUncertainty) : "",
                 number(monteCarlo ? mc.semiAxes[0] : lin.semiAxes[0]),
                 number(monteCarlo ? mc.semiAxes[1] : lin.semiAxes[1]),
                 number(monteCarlo ? mc.semiAxes[2] : lin.semiAxes[2]));
    appendFormat(out, "\n");
}

}  // namespace

// Two signs of a stop, either of which is enough: the flag set by the polling callback in
// evaluateUncertainty, and the reason bit in the library's result.
bool UncertaintyOutcome::partial() const {
    return interrupted || (result.reasons & VERRIN_UNCERTAINTY_PARTIAL) != 0;
}

// Without a tolerance there is nothing to fail, so even a stopped run is not rejected. With one, a
// complete run that conforms passes, and a stopped run is rejected even if its partial figures
// conform. Whether the calibration itself was accepted is not looked at here; the renderers get
// that as an argument.
bool UncertaintyOutcome::rejects() const {
    const int decision = decisionOf(result);
    return decision != VERRIN_NO_LIMIT && (partial() || decision != VERRIN_CONFORMS);
}

UncertaintyOutcome evaluateUncertainty(const CalibrationReport& report,
                                       const std::vector<ReadingRecord>& readings,
                                       const VerrinUncertaintyOptions& options,
                                       const std::function<bool()>& stop) {
    UncertaintyOutcome u;
    u.options = options;
    // Zero-initialised, so a field not set below is 0. The input holds a pointer to the caller's
    // readings, not a copy, so the vector must stay unchanged during the call.
    VerrinUncertaintyInput input{};
    input.readings = readings.data();
    input.count = static_cast<int>(readings.size());
    // The radii are the report's starting values, while the offset and centre below come from the
    // answer found.
    input.probeRadius = report.startProbe.r;
    input.sphereRadius = report.startSphere.r;
    // One flag picks both the offset and the centre, so the two come from the same answer and are
    // not mixed between the optimum and the library's values.
    const bool optimum = report.check && report.check->optimumFound;
    for (int k = 0; k < 3; ++k) {
        input.probe[k] = optimum ? report.check->optimumProbe[k] : report.values.probe[k];
        input.sphere[k] = optimum ? report.check->optimumSphere[k] : report.values.sphere[k];
    }
    // Sized before the call because the library gets a bare pointer to it: one entry for each of
    // the input.count readings.
    u.perReading.resize(readings.size());
    // Carries what the callback needs through the library's void pointer. It points at stop and at
    // u.interrupted, both of which live until the call below has returned.
    struct Poll {
        const std::function<bool()>* stop;
        bool* interrupted;
    } poll{&stop, &u.interrupted};
    // Captures nothing, since only such a lambda converts to the plain function pointer the
    // library takes.
    auto callback = [](void* context) -> int {
        auto* p = static_cast<Poll*>(context);
        if (*p->stop && (*p->stop)()) {
            *p->interrupted = true;
            // Non-zero asks the library to stop. The flag is set first, so the outcome is marked
            // partial whatever the result's reasons say.
            return 1;
        }
        return 0;
    };
    // The unary plus turns the lambda into a function pointer, giving both arms of the conditional
    // a common type. Without a stop function the library gets nullptr and does not poll. How the
    // evaluation went is read later from computed and reasons in the result.
    VerrinUncertaintyEvaluate(&input, &u.options, &u.result, u.perReading.data(),
                              stop ? +callback : nullptr, &poll);
    return u;
}

// Builds the lines in a fixed order: the uncertainty and its method, warnings and the largest
// contributor, then the tolerance. A result that was not computed ends early with its reasons.
std::vector<std::string> uncertaintySummary(const UncertaintyOutcome& u, bool calibrationAccepted) {
    const VerrinUncertaintyResult& r = u.result;
    std::vector<std::string> lines;
    const int decision = decisionOf(r);
    const bool decided = decision != VERRIN_NO_LIMIT;
    if (!r.computed) {
        std::vector<std::string> codes;
        // Walks the reason bits one at a time: with reasons equal to 5, k = 0 and k = 2 add their
        // codes and k = 1 is passed over.
        for (int k = 0; k < VERRIN_UNCERTAINTY_REASON_COUNT; ++k) {
            if (r.reasons & (1u << k)) codes.emplace_back(VerrinUncertaintyReasonCode(1u << k));
        }
        lines.push_back(
            fmt::format("Uncertainty of the offset: not worked out ({}).", fmt::join(codes, ", ")));
        // A given tolerance still gets its line here, so that missing figures are not mistaken for
        // a test that was passed or not asked for.
        if (decided) {
            lines.push_back(
                fmt::format("Tolerance {}: not shown fit for purpose: the offset's "
                            "uncertainty is not known.",
                            general(r.tolerance)));
        }
        return lines;
    }
    // Monte Carlo figures are shown whenever trials were run, even a partial set; the method text
    // below is what marks them as not final.
    const bool mc = r.monteCarloRun != 0;
    const VerrinUncertaintyRegion& shown = mc ? r.monteCarloProbe : r.linearisedProbe;
    std::string method;
    // Tested before mc, because a stopped run may have done trials too and would otherwise read as
    // a finished Monte Carlo.
    if (u.partial()) {
        method = fmt::format("PARTIAL Monte Carlo of {} trials, stopped: not final", r.trials);
    } else if (mc) {
        method = fmt::format("Monte Carlo, {} trials", r.trials);
    } else {
        method = "linearised, not validated by Monte Carlo";
    }
    // The first semi-axis is printed as the longest, so this line depends on the library's order
    // of the semi-axes.
    lines.push_back(fmt::format(
        "Uncertainty of the offset ({}): U = {} (k = 2) along its worst direction; 95 % "
        "ellipsoid's longest semi-axis {}.",
        method, number(shown.expandedUncertainty, 4), number(shown.semiAxes[0], 4)));
    if (r.reasons & VERRIN_UNCERTAINTY_NOT_LINEAR) {
        lines.push_back(
            "uncertainty-not-linear: the linearised figures do not hold; Monte Carlo's stand.");
    }
    // The first source is named as the largest, which relies on the budget being sorted by the
    // library. The count is checked first because the budget may be empty.
    if (r.sourceCount > 0) {
        const VerrinUncertaintySource& s = r.sources[0];
        lines.push_back(fmt::format("Largest contributor: {} ({} of the offset, worst direction).",
                                    VerrinUncertaintySourceName(s.source), number(s.probe, 4)));
    }
    if (r.reasons & VERRIN_UNCERTAINTY_DIAMETER_CONTRADICTED) {
        lines.push_back(
            "sphere-diameter-contradicted: the readings and the certificates disagree on the "
            "radius sum.");
    }
    // The order of the branches is a ranking: a stopped run decides nothing, then a rejected
    // calibration overrules the tolerance decision, and last comes the decision itself. With a
    // conforming figure but a rejected calibration the line says "not fit for purpose" and keeps
    // the library's verdict in brackets.
    if (decided && u.partial()) {
        lines.push_back(fmt::format("Tolerance {}: not decided: the Monte Carlo was stopped.",
                                    general(r.tolerance)));
    } else if (decided && !calibrationAccepted) {
        lines.push_back(fmt::format(
            "Tolerance {}: not fit for purpose: the calibration itself is rejected (the "
            "optimum's semi-axis {} alone: {}).",
            general(r.tolerance), number(r.figure, 4), VerrinConformityText(decision)));
    } else if (decided) {
        // The +- part is the Monte Carlo figure's own uncertainty, so it is left out for a
        // linearised figure.
        lines.push_back(fmt::format(
            "Tolerance {}: {} ({}), on the semi-axis {}{}.", general(r.tolerance),
            decisionWords(decision), VerrinConformityText(decision), number(r.figure, 4),
            r.figureFromMonteCarlo ? fmt::format(" +- {} (Monte Carlo)", number(r.figureU, 4))
                                   : std::string()));
    }
    return lines;
}

// Appends to out and leaves what is already there. It tells the same story as uncertaintySummary
// with more decimals, and its tolerance branches must stay in step with that function.
void appendUncertaintyText(std::string& out, const UncertaintyOutcome& u,
                           const std::vector<int>& lineNumbers, bool calibrationAccepted) {
    const VerrinUncertaintyResult& r = u.result;
    appendFormat(out,
                 "\nUncertainty (GUM: law of propagation; Monte Carlo of supplements 1 and 2)\n");
    // Nothing after this block has figures to print, so the section ends here with the reasons
    // and, if a tolerance was given, the line on it.
    if (!r.computed) {
        std::vector<std::string> codes;
        for (int k = 0; k < VERRIN_UNCERTAINTY_REASON_COUNT; ++k) {
            if (r.reasons & (1u << k)) codes.emplace_back(VerrinUncertaintyReasonCode(1u << k));
        }
        appendFormat(out, "  not worked out: {}\n", fmt::join(codes, ", "));
        if (decisionOf(r) != VERRIN_NO_LIMIT) {
            appendFormat(out,
                         "  Tolerance {}: not shown fit for purpose: the offset's expanded "
                         "uncertainty is not known ({}).\n",
                         number(r.tolerance), VerrinConformityText(decisionOf(r)));
        }
        return;
    }
    appendFormat(out,
                 "  readings' s {} ({} degrees of freedom), per reading {}; radius sum {} +- {}\n",
                 number(r.scatter), r.degreesOfFreedom, number(r.readingUncertainty),
                 number(r.nominalRadiusSum), number(r.nominalRadiusSumU));
    const bool mc = r.monteCarloRun != 0;
    // The warning comes ahead of the figures it applies to. A run stopped before its first trial
    // has no Monte Carlo result, so the count is then given as 0.
    if (u.partial()) {
        appendFormat(
            out,
            "  INTERRUPTED: the Monte Carlo was stopped after {} trials; its figures below "
            "are PARTIAL, not final, and nothing is decided on them.\n",
            mc ? r.trials : 0);
    }
    // Describes the Monte Carlo column for the heading: "not run" stands unless trials were made
    // or the library reports a stop before the first one. An adaptive run also tells whether it
    // became stable and to what tolerance.
    std::string method = "not run";
    if (mc) {
        method = r.adaptive
                     ? fmt::format("{} trials, adaptive, {} to {}", r.trials,
                                   r.stabilised ? "stable" : "NOT stable", number(r.probeTolerance))
                     : fmt::format("{} trials", r.trials);
        if (r.reasons & VERRIN_UNCERTAINTY_PARTIAL) method += ", PARTIAL: stopped";
    } else if (r.reasons & VERRIN_UNCERTAINTY_PARTIAL) {
        method = "stopped before any trial";
    }
    appendFormat(out, "  {:<8} {:<9} {:>10}{:>14}   (Monte Carlo: {})\n", "", "", "linearised",
                 mc ? "Monte Carlo" : "", method);
    appendRegionLine(out, "Offset", r.linearisedProbe, r.monteCarloProbe, mc);
    appendRegionLine(out, "Centre", r.linearisedSphere, r.monteCarloSphere, mc);
    // The intervals follow the same choice as the semi-axes of the table: Monte Carlo if it ran,
    // else linearised.
    const VerrinUncertaintyRegion& shown = mc ? r.monteCarloProbe : r.linearisedProbe;
    appendFormat(out, "  Offset's shortest 95 % intervals: X [{}, {}]  Y [{}, {}]  Z [{}, {}]\n",
                 number(shown.low[0]), number(shown.high[0]), number(shown.low[1]),
                 number(shown.high[1]), number(shown.low[2]), number(shown.high[2]));
    appendFormat(out,
                 "  Budget (standard uncertainty along the worst direction, largest first):\n");
    appendFormat(out, "    {:<30}{:>14}{:>12}{:>12}\n", "source", "input u", "offset", "centre");
    // Printed in the library's order, which the heading calls largest first; nothing is sorted
    // here.
    for (int k = 0; k < r.sourceCount; ++k) {
        const VerrinUncertaintySource& s = r.sources[k];
        // The input's value takes 10 characters, a space and 3 for its unit, which together fill
        // the 14 of the "input u" heading.
        appendFormat(out, "    {:<30}{:>10} {:<3}{:>12}{:>12}\n",
                     VerrinUncertaintySourceName(s.source), general(s.standardUncertainty),
                     sourceUnit(s.source), number(s.probe), number(s.sphere));
    }
    // linearValid has three states: 1 the linearised figures hold, 0 they do not, and -1 no
    // comparison was made. A stopped run is handled first, so that a comparison with partial
    // trials is mentioned but not presented as a validation.
    if (u.partial()) {
        appendFormat(
            out, "  The linearised figures are not validated: the Monte Carlo was stopped{}.\n",
            r.linearValid != -1
                ? fmt::format(" (its partial trials differ from them by {}, allowed {})",
                              number(r.validationDifference), number(r.validationTolerance))
                : std::string());
    } else if (r.linearValid == 1) {
        appendFormat(out,
                     "  The linearised figures hold: they differ from Monte Carlo's by {} at most "
                     "(allowed {}).\n",
                     number(r.validationDifference), number(r.validationTolerance));
    } else if (r.linearValid == 0) {
        appendFormat(
            out,
            "  uncertainty-not-linear: the linearised figures differ from Monte Carlo's by "
            "{} (allowed {}); the Monte Carlo figures stand.\n",
            number(r.validationDifference), number(r.validationTolerance));
    } else {
        appendFormat(out, "  The linearised figures are not validated (no Monte Carlo).\n");
    }
    // The index of the largest error counts the evaluated readings; lineOf turns it into the line
    // of the file, or 0 if that is not known.
    if (r.leaveOneOutCount > 0) {
        appendFormat(out,
                     "  Leave-one-out prediction error: RMS {} (fit RMS {}), largest {} on line "
                     "{}\n",
                     number(r.leaveOneOutRms), number(r.rms), number(r.leaveOneOutMax),
                     lineOf(r.leaveOneOutMaxIndex, lineNumbers));
    }
    appendFormat(out, "  Radius sum from the readings alone: {} +- {}\n", number(r.fittedRadiusSum),
                 number(r.fittedRadiusSumU));
    // The library's reason bit decides this, not a comparison here; the two sums are printed so
    // that the reader can see how far apart they are.
    if (r.reasons & VERRIN_UNCERTAINTY_DIAMETER_CONTRADICTED) {
        appendFormat(out,
                     "  sphere-diameter-contradicted: the readings put the radius sum at {} +- {}, "
                     "the certificates at {} +- {}: they differ by more than both allow (k = 2); "
                     "check the certificate, the probe ball or the sphere's temperature.\n",
                     number(r.fittedRadiusSum), number(r.fittedRadiusSumU),
                     number(r.nominalRadiusSum), number(r.nominalRadiusSumU));
    }
    // Same ranking as in the summary: stopped, then calibration rejected, then the decision on the
    // figure.
    const int decision = decisionOf(r);
    if (decision != VERRIN_NO_LIMIT && u.partial()) {
        appendFormat(out,
                     "  Tolerance {}: not decided: the Monte Carlo was stopped, so the offset's "
                     "expanded uncertainty is not known (the partial figure {} is not final).\n",
                     number(r.tolerance), number(r.figure));
    } else if (decision != VERRIN_NO_LIMIT && !calibrationAccepted) {
        appendFormat(out,
                     "  Tolerance {}: not fit for purpose: the calibration itself is rejected "
                     "(the optimum's largest semi-axis {} +- {} alone: {}).\n",
                     number(r.tolerance), number(r.figure), number(r.figureU),
                     VerrinConformityText(decision));
    } else if (decision != VERRIN_NO_LIMIT) {
        appendFormat(out,
                     "  Tolerance {}: the offset's expanded uncertainty (largest semi-axis of its "
                     "95 % ellipsoid, {}) {} +- {}: {} ({}).\n",
                     number(r.tolerance), r.figureFromMonteCarlo ? "Monte Carlo" : "linearised",
                     number(r.figure), number(r.figureU), decisionWords(decision),
                     VerrinConformityText(decision));
    }
}

// Unlike the text, this has no early return: a result that was not computed gets the same keys,
// with null for figures that are not finite, so a reader of the JSON finds one layout.
Json uncertaintyJson(const UncertaintyOutcome& u, const std::vector<int>& lineNumbers,
                     bool calibrationAccepted) {
    const VerrinUncertaintyResult& r = u.result;
    const VerrinUncertaintyOptions& o = u.options;
    Json reasons = Json::array();
    for (int k = 0; k < VERRIN_UNCERTAINTY_REASON_COUNT; ++k) {
        if (r.reasons & (1u << k)) reasons.push_back(VerrinUncertaintyReasonCode(1u << k));
    }
    // An option counts as given by its bit, not by its value, so whatever a field holds without
    // its bit comes out as null. One bit can cover several fields: the temperature bit governs
    // temperature, temperatureU, expansion and expansionU.
    auto given = [&o](unsigned bit, double v) {
        return (o.given & bit) ? value(v) : Json(nullptr);
    };
    Json inputs{{"armSigma", given(VERRIN_GIVEN_ARM_SIGMA, o.armSigma)},
                {"sphereDiameter", given(VERRIN_GIVEN_SPHERE_DIAMETER, o.sphereDiameter)},
                {"sphereDiameterU", given(VERRIN_GIVEN_SPHERE_DIAMETER, o.sphereDiameterU)},
                {"probeDiameterU", given(VERRIN_GIVEN_PROBE_DIAMETER, o.probeDiameterU)},
                {"temperature", given(VERRIN_GIVEN_TEMPERATURE, o.temperature)},
                {"temperatureU", given(VERRIN_GIVEN_TEMPERATURE, o.temperatureU)},
                {"expansion", given(VERRIN_GIVEN_TEMPERATURE, o.expansion)},
                {"expansionU", given(VERRIN_GIVEN_TEMPERATURE, o.expansionU)},
                {"tolerance", given(VERRIN_GIVEN_TOLERANCE, o.tolerance)},
                {"seed", o.seed},
                {"trials", o.trials},
                {"relativeTolerance", o.relativeTolerance}};
    Json sources = Json::array();
    for (int k = 0; k < r.sourceCount; ++k) {
        const VerrinUncertaintySource& s = r.sources[k];
        sources.push_back(Json{{"source", sourceCode(s.source)},
                               {"name", VerrinUncertaintySourceName(s.source)},
                               {"type", s.typeA ? "A" : "B"},
                               {"standardUncertainty", value(s.standardUncertainty)},
                               {"unit", sourceUnit(s.source)},
                               {"degreesOfFreedom", value(s.degreesOfFreedom)},
                               {"probe", value(s.probe)},
                               {"sphere", value(s.sphere)},
                               {"probeComponents", xyz(s.probeComponents)},
                               {"sphereComponents", xyz(s.sphereComponents)}});
    }
    Json covariance = Json::array();
    // The joint covariance is a flat array of 36, read row by row: row 2, column 3 is element 6 *
    // 2 + 3 = 15.
    for (int a = 0; a < 6; ++a) {
        Json row = Json::array();
        for (int b = 0; b < 6; ++b) row.push_back(value(r.covariance[6 * a + b]));
        covariance.push_back(row);
    }
    Json readings = Json::array();
    // Entry i belongs to reading i of the evaluation, so lineNumbers has to be in that same order;
    // a reading without a line gets 0.
    for (std::size_t i = 0; i < u.perReading.size(); ++i) {
        readings.push_back(Json{{"line", lineOf(static_cast<int>(i), lineNumbers)},
                                {"residual", value(u.perReading[i].residual)},
                                {"predicted", value(u.perReading[i].predicted)}});
    }
    // An ordered_json keeps the order of insertion, so the order of these assignments is the order
    // of the keys in the report.
    Json j;
    j["method"] = r.monteCarloRun
                      ? (r.adaptive ? "linearised+adaptive-monte-carlo" : "linearised+monte-carlo")
                      : "linearised";
    j["computed"] = r.computed != 0;
    // True for either sign of a stop, whereas "partial" under "monteCarlo" repeats the library's
    // reason bit alone.
    j["interrupted"] = u.partial();
    j["reasons"] = reasons;
    j["coverage"] = VERRIN_UNCERTAINTY_COVERAGE;
    j["inputs"] = inputs;
    j["readings"] = r.readings;
    j["degreesOfFreedom"] = r.degreesOfFreedom;
    j["probe"] = xyz(r.probe);
    j["sphere"] = xyz(r.sphere);
    j["sphereRadius"] = value(r.sphereRadius);
    j["sphereRadiusU"] = value(r.sphereRadiusU);
    j["probeRadiusU"] = value(r.probeRadiusU);
    j["rms"] = value(r.rms);
    j["scatter"] = value(r.scatter);
    j["readingUncertainty"] = value(r.readingUncertainty);
    j["effectiveDegreesOfFreedom"] = value(r.effectiveDegreesOfFreedom);
    j["budget"] = sources;
    j["linearised"] = Json{{"probe", regionJson(r.linearisedProbe)},
                           {"sphere", regionJson(r.linearisedSphere)},
                           {"covariance", covariance}};
    // The key stays, with null as its value, when no trial was run. The integer flags are compared
    // with 0 so that they appear as true or false, not as numbers.
    j["monteCarlo"] = r.monteCarloRun
                          ? Json{{"trials", r.trials},
                                 {"failedTrials", r.failedTrials},
                                 {"adaptive", r.adaptive != 0},
                                 {"batches", r.batches},
                                 {"stabilised", r.stabilised != 0},
                                 {"partial", (r.reasons & VERRIN_UNCERTAINTY_PARTIAL) != 0},
                                 {"threads", r.threadsUsed},
                                 {"probeTolerance", value(r.probeTolerance)},
                                 {"sphereTolerance", value(r.sphereTolerance)},
                                 {"probe", regionJson(r.monteCarloProbe)},
                                 {"sphere", regionJson(r.monteCarloSphere)}}
                          : Json(nullptr);
    // Partial trials validate nothing.
    const int linearValid = u.partial() ? -1 : r.linearValid;
    // Three states again: true, false, or null when nothing was compared or the run was stopped.
    j["validation"] = Json{{"linearValid", linearValid == 1   ? Json(true)
                                           : linearValid == 0 ? Json(false)
                                                              : Json(nullptr)},
                           {"difference", value(r.validationDifference)},
                           {"allowed", value(r.validationTolerance)}};
    j["radiusSum"] =
        Json{{"fitted", value(r.fittedRadiusSum)},
             {"fittedU", value(r.fittedRadiusSumU)},
             {"nominal", value(r.nominalRadiusSum)},
             {"nominalU", value(r.nominalRadiusSumU)},
             {"contradicted", (r.reasons & VERRIN_UNCERTAINTY_DIAMETER_CONTRADICTED) != 0}};
    // maxLine is null when there is no largest error at all, and 0 when there is one but its line
    // is not known.
    j["leaveOneOut"] = Json{
        {"rms", value(r.leaveOneOutRms)},
        {"max", value(r.leaveOneOutMax)},
        {"maxLine", r.leaveOneOutMaxIndex >= 0 ? Json(lineOf(r.leaveOneOutMaxIndex, lineNumbers))
                                               : Json(nullptr)},
        {"readings", readings}};
    // fitForPurpose is null without a tolerance or after a stop. Otherwise it needs both an
    // accepted calibration and a conforming decision: conforming but not accepted gives false, and
    // so does undecided. The conformity text keeps the library's verdict even if the calibration
    // was rejected, which calibrationRejected then shows.
    j["decision"] = Json{
        {"tolerance", value(r.tolerance)},
        {"figure", value(r.figure)},
        {"figureU", value(r.figureU)},
        {"from", r.figureFromMonteCarlo ? "monte-carlo" : "linearised"},
        {"conformity", u.partial() && decisionOf(r) != VERRIN_NO_LIMIT
                           ? "not decided: interrupted"
                           : VerrinConformityText(decisionOf(r))},
        {"final", !u.partial()},
        {"calibrationRejected", !calibrationAccepted},
        {"fitForPurpose", decisionOf(r) == VERRIN_NO_LIMIT || u.partial()
                              ? Json(nullptr)
                              : Json(calibrationAccepted && decisionOf(r) == VERRIN_CONFORMS)}};
    return j;
}

}  // namespace verrin::tools
