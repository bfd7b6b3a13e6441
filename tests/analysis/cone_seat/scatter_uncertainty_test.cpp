// The chi-square quantiles behind a scatter figure's expanded uncertainty,
// against the printed tables, and U itself against its definition.
#include "cone_seat/scatter_uncertainty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cone_seat/cone_seat.h"
#include "decision/conformity.h"

namespace verrin_test {
namespace {

using namespace verrin::analysis;

TEST(ChiSquareQuantile, AgreesWithTheTables) {
    struct Case {
        double p;
        int nu;
        double quantile;  // to the tables' six significant figures
    };
    const Case cases[] = {
        {0.025, 1, 0.000982069}, {0.025, 2, 0.0506356}, {0.025, 5, 0.831212}, {0.025, 10, 3.24697},
        {0.025, 30, 16.7908},    {0.025, 100, 74.2219}, {0.975, 10, 20.4832}, {0.975, 100, 129.561},
        {0.5, 2, 1.386294},      {0.05, 15, 7.26094},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(chiSquareQuantile(c.p, c.nu), c.quantile, c.quantile * 2e-6)
            << c.p << " " << c.nu;
    }
    // Two degrees of freedom have the closed form -2 ln(1 - p).
    EXPECT_NEAR(chiSquareQuantile(coverageTailOfK2, 2), -2.0 * std::log1p(-coverageTailOfK2),
                1e-12);
}

TEST(ChiSquareQuantile, RefusesWhatHasNone) {
    for (const auto& [p, nu] :
         {std::pair{0.0, 5}, std::pair{1.0, 5}, std::pair{-0.1, 5}, std::pair{0.5, 0},
          std::pair{0.5, -3}, std::pair{std::numeric_limits<double>::quiet_NaN(), 5}}) {
        EXPECT_TRUE(std::isnan(chiSquareQuantile(p, nu))) << p << " " << nu;
    }
}

// U is the distance to the upper end of the k = 2 interval; few readings
// make it large, many small, and it scales with the figure.
TEST(ScatterUncertainty, FollowsTheDegreesOfFreedom) {
    struct Case {
        int readings;
        int nu;
        double low, high;  // U / figure
    };
    const Case cases[] = {
        {7, 15, 0.80, 0.90},  // the pivot's fewest
        {6, 15, 0.66, 0.76},  // the articulation test's fewest (3N - 3)
        {60, 174, 0.12, 0.16},
        {500, 1494, 0.035, 0.045},
    };
    for (const Case& c : cases) {
        const double u = scatterExpandedUncertainty(0.02, c.readings, c.nu);
        EXPECT_GT(u / 0.02, c.low) << c.readings;
        EXPECT_LT(u / 0.02, c.high) << c.readings;
        const double q = chiSquareQuantile(coverageTailOfK2, c.nu);
        EXPECT_NEAR(0.02 + u, 0.02 * std::sqrt(3.0 * c.readings / q), 1e-15);
        EXPECT_NEAR(scatterExpandedUncertainty(0.2, c.readings, c.nu), 10.0 * u, 1e-14);
    }
    EXPECT_EQ(scatterExpandedUncertainty(0.0, 60, 174), 0.0);
    EXPECT_TRUE(std::isnan(scatterExpandedUncertainty(0.02, 2, 0)));
    EXPECT_TRUE(std::isnan(scatterExpandedUncertainty(-0.02, 60, 174)));
    EXPECT_TRUE(
        std::isnan(scatterExpandedUncertainty(std::numeric_limits<double>::infinity(), 60, 174)));
}

// The decisions of a scatter figure: a recording with reasons never conforms.
TEST(ScatterDecision, PoorRecordingsNeverConform) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        unsigned reasons;
        double figure;
        double limit;
        Conformity expected;
    };
    const Case cases[] = {
        {"well within", 0, 0.010, 0.05, Conformity::conforms},
        {"well beyond", 0, 0.100, 0.05, Conformity::doesNotConform},
        {"at the limit", 0, 0.049, 0.05, Conformity::undecided},
        {"no limit", 0, 0.010, nan, Conformity::noLimit},
        {"within, but not one point", reasonNotOnePoint, 0.010, 0.05, Conformity::undecided},
        {"a loose limit on a sphere", reasonNotOnePoint | reasonScatterTooLarge, 7.4, 1e6,
         Conformity::undecided},
        {"beyond and not one point", reasonNotOnePoint, 7.4, 0.05, Conformity::doesNotConform},
    };
    for (const Case& c : cases) {
        const ScatterDecision pivot = decidePivot(c.reasons, 60, c.figure, c.limit);
        EXPECT_EQ(pivot.decision, static_cast<int>(c.expected)) << c.name;
        EXPECT_EQ(pivot.degreesOfFreedom, 174);
        const ScatterDecision articulation = decideArticulation(c.reasons, 60, c.figure, c.limit);
        EXPECT_EQ(articulation.decision, static_cast<int>(c.expected)) << c.name;
        EXPECT_EQ(articulation.degreesOfFreedom, 177);
        EXPECT_LT(articulation.expandedUncertainty, pivot.expandedUncertainty);
    }
}

}  // namespace
}  // namespace verrin_test
