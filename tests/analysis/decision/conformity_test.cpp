// The guard-band rule through the C API: a figure conforms only when figure +
// U is within the limit, fails only when figure - U is beyond it, and
// anything that cannot be judged is undecided, never conforming.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "verrin/verrin_analysis.h"

namespace {

// Runs a table of figure, U and limit triples through VerrinDecideConformity and compares each
// decision code with the expected one. Two further tests pin the text of each code and the lowest
// interface version accepted.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char* name;
    double figure;
    // Half-width of the band around the figure. At 0 the band closes and the figure alone decides.
    double u;
    double limit;
    int expected;
};

// The ties fix which side equality falls on: 0.015 + 0.005 against 0.020 conforms, while 0.025 -
// 0.005 stays undecided. An unusable limit gives "no limit"; with a usable one, a bad figure or U
// gives undecided, even for a figure as small as 0.001.
const Case cases[] = {
    {"well inside", 0.010, 0.002, 0.020, VERRIN_CONFORMS},
    {"figure plus U exactly at the limit", 0.015, 0.005, 0.020, VERRIN_CONFORMS},
    {"figure inside, band crosses the limit", 0.018, 0.004, 0.020, VERRIN_UNDECIDED},
    {"figure exactly at the limit", 0.020, 0.001, 0.020, VERRIN_UNDECIDED},
    {"figure beyond, band crosses the limit", 0.022, 0.004, 0.020, VERRIN_UNDECIDED},
    {"figure minus U exactly at the limit", 0.025, 0.005, 0.020, VERRIN_UNDECIDED},
    {"well beyond", 0.050, 0.005, 0.020, VERRIN_DOES_NOT_CONFORM},
    {"no uncertainty, inside", 0.019, 0.0, 0.020, VERRIN_CONFORMS},
    {"no uncertainty, beyond", 0.021, 0.0, 0.020, VERRIN_DOES_NOT_CONFORM},
    {"no limit (NaN)", 0.010, 0.002, nan, VERRIN_NO_LIMIT},
    {"zero limit is no limit", 0.010, 0.002, 0.0, VERRIN_NO_LIMIT},
    {"negative limit is no limit", 0.010, 0.002, -1.0, VERRIN_NO_LIMIT},
    {"infinite limit is no limit", 0.010, 0.002, inf, VERRIN_NO_LIMIT},
    {"figure NaN", nan, 0.002, 0.020, VERRIN_UNDECIDED},
    {"figure infinite", inf, 0.002, 0.020, VERRIN_UNDECIDED},
    {"U NaN", 0.001, nan, 0.020, VERRIN_UNDECIDED},
    {"U negative", 0.001, -0.002, 0.020, VERRIN_UNDECIDED},
    {"U infinite", 0.001, inf, 0.020, VERRIN_UNDECIDED},
};

TEST(Conformity, FollowsTheGuardBandRule) {
    for (const Case& c : cases) {
        EXPECT_EQ(VerrinDecideConformity(c.figure, c.u, c.limit), c.expected) << c.name;
    }
}

// The codes just outside the range, -1 and 4, must give an empty string, not a null pointer.
TEST(Conformity, NamesEveryDecisionAndNothingElse) {
    EXPECT_STREQ(VerrinConformityText(VERRIN_NO_LIMIT), "no limit given");
    EXPECT_STREQ(VerrinConformityText(VERRIN_CONFORMS), "conforms");
    EXPECT_STREQ(VerrinConformityText(VERRIN_DOES_NOT_CONFORM), "does not conform");
    EXPECT_STREQ(VerrinConformityText(VERRIN_UNDECIDED), "undecided");
    EXPECT_STREQ(VerrinConformityText(-1), "");
    EXPECT_STREQ(VerrinConformityText(4), "");
}

// A lower bound, so later interface versions still pass.
TEST(Conformity, ReportsTheInterfaceVersionThatHasIt) { EXPECT_GE(VerrinAnalysisVersion(), 102); }

}  // namespace
