// The verification tests on simulated recordings with errors of known size
// put into the arm: over 200 seeds per kind of error, each test finds what was
// put in within its stated expanded uncertainty in at least 95 % of them, and
// an arm without errors conforms to a limit above its noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "simulation/seat_simulator.h"
#include "simulation/verification_simulator.h"
#include "verrin/verrin_analysis.h"

namespace verrin_test {
namespace {

namespace tools = verrin::tools;
using tools::VerificationKind;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr int seeds = 200;

struct Outcome {
    VerrinVerificationResult result;
    std::vector<VerrinVerificationGroup> groups;
};

Outcome verify(const tools::VerificationSimulationSettings& s,
               const std::vector<ReadingRecord>& readings, const tools::VerificationSimulation& sim,
               double limit) {
    Outcome o{VerrinVerificationResult{}, std::vector<VerrinVerificationGroup>(16)};
    const int n = static_cast<int>(readings.size());
    const double probe[4] = {s.probe.x, s.probe.y, s.probe.z, s.probe.r};
    int ok = 0;
    switch (s.kind) {
        case VerificationKind::size:
            ok = VerrinVerifyProbingSizeForm(readings.data(), sim.groups.data(), n, probe,
                                             s.diameter, 0.0005, limit, limit, &o.result,
                                             o.groups.data(), 16);
            break;
        case VerificationKind::location:
            ok = VerrinVerifyLocation(readings.data(), sim.groups.data(), n, probe, limit,
                                      &o.result, o.groups.data(), 16);
            break;
        case VerificationKind::length:
            ok = VerrinVerifyLength(readings.data(), sim.groups.data(), sim.ends.data(), n, probe,
                                    s.length, 0.001, limit, &o.result, o.groups.data(), 16);
            break;
    }
    EXPECT_EQ(ok, 1);
    o.groups.resize(static_cast<std::size_t>(std::min(o.result.groups, 16)));
    return o;
}

struct ErrorCase {
    const char* what;
    VerificationKind kind;
    tools::VerificationErrors errors;
    bool form;  // judge the form error instead of the test's figure
    // What the errors put in, worked out by hand (NaN where only the
    // noise-free fit tells it).
    double byHand;
    double put;  // the size of what was put in, which U must stay below
};

class Recovery : public ::testing::TestWithParam<ErrorCase> {};

// Each group's figure (a position's size or form error, an articulation's
// distance from the mean, a bar position's length error) against the same
// figure of the noise-free recording: within the group's stated uncertainty.
// The worst group's figure, which the test reports, is the largest of several
// noisy figures and so leans above the truth; the decision therefore takes
// every group against the limit, and the groups are what is checked here.
TEST_P(Recovery, FindsWhatWasPutInWithinItsUncertainty) {
    const ErrorCase& c = GetParam();
    int within = 0;
    int judged = 0;
    double largestU = 0.0;
    for (int seed = 1; seed <= seeds; ++seed) {
        tools::VerificationSimulationSettings s;
        s.kind = c.kind;
        s.errors = c.errors;
        s.seed = static_cast<std::uint64_t>(seed);
        const tools::VerificationSimulation sim = tools::simulateVerification(s);
        const Outcome found = verify(s, sim.readings, sim, nan);
        const Outcome truth = verify(s, sim.exact, sim, nan);
        ASSERT_EQ(found.result.good, 1)
            << c.what << " seed " << seed << ": " << found.result.reasons;
        ASSERT_EQ(found.groups.size(), truth.groups.size());
        const double expected = c.form ? sim.expectedForm : sim.expected;
        ASSERT_EQ(expected, c.form ? truth.result.form : truth.result.figure);
        if (std::isfinite(c.byHand)) {
            EXPECT_NEAR(expected, c.byHand, 1e-9) << c.what;
        }
        for (std::size_t g = 0; g < found.groups.size(); ++g) {
            const VerrinVerificationGroup& f = found.groups[g];
            const VerrinVerificationGroup& t = truth.groups[g];
            const double u = c.form ? f.formUncertainty : f.uncertainty;
            const double d = c.form ? f.form - t.form : f.error - t.error;
            largestU = std::max(largestU, u);
            ++judged;
            if (std::fabs(d) <= u) ++within;
        }
    }
    // The uncertainties are stated for a coverage of 95.45 % (k = 2 with
    // infinitely many degrees of freedom, Student's t with fewer). Of 600 to
    // 1400 independent groups the share within U scatters about that by
    // 0.6 to 0.9 %: 94 % is three of those standard deviations below it,
    // a threshold a sound uncertainty does not miss by chance.
    EXPECT_GE(100 * within, 94 * judged)
        << c.what << ": " << within << " of " << judged << ", largest U " << largestU;
    // The uncertainty must not cover anything: it stays below the error put
    // in, so that a test that found nothing would fail. (The form's bound
    // takes the residual RMS, which the lobing itself raises, so it does not
    // shrink below the lobing; it is checked for coverage only.)
    if (!c.form) {
        EXPECT_LT(largestU, c.put) << c.what;
    }
    std::printf("%s: %d of %d within U, largest U %.4g\n", c.what, within, judged, largestU);
}

// 25.4 mm test sphere, 1.5 mm ball, a 500 mm bar; noise 0.01 mm and 0.002 degrees.
const ErrorCase errorCases[] = {
    {"BallRadius", VerificationKind::size, {0.0, 0.02, 0.0, 0.0}, false, 0.04, 0.04},
    // The ball centres' sphere grows by the scale: 2 s (12.7 + 1.5).
    {"ScaleOnSize", VerificationKind::size, {1e-3, 0.0, 0.0, 0.0}, false, 1e-3 * 28.4, 1e-3 * 28.4},
    {"Lobing", VerificationKind::size, {0.0, 0.0, 0.05, 0.0}, true, nan, nan},
    {"Articulation", VerificationKind::location, {0.0, 0.0, 0.0, 0.05}, false, nan, 0.05},
    {"Scale", VerificationKind::length, {1e-4, 0.0, 0.0, 0.0}, false, 0.05, 0.05},
};

INSTANTIATE_TEST_SUITE_P(InjectedErrors, Recovery, ::testing::ValuesIn(errorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& param) {
                             return std::string(param.param.what);
                         });

// Without errors every test conforms to 0.1 mm: the noise's share of each
// figure and its uncertainty stays well below it.
TEST(Recovery, AnArmWithoutErrorsConformsToALimitAboveItsNoise) {
    const double limit = 0.1;
    for (VerificationKind kind :
         {VerificationKind::size, VerificationKind::location, VerificationKind::length}) {
        int conforming = 0;
        for (int seed = 1; seed <= seeds; ++seed) {
            tools::VerificationSimulationSettings s;
            s.kind = kind;
            s.seed = static_cast<std::uint64_t>(seed);
            const tools::VerificationSimulation sim = tools::simulateVerification(s);
            const Outcome o = verify(s, sim.readings, sim, limit);
            const bool form =
                kind != VerificationKind::size || o.result.formDecision == VERRIN_CONFORMS;
            if (o.result.decision == VERRIN_CONFORMS && form) ++conforming;
        }
        EXPECT_EQ(conforming, seeds) << tools::verificationKindName(kind);
    }
}

// Articulated location in a cone seat: five articulations of 20 readings each,
// the seat point of each moved by 0.05 in a direction of its own. Each
// articulation's distance from the mean lies within its U of the true one.
TEST(Recovery, LocationInAConeSeatFindsTheOffsets) {
    int within = 0;
    int judged = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::vector<ReadingRecord> readings;
        std::vector<int> groups;
        std::vector<tools::Vec3> shifts;
        for (int k = 1; k <= 5; ++k) {
            tools::SeatSimulationSettings s;
            s.count = 20;
            s.seed = static_cast<std::uint64_t>(1000 * seed + k);
            const double a = 1.2566370614359172 * k + 0.1 * seed;  // 2 pi k / 5, turned per seed
            const tools::Vec3 shift{0.05 * std::cos(a), 0.05 * std::sin(a), 0.02 * (k - 3)};
            s.seat = s.seat + shift;
            shifts.push_back(shift);
            for (const ReadingRecord& r : tools::simulateSeat(s).readings) {
                readings.push_back(r);
                groups.push_back(k);
            }
        }
        tools::Vec3 mean;
        for (const tools::Vec3& d : shifts) mean = mean + 0.2 * d;
        const double probe[3] = {0.0, 0.0, 150.0};
        VerrinVerificationResult result;
        VerrinVerificationGroup found[5];
        ASSERT_EQ(
            VerrinVerifyLocation(readings.data(), groups.data(), static_cast<int>(readings.size()),
                                 probe, nan, &result, found, 5),
            1);
        ASSERT_EQ(result.good, 1) << result.reasons;
        EXPECT_STREQ(result.designation, "L_Dia.5x20::Art:Cone");
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(found[k].seat, 1);
            const double truth = tools::length(shifts[static_cast<std::size_t>(k)] - mean);
            ++judged;
            if (std::fabs(found[k].value - truth) <= found[k].uncertainty) ++within;
            EXPECT_LT(found[k].uncertainty, 0.02);
        }
    }
    EXPECT_GE(100 * within, 94 * judged) << within << " of " << judged;
    std::printf("seat location: %d of %d within U\n", within, judged);
}

// The same arm with the size error beyond the limit does not conform.
TEST(Recovery, ASizeErrorWellBeyondTheLimitDoesNotConform) {
    tools::VerificationSimulationSettings s;
    s.errors.ballRadius = 0.1;  // size error 0.2
    const tools::VerificationSimulation sim = tools::simulateVerification(s);
    const Outcome o = verify(s, sim.readings, sim, 0.1);
    EXPECT_EQ(o.result.decision, VERRIN_DOES_NOT_CONFORM);
    EXPECT_NEAR(o.result.figure, 0.2, o.result.uncertainty);
}

}  // namespace
}  // namespace verrin_test
