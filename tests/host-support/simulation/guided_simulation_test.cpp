// The simulated operator who touches as told: the ball lands on the true
// sphere within the hand's few degrees of the direction, the link's rotation
// is the one told, and the closed loop stops with the advice on its own
// readings saying so.
#include "simulation/guided_simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "geometry/geometry.h"
#include "readings/readings_file.h"

namespace verrin::tools {
namespace {

constexpr double degree = 0.017453292519943295;

double angleBetween(Vec3 a, Vec3 b) { return std::atan2(length(cross(a, b)), dot(a, b)) / degree; }

TEST(GuidedTouch, LandsOnTheSphereNearTheDirectionWithTheRotationTold) {
    const SimulationTruth truth;
    Random random(11);
    const Rotation told = rotationFromAngles(30.0, 70.0, -40.0);
    struct Case {
        Vec3 normal;
        double jitter, wobble;
    };
    for (const Case c : {Case{{0.0, 0.0, 1.0}, 0.0, 0.0}, Case{{0.6, 0.0, 0.8}, 3.0, 0.0},
                         Case{{-0.6, 0.8, 0.0}, 3.0, 2.0}, Case{{0.0, -0.8, -0.6}, 10.0, 5.0}}) {
        for (int k = 0; k < 20; ++k) {
            const SimulatedTouch t = simulateTouchAs(truth, SimulationNoise{0.0, 0.0}, c.normal,
                                                     told, c.jitter, c.wobble, random);
            const Vec3 ball = ballCentre(t.reading, centre(truth.probe));
            const Vec3 d = ball - centre(truth.sphere);
            EXPECT_NEAR(length(d), truth.probe.r + truth.sphere.r, 1e-9);
            EXPECT_LE(angleBetween(d, c.normal), c.jitter + 1e-9);
            const Rotation r =
                rotationFromAngles(t.reading.angle1, t.reading.angle2, t.reading.angle3);
            // The angle of the turn from the rotation told to the one taken.
            const Rotation turn = r * transposed(told);
            const double cosine = (turn.m[0][0] + turn.m[1][1] + turn.m[2][2] - 1.0) / 2.0;
            EXPECT_LE(std::acos(std::max(-1.0, std::min(1.0, cosine))) / degree, c.wobble + 1e-5);
        }
    }
}

TEST(GuidedRun, StopsAndItsReadingsStopWhenAdvisedAgain) {
    for (const TouchOrder order : {TouchOrder::advised, TouchOrder::fixed}) {
        GuidedSettings s;
        s.simulation.seed = 3;
        VerrinAdvisorDefaultOptions(&s.advisor);
        s.advisor.given |= VERRIN_ADVISOR_GIVEN_ARM_SIGMA;
        s.advisor.armSigma = 0.0115;
        s.advisor.targetU = 0.008;
        s.order = order;
        const GuidedRun run = runGuided(s);
        ASSERT_TRUE(run.stopped);
        EXPECT_EQ(run.advice.stop, 1);
        const int n = static_cast<int>(run.simulation.touches.size());
        EXPECT_GE(n, run.advice.minimumReadings);
        EXPECT_LT(n, s.cap);
        // The file holds what the loop had: read back, the same advice.
        const ReadingsFile file = parseReadings(formatGuidedReadingsFile(run, s, "test"));
        ASSERT_TRUE(file.errors.empty());
        ASSERT_EQ(file.readings.size(), run.simulation.touches.size());
        VerrinAdvisorInput in{};
        in.readings = file.readings.data();
        in.count = n;
        in.probeRadius = file.probe->r;
        in.sphereRadius = file.sphere->r;
        VerrinAdvice again;
        ASSERT_EQ(VerrinAdvise(&in, &s.advisor, &again), 0);
        EXPECT_EQ(again.stop, 1);
        EXPECT_EQ(again.predictedU, run.advice.predictedU);
        // Without the last touch the rule did not hold.
        in.count = n - 1;
        ASSERT_EQ(VerrinAdvise(&in, &s.advisor, &again), 0);
        EXPECT_EQ(again.stop, 0);
    }
}

TEST(GuidedRun, StopsAtTheCapWhenTheTargetCannotBeMet) {
    GuidedSettings s;
    VerrinAdvisorDefaultOptions(&s.advisor);
    s.advisor.targetU = 1e-5;
    s.cap = 30;
    const GuidedRun run = runGuided(s);
    EXPECT_FALSE(run.stopped);
    EXPECT_EQ(run.advice.stop, 0);
    EXPECT_EQ(run.simulation.touches.size(), 30u);
    EXPECT_NE(run.advice.reasons & VERRIN_ADVISOR_TARGET_NOT_REACHED, 0u);
}

}  // namespace
}  // namespace verrin::tools
