// The lines a host shows of the offset's uncertainty, and when an outcome
// rejects a calibration: a stopped Monte Carlo, figures that could not be
// worked out and a calibration the check rejects are never fit for purpose,
// however loose the tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "reports/uncertainty_report.h"

namespace verrin::tools {
namespace {

// Builds uncertainty outcomes by hand, without running the library, turns them into the host's
// text lines and looks for the expected sentences in that text. outcome() fills either a
// linearised result or one that could not be computed, and joined() makes a single string of the
// lines so that one search covers them. The tests lay the fields of a stopped Monte Carlo over a
// linearised outcome where they need one. One test pairs each decision with its line and with
// rejects(); the other checks how figures, method and reasons are worded.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A linearised outcome of one source; decision as the library took it.
UncertaintyOutcome outcome(bool computed, double tolerance, int decision) {
    UncertaintyOutcome u;
    // NaN stands for "no tolerance given": the flag stays clear, while the NaN itself is still
    // copied into the options and the result.
    u.options.given = std::isfinite(tolerance) ? VERRIN_GIVEN_TOLERANCE : 0u;
    u.options.tolerance = tolerance;
    VerrinUncertaintyResult& r = u.result;
    r.computed = computed ? 1 : 0;
    r.tolerance = tolerance;
    // The decision is passed in, not derived from the figure, so a caller must choose a pair that
    // agrees: the figure 0.0087 conforms to 0.05 but not to 0.005.
    r.decision = decision;
    if (!computed) {
        r.reasons = VERRIN_UNCERTAINTY_TOO_FEW_READINGS;
        // NaN keeps an uncomputed figure from reading as a very small uncertainty. The early
        // return also leaves the sources and the semi-axes unfilled.
        r.figure = nan;
        return u;
    }
    r.linearisedProbe.expandedUncertainty = 0.006;
    r.linearisedProbe.semiAxes[0] = 0.0087;
    r.sourceCount = 1;
    r.sources[0].source = VERRIN_SOURCE_SCATTER;
    r.sources[0].probe = 0.003;
    r.figure = 0.0087;
    r.figureU = 0.0;
    r.linearValid = -1;
    return u;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    // The newline after each line keeps a searched phrase from matching across two lines, and is
    // why the exact comparison below ends in one.
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(UncertaintySummary, SaysFitForPurposeOnlyWhenEverythingHolds) {
    struct Case {
        const char* name;
        UncertaintyOutcome u;
        bool accepted;     // the calibration: target met, check good
        const char* line;  // the decision's line, "" for none
        // What rejects() must return. It sees only the outcome, not the accepted flag, so a
        // rejected calibration with a conforming offset still expects false here.
        bool rejects;
    };
    // The decision stays at conforms with a tolerance of 0.05, so only the interruption can turn
    // the line into "not decided".
    UncertaintyOutcome stopped = outcome(true, 0.05, VERRIN_CONFORMS);
    stopped.interrupted = true;
    stopped.result.reasons |= VERRIN_UNCERTAINTY_PARTIAL;
    stopped.result.monteCarloRun = 1;
    stopped.result.trials = 1234;
    stopped.result.monteCarloProbe = stopped.result.linearisedProbe;
    const Case cases[] = {
        {"no tolerance", outcome(true, nan, VERRIN_NO_LIMIT), true, "", false},
        {"fit", outcome(true, 0.05, VERRIN_CONFORMS), true,
         "Tolerance 0.05: fit for purpose (conforms), on the semi-axis 0.0087.", false},
        {"not fit", outcome(true, 0.005, VERRIN_DOES_NOT_CONFORM), true,
         "Tolerance 0.005: not fit for purpose (does not conform)", true},
        {"undecided", outcome(true, 0.0087, VERRIN_UNDECIDED), true,
         "Tolerance 0.0087: fitness for purpose undecided (undecided)", true},
        {"the check rejects the calibration", outcome(true, 0.05, VERRIN_CONFORMS), false,
         "Tolerance 0.05: not fit for purpose: the calibration itself is rejected", false},
        {"too few readings, the library's decision unset", outcome(false, 10.0, VERRIN_NO_LIMIT),
         true, "Tolerance 10: not shown fit for purpose: the offset's uncertainty is not known.",
         true},
        {"Monte Carlo stopped", stopped, true,
         "Tolerance 0.05: not decided: the Monte Carlo was stopped.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = joined(uncertaintySummary(c.u, c.accepted));
        if (*c.line != '\0') {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        } else {
            // Without a tolerance there must be no decision line at all, not even an undecided
            // one.
            EXPECT_EQ(text.find("Tolerance"), std::string::npos) << text;
        }
        // "fit for purpose (conforms)" is said in one case only.
        EXPECT_EQ(text.find("fit for purpose (conforms)") != std::string::npos,
                  std::string(c.name) == "fit")
            << text;
        EXPECT_EQ(c.u.rejects(), c.rejects);
    }
}

TEST(UncertaintySummary, NamesTheFiguresTheirMethodAndTheLargestContributor) {
    const std::string linearised =
        joined(uncertaintySummary(outcome(true, nan, VERRIN_NO_LIMIT), true));
    // The figures are shown with four decimals: 0.006 becomes 0.0060. U comes from the expanded
    // uncertainty, the semi-axis from the figure 0.0087.
    EXPECT_NE(linearised.find("Uncertainty of the offset (linearised, not validated by Monte "
                              "Carlo): U = 0.0060 (k = 2) along its worst direction; 95 % "
                              "ellipsoid's longest semi-axis 0.0087."),
              std::string::npos)
        << linearised;
    EXPECT_NE(linearised.find("Largest contributor: readings' scatter (0.0030 of the offset"),
              std::string::npos)
        << linearised;

    UncertaintyOutcome stopped = outcome(true, nan, VERRIN_NO_LIMIT);
    stopped.interrupted = true;
    stopped.result.monteCarloRun = 1;
    stopped.result.trials = 1234;
    stopped.result.monteCarloProbe = stopped.result.linearisedProbe;
    // The bit is added to the reasons already there, and its name must then appear in the text.
    stopped.result.reasons |= VERRIN_UNCERTAINTY_NOT_LINEAR;
    const std::string partial = joined(uncertaintySummary(stopped, true));
    EXPECT_NE(partial.find("(PARTIAL Monte Carlo of 1234 trials, stopped: not final)"),
              std::string::npos)
        << partial;
    EXPECT_NE(partial.find("uncertainty-not-linear"), std::string::npos) << partial;

    const std::string none = joined(uncertaintySummary(outcome(false, nan, VERRIN_NO_LIMIT), true));
    // Compared as a whole, not searched: an uncomputed outcome gives this one line and no figures
    // or contributor after it.
    EXPECT_EQ(none, "Uncertainty of the offset: not worked out (too-few-readings).\n");
}

}  // namespace
}  // namespace verrin::tools
