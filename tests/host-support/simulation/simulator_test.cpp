#include "simulation/simulator.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

#include "geometry/geometry.h"
#include "readings/readings_file.h"

namespace verrin::tools {
namespace {

constexpr double degree = 0.017453292519943295;

SimulationSettings settingsWith(double positionNoise, double angleNoise, int count,
                                std::uint64_t seed) {
    SimulationSettings s;
    s.noise.position = positionNoise;
    s.noise.angle = angleNoise;
    s.count = count;
    s.seed = seed;
    return s;
}

double surfaceDistance(const SimulationTruth& truth, const ReadingRecord& r) {
    const Vec3 ball = ballCentre(r, centre(truth.probe));
    return length(ball - centre(truth.sphere)) - (truth.sphere.r + truth.probe.r);
}

// The probe's direction in the world for the written angles.
Vec3 approachOf(const SimulationTruth& truth, const ReadingRecord& r) {
    return rotationFromAngles(r.angle1, r.angle2, r.angle3) * normalized(centre(truth.probe));
}

TEST(SimulatorRandom, IsSplitMix64) {
    // Reference outputs of SplitMix64 seeded with 0: the stream every build must share.
    Random random(0);
    EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(random.next(), 0x06C45D188009454Full);
}

TEST(SimulatorRandom, GaussianHasTheAskedSpread) {
    Random random(7);
    constexpr int n = 40000;
    double sum = 0.0;
    double squares = 0.0;
    for (int i = 0; i < n; ++i) {
        const double g = random.gaussian(2.0);
        sum += g;
        squares += g * g;
    }
    const double mean = sum / n;
    EXPECT_NEAR(mean, 0.0, 0.05);  // 5 standard errors
    EXPECT_NEAR(std::sqrt(squares / n - mean * mean), 2.0, 0.04);
}

TEST(SimulatorSteps, CycleThroughTheSixGroups) {
    EXPECT_EQ(touchStepTotal(), 29);
    EXPECT_EQ(touchStepAt(0).group, 1);
    EXPECT_EQ(touchStepAt(4).step, 5);
    EXPECT_EQ(touchStepAt(25).group, 6);
    EXPECT_EQ(touchStepAt(28).group, 6);
    EXPECT_EQ(touchStepAt(28).step, 4);
    EXPECT_EQ(touchStepAt(29).group, 1);
    EXPECT_EQ(touchStepAt(29).step, 1);
    // The instruction strings: 304 the first header, 305 its first step, 338 the last step.
    EXPECT_EQ(instructionGroupStringId(1), 304);
    EXPECT_EQ(instructionStepStringId({1, 1}), 305);
    EXPECT_EQ(instructionGroupStringId(2), 310);
    EXPECT_EQ(instructionStepStringId({5, 5}), 333);
    EXPECT_EQ(instructionStepStringId({6, 4}), 338);
}

TEST(SimulatorSteps, NominalTouchesMatchTheirInstructions) {
    const Vec3 up{0, 0, 1};
    // TOP front tangent: above the equator, on the front (-Y), probe horizontal.
    TouchDirection t = nominalTouch({1, 1});
    EXPECT_GT(t.normal.z, 0.5);
    EXPECT_LT(t.normal.y, -0.5);
    EXPECT_NEAR(t.approach.z, 0.0, 1e-12);
    // Down-facing on the RIGHT side: the normal is +X, the probe points down.
    t = nominalTouch({2, 4});
    EXPECT_NEAR(t.normal.x, 1.0, 1e-12);
    EXPECT_NEAR(dot(t.approach, up), -1.0, 1e-12);
    // RIGHT front horizontal tangent: approached from the front, so the probe points back (+Y).
    t = nominalTouch({3, 1});
    EXPECT_NEAR(t.normal.x, 1.0, 1e-12);
    EXPECT_NEAR(t.approach.y, 1.0, 1e-12);
    // BACK left: from the left, pointing right (+X).
    t = nominalTouch({4, 3});
    EXPECT_NEAR(t.normal.y, 1.0, 1e-12);
    EXPECT_NEAR(t.approach.x, 1.0, 1e-12);
    // Perpendicular on TOP: pointing straight down at the centre.
    t = nominalTouch({5, 5});
    EXPECT_NEAR(dot(t.approach, t.normal), -1.0, 1e-12);
    EXPECT_NEAR(t.normal.z, 1.0, 1e-12);
    // BOTTOM points are below the equator.
    for (int s = 1; s <= 4; ++s) EXPECT_LT(nominalTouch({6, s}).normal.z, -0.4);
}

// The perpendicular point closing groups 1 to 4 shows the picture of a group 5
// point, and must touch there: the top, the left side, the front.
TEST(SimulatorSteps, ClosingPerpendicularPointsAreTheGroupFivePointsOfTheirPictures) {
    struct Case {
        TouchStep step;
        TouchStep sameAs;
        Vec3 side;
    };
    const Case cases[] = {
        {{1, 5}, {5, 5}, {0, 0, 1}},
        {{2, 5}, {5, 5}, {0, 0, 1}},
        {{3, 5}, {5, 3}, {-1, 0, 0}},
        {{4, 5}, {5, 1}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.step.group);
        const TouchDirection t = nominalTouch(c.step);
        const TouchDirection shared = nominalTouch(c.sameAs);
        EXPECT_EQ(t.kind, TouchKind::perpendicular);
        EXPECT_NEAR(length(t.normal - shared.normal), 0.0, 1e-12);
        EXPECT_NEAR(length(t.approach - shared.approach), 0.0, 1e-12);
        // Group 5 touches its sides a little from above.
        EXPECT_GT(dot(t.normal, c.side), std::cos(15.0 * degree));
    }
}

// Without noise every reading is an exact touch whose probe points as its step asks.
TEST(Simulator, ExactReadingsAreTouchesFromTheStepsDirection) {
    const SimulationSettings settings = settingsWith(0.0, 0.0, 2 * touchStepTotal(), 3);
    const Simulation sim = simulate(settings);
    ASSERT_EQ(sim.touches.size(), 58u);
    const double tangentLimit = std::sin(6.0 * degree);
    for (const SimulatedTouch& t : sim.touches) {
        SCOPED_TRACE(testing::Message() << "group " << t.step.group << " step " << t.step.step);
        EXPECT_NEAR(surfaceDistance(sim.truth, t.reading), 0.0, 1e-9);
        const Vec3 ball = ballCentre(t.reading, centre(sim.truth.probe));
        const Vec3 normal = normalized(ball - centre(sim.truth.sphere));
        const Vec3 approach = approachOf(sim.truth, t.reading);
        EXPECT_GT(dot(normal, nominalTouch(t.step).normal), std::cos(15.0 * degree));
        switch (t.touch.kind) {
            case TouchKind::perpendicular:
                EXPECT_LT(dot(approach, normal), -std::cos(6.0 * degree));
                break;
            case TouchKind::horizontalTangent:
                EXPECT_LT(std::fabs(dot(approach, normal)), tangentLimit);
                EXPECT_LT(std::fabs(approach.z), tangentLimit);
                break;
            case TouchKind::downFacingTangent:
                EXPECT_LT(std::fabs(dot(approach, normal)), tangentLimit);
                EXPECT_LT(approach.z, -std::cos(8.0 * degree));
                break;
        }
        if (t.step.group == 6) {
            // Clear of a stem up to 3 mm thick under the sphere.
            const Vec3 fromCentre = ball - centre(sim.truth.sphere);
            EXPECT_GT(std::hypot(fromCentre.x, fromCentre.y) - sim.truth.probe.r, 3.0);
            EXPECT_LT(fromCentre.z, 0.0);
        }
    }
}

TEST(Simulator, TheLastLinkRollsBetweenTouches) {
    const Simulation sim = simulate(settingsWith(0.0, 0.0, 60, 11));
    double low = 180.0;
    double high = -180.0;
    for (const SimulatedTouch& t : sim.touches) {
        low = std::min(low, t.reading.angle3);
        high = std::max(high, t.reading.angle3);
    }
    EXPECT_GT(high - low, 270.0);
}

TEST(Simulator, NoisyReadingsAreTouchesWithinTheNoise) {
    const SimulationSettings settings = settingsWith(0.01, 0.002, 500, 5);
    const Simulation sim = simulate(settings);
    // The ball centre moves by the position noise and by the probe length
    // times the angle noise; 5 standard deviations of each bound it.
    const double lever = length(centre(settings.truth.probe)) * settings.noise.angle * degree;
    const double limit = 5.0 * (settings.noise.position + 2.0 * lever);
    double squares = 0.0;
    for (const SimulatedTouch& t : sim.touches) {
        const double d = surfaceDistance(sim.truth, t.reading);
        EXPECT_LT(std::fabs(d), limit);
        EXPECT_NEAR(surfaceDistance(sim.truth, t.exact), 0.0, 1e-9);
        squares += d * d;
    }
    // And the noise is there: the radial spread is at least the position noise's.
    EXPECT_GT(std::sqrt(squares / 500.0), 0.8 * settings.noise.position);
}

TEST(Simulator, OffsetsOffTheAxisAreHonoured) {
    SimulationSettings settings = settingsWith(0.0, 0.0, 29, 2);
    settings.truth.probe = BallValues{12.0, -5.0, 120.0, 1.0};
    settings.truth.sphere = BallValues{-250.0, 40.0, 310.0, 12.5};
    const Simulation sim = simulate(settings);
    for (const SimulatedTouch& t : sim.touches) {
        EXPECT_NEAR(surfaceDistance(sim.truth, t.reading), 0.0, 1e-9);
        EXPECT_NEAR(length(approachOf(sim.truth, t.reading) - t.touch.approach), 0.0, 1e-9);
    }
}

TEST(Simulator, GroupsTakeOnlyTheirStepsInTheOrderGiven) {
    SimulationSettings s = settingsWith(0.0, 0.0, 14, 3);
    s.groups = {5, 1};
    const Simulation sim = simulate(s);
    // Group 5's five steps, group 1's five, then round again.
    const int expected[][2] = {{5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {1, 1}, {1, 2},
                               {1, 3}, {1, 4}, {1, 5}, {5, 1}, {5, 2}, {5, 3}, {5, 4}};
    ASSERT_EQ(sim.touches.size(), 14u);
    for (std::size_t i = 0; i < sim.touches.size(); ++i) {
        EXPECT_EQ(sim.touches[i].step.group, expected[i][0]) << i;
        EXPECT_EQ(sim.touches[i].step.step, expected[i][1]) << i;
        EXPECT_NEAR(surfaceDistance(sim.truth, sim.touches[i].exact), 0.0, 1e-9);
    }
    const std::string file = formatReadingsFile(sim, s, "");
    EXPECT_NE(file.find("# Touch groups taken: 5, 1\n"), std::string::npos);
    // The count of steps is theirs, not all 29.
    EXPECT_NE(file.find("# 14 touches cycling through the 10 instruction steps of groups 5, 1; "
                        "seed 3\n"),
              std::string::npos)
        << file;
    s.groups = {6};
    EXPECT_NE(formatReadingsFile(sim, s, "")
                  .find("touches cycling through the 4 instruction steps of group 6; seed 3\n"),
              std::string::npos);
    s.groups = {};
    EXPECT_NE(formatReadingsFile(sim, s, "")
                  .find("# 14 touches cycling through the 29 instruction steps; seed 3\n"),
              std::string::npos);
}

TEST(Simulator, OutliersMoveTheirReadingsAlongTheNormalOnly) {
    SimulationSettings clean = settingsWith(0.0, 0.0, 40, 9);
    SimulationSettings bad = clean;
    bad.outliers = 3;
    bad.outlierSize = -0.25;
    const Simulation a = simulate(clean);
    const Simulation b = simulate(bad);
    ASSERT_EQ(b.outlierIndices.size(), 3u);
    for (std::size_t i = 0; i < a.touches.size(); ++i) {
        const bool outlier = std::find(b.outlierIndices.begin(), b.outlierIndices.end(),
                                       static_cast<int>(i)) != b.outlierIndices.end();
        // Inward by 0.25: the ball centre 0.25 inside the touching distance.
        EXPECT_NEAR(surfaceDistance(b.truth, b.touches[i].reading), outlier ? -0.25 : 0.0, 1e-9)
            << i;
        EXPECT_EQ(b.touches[i].reading.angle1, a.touches[i].reading.angle1);
    }
    const std::string file = formatReadingsFile(b, bad, "");
    EXPECT_NE(file.find(fmt::format("# Bad touches, moved -0.25 along the normal: readings {}, "
                                    "{}, {}\n",
                                    b.outlierIndices[0] + 1, b.outlierIndices[1] + 1,
                                    b.outlierIndices[2] + 1)),
              std::string::npos)
        << file;
}

TEST(Simulator, StartingValuesArePerturbedWithinTheStartError) {
    SimulationSettings settings = settingsWith(0.01, 0.002, 10, 9);
    settings.startError = 2.0;
    const Simulation sim = simulate(settings);
    const double dp[] = {sim.startProbe.x - 0.0, sim.startProbe.y - 0.0, sim.startProbe.z - 150.0};
    const double ds[] = {sim.startSphere.x - 300.0, sim.startSphere.y - 200.0,
                         sim.startSphere.z + 100.0};
    double moved = 0.0;
    for (double d : dp) EXPECT_LE(std::fabs(d), 2.0);
    for (double d : ds) EXPECT_LE(std::fabs(d), 2.0);
    for (double d : dp) moved += std::fabs(d);
    EXPECT_GT(moved, 0.1);
    EXPECT_EQ(sim.startProbe.r, 1.5);
    EXPECT_EQ(sim.startSphere.r, 6.35);
}

TEST(Simulator, SameSeedSameFileOtherSeedOtherFile) {
    const SimulationSettings a = settingsWith(0.01, 0.002, 60, 42);
    const std::string first = formatReadingsFile(simulate(a), a, "");
    EXPECT_EQ(formatReadingsFile(simulate(a), a, ""), first);
    const SimulationSettings b = settingsWith(0.01, 0.002, 60, 43);
    EXPECT_NE(formatReadingsFile(simulate(b), b, ""), first);
}

TEST(Simulator, TheFileReadsBackAsTheSimulation) {
    const SimulationSettings settings = settingsWith(0.01, 0.002, 31, 8);
    const Simulation sim = simulate(settings);
    const ReadingsFile file = parseReadings(formatReadingsFile(sim, settings, "verrin simulate"));
    ASSERT_TRUE(file.errors.empty()) << file.errors[0].line << ": " << file.errors[0].reason;
    ASSERT_EQ(file.readings.size(), sim.touches.size());
    ASSERT_TRUE(file.probe && file.sphere && file.truthProbe && file.truthSphere);
    EXPECT_NEAR(file.probe->x, sim.startProbe.x, 5e-5);
    EXPECT_NEAR(file.sphere->z, sim.startSphere.z, 5e-5);
    EXPECT_EQ(file.probe->r, 1.5);
    EXPECT_EQ(file.truthProbe->z, 150.0);
    EXPECT_EQ(file.truthSphere->r, 6.35);
    for (std::size_t i = 0; i < sim.touches.size(); ++i) {
        EXPECT_NEAR(file.readings[i].x, sim.touches[i].reading.x, 5e-7);
        EXPECT_NEAR(file.readings[i].angle3, sim.touches[i].reading.angle3, 5e-7);
    }
}

// The spread layout of the tests and benchmarks: exact touches, each probe
// leaning at most 45 degrees from the inward normal, whatever the offset.
TEST(SpreadReadings, ExactReadingsTouchWithTheProbeLeaningAtMost45Degrees) {
    SimulationTruth offAxis;
    offAxis.probe = BallValues{12.0, -5.0, 120.0, 1.0};
    offAxis.sphere = BallValues{-250.0, 40.0, 310.0, 12.5};
    for (const SimulationTruth& truth : {SimulationTruth{}, offAxis}) {
        const std::vector<ReadingRecord> readings = spreadReadings(truth, 120);
        ASSERT_EQ(readings.size(), 120u);
        double leastLean = 90.0;
        double mostLean = 0.0;
        double lowestRoll = 180.0;
        double highestRoll = -180.0;
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const ReadingRecord& r = readings[i];
            EXPECT_NEAR(surfaceDistance(truth, r), 0.0, 1e-9) << i;
            const Vec3 ball = ballCentre(r, centre(truth.probe));
            const Vec3 normal = normalized(ball - centre(truth.sphere));
            const double lean = std::acos(-dot(approachOf(truth, r), normal)) / degree;
            EXPECT_LE(lean, 45.0 + 1e-9) << i;
            leastLean = std::min(leastLean, lean);
            mostLean = std::max(mostLean, lean);
            lowestRoll = std::min(lowestRoll, r.angle3);
            highestRoll = std::max(highestRoll, r.angle3);
        }
        // Every lean from straight at the centre to 45 degrees, and the last
        // link turned every way.
        EXPECT_LT(leastLean, 2.0);
        EXPECT_GT(mostLean, 43.0);
        EXPECT_GT(highestRoll - lowestRoll, 300.0);
    }
}

// The touches cover the sphere from its top to 20 degrees below the equator
// with no hole: n touches share an area of 2 pi (1 + sin 20 degrees), so
// every direction of it has one within the side of a square of the area each
// touch has, and none lies outside it.
TEST(SpreadReadings, TouchesCoverTheSphereDownTo20DegreesBelowTheEquator) {
    const SimulationTruth truth;
    const double lowest = -std::sin(20.0 * degree);
    for (const int count : {12, 60, 500}) {
        SCOPED_TRACE(count);
        std::vector<Vec3> normals;
        for (const ReadingRecord& r : spreadReadings(truth, count)) {
            const Vec3 ball = ballCentre(r, centre(truth.probe));
            normals.push_back(normalized(ball - centre(truth.sphere)));
            EXPECT_GE(normals.back().z, lowest - 1e-12);
        }
        const double side = std::sqrt(2.0 * 3.141592653589793 * (1.0 - lowest) / count);
        double farthest = 0.0;
        for (double height = lowest; height <= 1.0; height += 0.05) {
            for (double azimuth = 0.0; azimuth < 360.0; azimuth += 5.0) {
                const double ring = std::sqrt(1.0 - height * height);
                const Vec3 direction{ring * std::cos(azimuth * degree),
                                     ring * std::sin(azimuth * degree), height};
                double nearest = 3.2;
                for (const Vec3& n : normals) {
                    nearest = std::min(nearest, std::acos(std::min(1.0, dot(direction, n))));
                }
                farthest = std::max(farthest, nearest);
            }
        }
        EXPECT_LT(farthest, side);
    }
}

// The seed draws the noise and nothing else: the angles are the same for
// every seed, and the positions move by a Gaussian of the standard deviation
// asked for (5 standard errors of the estimate from 1500 draws: 9 per cent).
TEST(SpreadReadings, TheSeedDrawsOnlyThePositionNoise) {
    const SimulationTruth truth;
    const std::vector<ReadingRecord> exact = spreadReadings(truth, 500, 0.0, 1);
    EXPECT_EQ(spreadReadings(truth, 500, 0.0, 2).back().x, exact.back().x);
    const std::vector<ReadingRecord> noisy = spreadReadings(truth, 500, 0.02, 7);
    const std::vector<ReadingRecord> again = spreadReadings(truth, 500, 0.02, 7);
    const std::vector<ReadingRecord> other = spreadReadings(truth, 500, 0.02, 8);
    double squares = 0.0;
    for (std::size_t i = 0; i < exact.size(); ++i) {
        EXPECT_EQ(noisy[i].angle1, exact[i].angle1) << i;
        EXPECT_EQ(noisy[i].angle2, exact[i].angle2) << i;
        EXPECT_EQ(noisy[i].angle3, exact[i].angle3) << i;
        EXPECT_EQ(std::memcmp(&noisy[i], &again[i], sizeof(ReadingRecord)), 0) << i;
        EXPECT_NE(noisy[i].x, other[i].x) << i;
        for (const double d :
             {noisy[i].x - exact[i].x, noisy[i].y - exact[i].y, noisy[i].z - exact[i].z}) {
            squares += d * d;
        }
    }
    EXPECT_NEAR(std::sqrt(squares / 1500.0), 0.02, 0.09 * 0.02);
}

TEST(SpreadReadings, CountsBelowOneGiveNone) {
    const SimulationTruth truth;
    EXPECT_TRUE(spreadReadings(truth, 0).empty());
    EXPECT_TRUE(spreadReadings(truth, -3).empty());
    EXPECT_EQ(spreadReadings(truth, 1).size(), 1u);
}

struct AngleCase {
    double first, second, third;
};

void PrintTo(const AngleCase& c, std::ostream* os) {
    *os << c.first << ", " << c.second << ", " << c.third;
}

class GeometryAngles : public ::testing::TestWithParam<AngleCase> {};

TEST_P(GeometryAngles, RotationRoundTrips) {
    const AngleCase c = GetParam();
    const Rotation r = rotationFromAngles(c.first, c.second, c.third);
    const EulerAngles a = anglesFromRotation(r);
    const Rotation back = rotationFromAngles(a.first, a.second, a.third);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(back.m[i][j], r.m[i][j], 1e-12);
    }
    // R Z is the third column (sA sB, -cA sB, cB).
    const Vec3 z = r * Vec3{0, 0, 1};
    EXPECT_NEAR(z.z, std::cos(c.second * degree), 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Table, GeometryAngles,
                         ::testing::Values(AngleCase{10, 20, 30}, AngleCase{-170, 95, 160},
                                           AngleCase{45, 0, 30},     // gimbal lock, second 0
                                           AngleCase{45, 180, -30},  // and 180
                                           AngleCase{0, 179.9999, 0}));

}  // namespace
}  // namespace verrin::tools
