// The check's memo of the readings: every judgement and starting value worked
// out through it is the one worked out without it, to the bit, and it is used
// only for the readings and radii it was made from: a reading or a radius
// changed by the least amount is worked out again.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "check/calibration_check.h"

namespace {

using verrin::check::checkCalibration;
using verrin::check::checkStartingValues;
using verrin::check::Extent;
using verrin::check::ReadingsMemo;

constexpr double probeRadius = 1.5;
constexpr double sphereRadius = 6.35;
constexpr double degreesPerRadian = 57.29577951308232;

// Touches all round a sphere at (300, 200, -100) with a probe 150 long, the
// link turned about at random, positions with noise of 0.01 (the directions
// drawn from the same normal noise, scaled away by the normalisation).
std::vector<ReadingRecord> touches(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    std::uniform_real_distribution<double> tilt(20.0, 160.0);
    std::normal_distribution<double> noise(0.0, 0.01);
    const Eigen::Vector3d centre(300.0, 200.0, -100.0);
    const Eigen::Vector3d offset(0.0, 0.0, 150.0);
    std::vector<ReadingRecord> readings;
    for (int i = 0; i < count; ++i) {
        const double a1 = angle(random);
        const double a2 = tilt(random);
        const double a3 = angle(random);
        const Eigen::Matrix3d r =
            (Eigen::AngleAxisd(a1 / degreesPerRadian, Eigen::Vector3d::UnitZ()) *
             Eigen::AngleAxisd(a2 / degreesPerRadian, Eigen::Vector3d::UnitX()) *
             Eigen::AngleAxisd(a3 / degreesPerRadian, Eigen::Vector3d::UnitZ()))
                .toRotationMatrix();
        // Touches from every side, whichever way the link points.
        const Eigen::Vector3d towards =
            Eigen::Vector3d(noise(random), noise(random), noise(random)).normalized();
        const Eigen::Vector3d ball = centre + towards * (probeRadius + sphereRadius);
        const Eigen::Vector3d link = ball - r * offset;
        readings.push_back(ReadingRecord{link.x() + noise(random), link.y() + noise(random),
                                         link.z() + noise(random), a1, a2, a3});
    }
    return readings;
}

struct Judgement {
    VerrinCheckResult result;
    VerrinCheckFindings findings;
};

VerrinCheckInput inputOf(const std::vector<ReadingRecord>& readings, const double (&probe)[3],
                         const double (&sphere)[3], double probeR = probeRadius) {
    VerrinCheckInput in{};
    in.readings = readings.data();
    in.count = static_cast<int>(readings.size());
    in.probeRadius = probeR;
    in.sphereRadius = sphereRadius;
    for (int k = 0; k < 3; ++k) {
        in.probe[k] = probe[k];
        in.sphere[k] = sphere[k];
    }
    in.probeTwoSigma = 0.02;
    in.target = 0.05;
    return in;
}

Judgement judged(const VerrinCheckInput& in, ReadingsMemo* memo, Extent extent = Extent::whole) {
    // On the heap and cleared, so that bytes the check leaves alone compare too.
    Judgement j;
    std::memset(&j, 0x5a, sizeof j);
    const VerrinCheckOptions options{0.0};
    EXPECT_EQ(checkCalibration(&in, &options, &j.result, &j.findings, memo, extent), 1);
    return j;
}

bool sameBits(const Judgement& a, const Judgement& b) {
    return std::memcmp(&a.result, &b.result, sizeof a.result) == 0 &&
           std::memcmp(&a.findings, &b.findings, sizeof a.findings) == 0;
}

// The cases judge one after another through one memo; each is compared with
// the same judgement made without a memo.
TEST(ReadingsMemo, EveryJudgementIsTheOneWithoutIt) {
    const std::vector<ReadingRecord> base = touches(80, 5);
    std::vector<ReadingRecord> oneUlp = base;
    oneUlp[17].y = std::nextafter(oneUlp[17].y, 1e300);
    std::vector<ReadingRecord> gross = base;
    gross[17].z += 5.0;
    std::vector<ReadingRecord> shorter = base;
    shorter.pop_back();

    const double start[3] = {1.0, -2.0, 152.0};
    const double startCentre[3] = {301.0, 199.0, -101.5};
    const double near[3] = {0.001, -0.002, 150.003};
    const double nearCentre[3] = {300.002, 199.999, -100.001};
    struct Case {
        const char* name;
        const std::vector<ReadingRecord>* readings;
        const double (*probe)[3];
        const double (*sphere)[3];
        double probeR;
        Extent extent;
        int posesWorkedOut;  // by the memo, after this case
        int optimaWorkedOut;
    };
    const Case cases[] = {
        {"screening from the start", &base, &start, &startCentre, probeRadius,
         Extent::optimumAndOutliers, 1, 1},
        {"the run's answer, same readings", &base, &near, &nearCentre, probeRadius, Extent::whole,
         1, 1},
        {"a copy of the readings", &base, &start, &startCentre, probeRadius, Extent::whole, 1, 1},
        {"one reading one ulp off", &oneUlp, &near, &nearCentre, probeRadius, Extent::whole, 2, 2},
        {"one reading 5 mm off", &gross, &near, &nearCentre, probeRadius, Extent::whole, 3, 3},
        {"one reading fewer", &shorter, &near, &nearCentre, probeRadius, Extent::whole, 4, 4},
        {"another probe radius", &shorter, &near, &nearCentre, 1.25, Extent::whole, 4, 5},
        {"back to the first readings", &base, &near, &nearCentre, probeRadius, Extent::whole, 5, 6},
    };
    ReadingsMemo memo;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy each time: the memo goes by the readings' values, not where they are.
        const std::vector<ReadingRecord> readings = *c.readings;
        const VerrinCheckInput in = inputOf(readings, *c.probe, *c.sphere, c.probeR);
        const Judgement with = judged(in, &memo, c.extent);
        const Judgement without = judged(in, nullptr, c.extent);
        EXPECT_TRUE(sameBits(with, without));
        EXPECT_EQ(memo.posesWorkedOut(), c.posesWorkedOut);
        EXPECT_EQ(memo.optimaWorkedOut(), c.optimaWorkedOut);
    }

    // The changed readings are judged differently indeed: a memo that missed
    // them would have been caught above.
    const Judgement first = judged(inputOf(base, near, nearCentre), nullptr);
    const Judgement grossly = judged(inputOf(gross, near, nearCentre), nullptr);
    EXPECT_EQ(first.result.outlierCount, 0);
    EXPECT_EQ(grossly.result.outlierCount, 1);
    EXPECT_NE(first.result.optimumProbe[2], grossly.result.optimumProbe[2]);
    const Judgement radius = judged(inputOf(shorter, near, nearCentre, 1.25), nullptr);
    const Judgement shorterOne = judged(inputOf(shorter, near, nearCentre), nullptr);
    EXPECT_GT(std::fabs(radius.result.optimumProbe[2] - shorterOne.result.optimumProbe[2]), 1e-3);
}

// The screening's extent: the optimum and its outliers as the whole check has them.
TEST(ReadingsMemo, ScreeningExtentKeepsTheOptimumAndTheOutliers) {
    std::vector<ReadingRecord> readings = touches(60, 9);
    readings[3].x += 2.0;
    readings[40].z -= 0.5;
    const double start[3] = {2.0, 1.0, 148.0};
    const double centre[3] = {298.0, 201.0, -99.0};
    const VerrinCheckInput in = inputOf(readings, start, centre);
    const Judgement whole = judged(in, nullptr);
    const Judgement screening = judged(in, nullptr, Extent::optimumAndOutliers);
    const VerrinCheckResult& w = whole.result;
    const VerrinCheckResult& s = screening.result;
    ASSERT_EQ(w.optimumFound, 1);
    EXPECT_EQ(s.optimumFound, 1);
    EXPECT_EQ(std::memcmp(w.optimumProbe, s.optimumProbe, sizeof w.optimumProbe), 0);
    EXPECT_EQ(std::memcmp(w.optimumSphere, s.optimumSphere, sizeof w.optimumSphere), 0);
    EXPECT_EQ(std::memcmp(&w.optimumRms, &s.optimumRms, sizeof w.optimumRms), 0);
    EXPECT_EQ(std::memcmp(&w.residualMedian, &s.residualMedian, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&w.outlierThreshold, &s.outlierThreshold, sizeof(double)), 0);
    ASSERT_EQ(w.outlierCount, 2);
    EXPECT_EQ(s.outlierCount, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(s.outlierIndex[i], w.outlierIndex[i]);
        EXPECT_EQ(s.outlierResidual[i], w.outlierResidual[i]);
    }
    // What it leaves out is left unset, not made up.
    EXPECT_TRUE(std::isnan(s.conditionNumber));
    EXPECT_TRUE(std::isnan(s.coverage.largestEmptyCone));
    EXPECT_TRUE(std::isfinite(w.conditionNumber));
}

// Starting values through the memo: the same as without it, and the check
// after them takes the closed-form optimum from it.
TEST(ReadingsMemo, StartingValuesShareTheOptimum) {
    const std::vector<ReadingRecord> readings = touches(50, 3);
    const int n = static_cast<int>(readings.size());
    double probe[3];
    double sphere[3];
    double probeWithout[3];
    double sphereWithout[3];
    ReadingsMemo memo;
    ASSERT_EQ(
        checkStartingValues(readings.data(), n, probeRadius, sphereRadius, probe, sphere, &memo),
        1);
    ASSERT_EQ(checkStartingValues(readings.data(), n, probeRadius, sphereRadius, probeWithout,
                                  sphereWithout, nullptr),
              1);
    EXPECT_EQ(std::memcmp(probe, probeWithout, sizeof probe), 0);
    EXPECT_EQ(std::memcmp(sphere, sphereWithout, sizeof sphere), 0);
    EXPECT_NEAR(probe[2], 150.0, 0.05);
    const VerrinCheckInput in = inputOf(readings, probe, sphere);
    EXPECT_TRUE(sameBits(judged(in, &memo), judged(in, nullptr)));
    EXPECT_EQ(memo.optimaWorkedOut(), 1);
    // Too few readings: refused with and without a memo, and nothing kept.
    ReadingsMemo fresh;
    EXPECT_EQ(
        checkStartingValues(readings.data(), 5, probeRadius, sphereRadius, probe, sphere, &fresh),
        0);
    EXPECT_EQ(fresh.optimaWorkedOut(), 0);
}

}  // namespace
