// Does the stated 95 % hold? Simulated calibrations of known truth, each
// with its own noise and its own error of the sphere's certificate: the 95 %
// ellipsoid of the offset, Monte Carlo's and the linearised one, must hold
// the true offset in 93 to 97 % of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "simulated.h"
#include "statistics/random.h"

namespace verrin_test {
namespace {

#ifndef COVERAGE_CALIBRATIONS
#define COVERAGE_CALIBRATIONS 200
#endif

struct Layout {
    const char* name;
    int count;
    std::vector<int> groups;
};

constexpr double certificateU = 0.01;  // k = 2, of the sphere's diameter

class UncertaintyCoverage : public ::testing::TestWithParam<Layout> {};

TEST_P(UncertaintyCoverage, TheStated95PerCentHolds) {
    const Layout& layout = GetParam();
    int insideMonteCarlo = 0;
    int insideLinearised = 0;
    verrin::tools::Random certificate(99);
    for (int k = 0; k < COVERAGE_CALIBRATIONS; ++k) {
        SimulatedCalibration c =
            simulatedCalibration(layout.count, 1000 + static_cast<std::uint64_t>(k), layout.groups);
        // The certificate's diameter is off the truth by its own uncertainty.
        const double diameter = 2.0 * c.truth.sphere.r + certificate.gaussian(certificateU / 2.0);
        c.input.sphereRadius = diameter / 2.0;
        VerrinUncertaintyOptions o;
        VerrinUncertaintyDefaultOptions(&o);
        o.given = VERRIN_GIVEN_SPHERE_DIAMETER;
        o.sphereDiameter = diameter;
        o.sphereDiameterU = certificateU;
        o.trials = 2000;
        o.seed = static_cast<unsigned>(k + 1);
        VerrinUncertaintyResult r;
        ASSERT_EQ(VerrinUncertaintyEvaluate(&c.input, &o, &r, nullptr, nullptr, nullptr), 1);
        ASSERT_EQ(r.monteCarloRun, 1) << k;
        const double truth[3] = {c.truth.probe.x, c.truth.probe.y, c.truth.probe.z};
        insideMonteCarlo += VerrinUncertaintyRegionContains(&r.monteCarloProbe, truth) == 1;
        insideLinearised += VerrinUncertaintyRegionContains(&r.linearisedProbe, truth) == 1;
    }
    const double n = COVERAGE_CALIBRATIONS;
    std::printf(
        "%s: the true offset inside the 95 %% ellipsoid in %.1f %% (Monte Carlo), %.1f %% "
        "(linearised) of %d calibrations\n",
        layout.name, 100.0 * insideMonteCarlo / n, 100.0 * insideLinearised / n,
        COVERAGE_CALIBRATIONS);
    EXPECT_GE(insideMonteCarlo, 0.93 * n);
    EXPECT_LE(insideMonteCarlo, 0.97 * n);
    EXPECT_GE(insideLinearised, 0.93 * n);
    EXPECT_LE(insideLinearised, 0.97 * n);
}

INSTANTIATE_TEST_SUITE_P(Layouts, UncertaintyCoverage,
                         ::testing::Values(Layout{"well_spread", 60, {}},
                                           Layout{"one_group", 30, {2}}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace verrin_test
