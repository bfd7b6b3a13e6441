// What is not a recording of one seated point: touches around a sphere, an
// offset that is off, ball centres scattered far beyond any arm's noise. And
// what is: simulated seats of every size and spread, which must never be
// taken for a sphere.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cone_seat/cone_seat.h"
#include "simulation/seat_simulator.h"
#include "simulation/simulator.h"

namespace verrin_test {
namespace {

namespace tools {
using namespace verrin::tools;
using namespace verrin::analysis;
}  // namespace tools

std::vector<ReadingRecord> sphereTouches(int count, std::uint64_t seed, double noise) {
    tools::SimulationSettings settings;
    settings.count = count;
    settings.seed = seed;
    settings.noise.position = noise;
    std::vector<ReadingRecord> readings;
    for (const tools::SimulatedTouch& t : tools::simulate(settings).touches) {
        readings.push_back(t.reading);
    }
    return readings;
}

std::vector<ReadingRecord> seat(int count, std::uint64_t seed, double cone, double roll,
                                double noise) {
    tools::SeatSimulationSettings settings;
    settings.count = count;
    settings.seed = seed;
    settings.cone = cone;
    settings.roll = roll;
    settings.noise.position = noise;
    return tools::simulateSeat(settings).readings;
}

// Seats of every size and spread, with isotropic noise and with noise only
// in the angles (which moves each ball centre across its probe's axis and
// lets a sphere along the axes absorb it): none is taken for a sphere. 400
// recordings; the largest scatter-to-sphere ratio among those that pass the
// radius test stays below 10 by a wide margin.
TEST(NotOnePoint, NoSimulatedSeatIsTakenForASphere) {
    int recordings = 0;
    for (int count : {20, 30, 60, 200}) {
        for (double cone : {3.0, 10.0, 45.0, 90.0}) {
            for (std::uint64_t seed = 1; seed <= 25; ++seed) {
                const double noise = seed % 3 == 1 ? 0.05 : seed % 3 == 2 ? 0.0 : 0.001;
                const std::vector<ReadingRecord> r =
                    seat(count, seed, cone, seed % 2 == 1 ? 3.0 : 180.0, noise);
                const tools::PivotResult pivot = tools::solvePivot(r);
                const tools::ArticulationResult articulation =
                    tools::articulationTest(r, {0.0, 0.0, 150.0});
                EXPECT_EQ(pivot.reasons & tools::reasonNotOnePoint, 0u)
                    << count << " " << cone << " " << seed;
                EXPECT_EQ(articulation.reasons & tools::reasonNotOnePoint, 0u)
                    << count << " " << cone << " " << seed;
                EXPECT_EQ((pivot.reasons | articulation.reasons) & tools::reasonScatterTooLarge,
                          0u);
                ++recordings;
            }
        }
    }
    EXPECT_EQ(recordings, 400);
}

// Touches around the 6.35 mm sphere with a 1.5 mm ball: the ball centres lie
// on a sphere of 7.85 mm, and both procedures say so, whatever the count.
TEST(NotOnePoint, SphereTouchesAreRecognised) {
    for (int count : {20, 30, 60, 200}) {
        for (std::uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::to_string(count) + " readings, seed " + std::to_string(seed));
            const std::vector<ReadingRecord> r = sphereTouches(count, seed, 0.01);
            const tools::PivotResult pivot = tools::solvePivot(r);
            EXPECT_NE(pivot.reasons & tools::reasonNotOnePoint, 0u);
            EXPECT_NE(pivot.reasons & tools::reasonScatterTooLarge, 0u);
            EXPECT_FALSE(pivot.good());
            ASSERT_TRUE(pivot.shell.fitted);
            EXPECT_NEAR(pivot.shell.radius, 7.85, 0.02);
            EXPECT_NEAR(pivot.shell.probe.z, 150.0, 0.05);
            const tools::ArticulationResult articulation =
                tools::articulationTest(r, {0.0, 0.0, 150.0});
            EXPECT_NE(articulation.reasons & tools::reasonNotOnePoint, 0u);
            EXPECT_NEAR(articulation.shell.radius, 7.85, 0.02);
            const tools::ShellFit shell = tools::fitShell(r, nullptr);
            EXPECT_EQ(shell.radius, pivot.shell.radius);
        }
    }
}

// Few readings leave the sphere unknown (13 degrees of freedom are wanted),
// but a scatter of millimetres is still no seated ball.
TEST(NotOnePoint, FewSphereTouchesAreTooScattered) {
    for (int count : {7, 12, 19}) {
        SCOPED_TRACE(count);
        const std::vector<ReadingRecord> r = sphereTouches(count, 5, 0.01);
        const tools::PivotResult pivot = tools::solvePivot(r);
        EXPECT_EQ(pivot.reasons & tools::reasonNotOnePoint, 0u);
        EXPECT_NE(pivot.reasons & tools::reasonScatterTooLarge, 0u);
        EXPECT_GT(pivot.rms, 3.0);
    }
}

// An offset 1 mm too long moves every ball centre 1 mm along its probe's
// axis: the centres lie on a sphere of 1 mm about the seat. 0.1 mm off is
// left to the limit.
TEST(NotOnePoint, AnOffsetOffByAMillimetreIsNotOnePoint) {
    const std::vector<ReadingRecord> r = seat(60, 3, 45.0, 180.0, 0.01);
    const tools::ArticulationResult right = tools::articulationTest(r, {0.0, 0.0, 150.0});
    EXPECT_TRUE(right.good()) << right.reasons;
    const tools::ArticulationResult wrong = tools::articulationTest(r, {0.0, 0.0, 151.0});
    EXPECT_EQ(wrong.reasons, tools::reasonNotOnePoint);
    EXPECT_NEAR(wrong.shell.radius, 1.0, 0.02);
    EXPECT_NEAR(wrong.twoRms, 1.03, 0.05);
    const tools::ArticulationResult slightly = tools::articulationTest(r, {0.0, 0.0, 150.1});
    EXPECT_EQ(slightly.reasons, 0u);
}

}  // namespace
}  // namespace verrin_test
