// Probing size and form on touches that cover too little of the test sphere:
// the standard's pattern squeezed onto caps of several sizes about axes of
// several directions, through the C functions. A position whose touches stay
// within 45 degrees of their mean direction is poor, whatever the limit;
// wider caps (the standard's hemisphere, its first ten points) are not.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "verrin/verrin_analysis.h"

namespace verrin_test {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double ballRadius = 1.5;
constexpr double diameter = 25.4;

struct Axis {
    double x, y, z;
};

// The pattern (a pole, rings of 4, 4, 8 and 8) with its rings at a quarter,
// half, three quarters and all of halfAngle from the pole, the pole along
// axis; ball centres (the probe offset is zero) about centre, a little noise
// on each.
void addCap(std::vector<ReadingRecord>& readings, std::vector<int>& groups, int label,
            double halfAngle, Axis axis, const double (&centre)[3], int points = 25) {
    const double n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const double a[3] = {axis.x / n, axis.y / n, axis.z / n};
    // Two directions across the axis.
    double u[3] = {-a[1], a[0], 0.0};
    if (std::fabs(a[2]) > 0.9) u[0] = 1.0, u[1] = 0.0, u[2] = 0.0;
    const double un = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& c : u) c /= un;
    const double v[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2],
                         a[0] * u[1] - a[1] * u[0]};
    const struct {
        double fraction;
        int count;
    } rings[] = {{0.0, 1}, {0.25, 4}, {0.5, 4}, {0.75, 8}, {1.0, 8}};
    const double r = diameter / 2.0 + ballRadius;
    int k = 0;
    for (const auto& ring : rings) {
        const double polar = ring.fraction * halfAngle * pi / 180.0;
        for (int j = 0; j < ring.count && k < points; ++j, ++k) {
            const double azimuth = 2.0 * pi * j / ring.count + 0.3 * ring.fraction;
            const double noise = 0.002 * std::sin(12.9898 * (k + 31 * label));
            const double radial = r + noise;
            double p[3];
            for (int i = 0; i < 3; ++i) {
                p[i] = centre[i] + radial * (std::cos(polar) * a[i] +
                                             std::sin(polar) * (std::cos(azimuth) * u[i] +
                                                                std::sin(azimuth) * v[i]));
            }
            readings.push_back(ReadingRecord{p[0], p[1], p[2], 10.0 * k, 90.0, 5.0 * k});
            groups.push_back(label);
        }
    }
}

VerrinVerificationResult verify(const std::vector<ReadingRecord>& readings,
                                const std::vector<int>& groups, double limit) {
    const double probe[4] = {0.0, 0.0, 0.0, ballRadius};
    VerrinVerificationResult result;
    EXPECT_EQ(VerrinVerifyProbingSizeForm(readings.data(), groups.data(),
                                          static_cast<int>(readings.size()), probe, diameter,
                                          0.0005, limit, limit, &result, nullptr, 0),
              1);
    return result;
}

TEST(VerificationCoverage, TouchesOnASmallCapArePoorWhateverTheLimit) {
    const double places[3][3] = {
        {300.0, 200.0, -100.0}, {-250.0, 400.0, 50.0}, {100.0, -350.0, 300.0}};
    const Axis axes[] = {{0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}, {-0.3, 0.8, -0.5}};
    const struct {
        double halfAngle;
        bool poor;
    } caps[] = {{20.0, true},  {30.0, true},  {40.0, true},  {44.0, true},
                {46.0, false}, {60.0, false}, {67.5, false}, {90.0, false}};
    for (const Axis& axis : axes) {
        for (const auto& cap : caps) {
            SCOPED_TRACE(::testing::Message() << "cap of " << cap.halfAngle << " degrees about ("
                                              << axis.x << ", " << axis.y << ", " << axis.z << ")");
            std::vector<ReadingRecord> readings;
            std::vector<int> groups;
            for (int g = 0; g < 3; ++g) {
                addCap(readings, groups, g + 1, cap.halfAngle, axis, places[g]);
            }
            const VerrinVerificationResult r = verify(readings, groups, 10.0);
            EXPECT_EQ((r.reasons & VERRIN_VERIFY_POOR_COVERAGE) != 0, cap.poor) << r.reasons;
            if (cap.poor) {
                EXPECT_EQ(r.good, 0);
                EXPECT_NE(r.decision, VERRIN_CONFORMS);
                EXPECT_NE(r.formDecision, VERRIN_CONFORMS);
            } else {
                EXPECT_EQ(r.reasons, 0u);
                EXPECT_EQ(r.decision, VERRIN_CONFORMS) << r.figure << " +- " << r.uncertainty;
            }
        }
    }
}

// One position on a small cap spoils the test; the others on hemispheres do
// not make up for it.
TEST(VerificationCoverage, OnePositionOnASmallCapIsEnough) {
    std::vector<ReadingRecord> readings;
    std::vector<int> groups;
    addCap(readings, groups, 1, 90.0, {0, 0, 1}, {300.0, 200.0, -100.0});
    addCap(readings, groups, 2, 30.0, {0, 1, 0}, {-250.0, 400.0, 50.0});
    addCap(readings, groups, 3, 90.0, {1, 0, 0}, {100.0, -350.0, 300.0});
    const VerrinVerificationResult r = verify(readings, groups, 100.0);
    EXPECT_EQ(r.reasons, VERRIN_VERIFY_POOR_COVERAGE);
    EXPECT_NE(r.decision, VERRIN_CONFORMS);
    EXPECT_STREQ(VerrinVerificationReasonCode(VERRIN_VERIFY_POOR_COVERAGE), "poor-coverage");
}

// The standard's first ten points (a pole, 4 at 22.5, 4 at 45 and one at
// 67.5 degrees), the fewest a position may have, cover enough.
TEST(VerificationCoverage, TheFirstTenPointsOfThePatternCoverEnough) {
    std::vector<ReadingRecord> readings;
    std::vector<int> groups;
    addCap(readings, groups, 1, 90.0, {0, 0, 1}, {300.0, 200.0, -100.0}, 10);
    addCap(readings, groups, 2, 90.0, {0, 1, 0}, {-250.0, 400.0, 50.0}, 10);
    const VerrinVerificationResult r = verify(readings, groups, 10.0);
    EXPECT_EQ(r.reasons, 0u);
    EXPECT_EQ(r.pointsPerGroup, 10);
}

}  // namespace
}  // namespace verrin_test
