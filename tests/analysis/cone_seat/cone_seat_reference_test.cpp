// The pivot calibration and the articulation test against numpy's solution
// of the same recordings (reference.json), and against the simulated truth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cone_seat/cone_seat.h"
#include "reference.h"

namespace verrin_test {
namespace {

using nlohmann::json;
using verrin::tools::Vec3;
// The solves' own C++ (cone_seat_api_test.cpp holds the same cases through
// the shared library's C API); geometry and the simulator from host-support.
namespace tools {
using namespace verrin::tools;
using namespace verrin::analysis;
}  // namespace tools

void expectVector(Vec3 actual, const json& expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected[0].get<double>(), tolerance) << what << " x";
    EXPECT_NEAR(actual.y, expected[1].get<double>(), tolerance) << what << " y";
    EXPECT_NEAR(actual.z, expected[2].get<double>(), tolerance) << what << " z";
}

void expectRelative(double actual, double expected, double fraction, const char* what) {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * fraction + 1e-12) << what;
}

// Rounding of the solve grows with the condition number; 1e-12 of the
// coordinates' size (150-300 mm) times the condition number is far above it
// and far below the noise.
double solveTolerance(const json& expected) {
    return 1e-12 * 300.0 * expected["conditionNumber"].get<double>() * 10.0;
}

void expectPivotMatches(const tools::PivotResult& r, const json& e) {
    ASSERT_TRUE(r.solved);
    const double tolerance = solveTolerance(e);
    expectVector(r.probe, e["probe"], tolerance, "probe");
    expectVector(r.seat, e["seat"], tolerance, "seat");
    for (int k = 0; k < tools::pivotUnknownCount; ++k) {
        expectRelative(r.singularValues[k], e["singularValues"][k], 1e-12, "singular value");
    }
    EXPECT_EQ(r.rank, e["rank"].get<int>());
    expectRelative(r.conditionNumber, e["conditionNumber"], 1e-10, "condition number");
    EXPECT_NEAR(r.rms, e["rms"].get<double>(), 1e-9);
    EXPECT_NEAR(r.rmsComponents, e["rmsComponents"].get<double>(), 1e-9);
    EXPECT_NEAR(r.maxDeviation, e["maxDeviation"].get<double>(), 1e-9);
    expectVector(r.probeStandardError, e["probeStandardError"], 1e-9, "probe standard error");
    expectVector(r.seatStandardError, e["seatStandardError"], 1e-9, "seat standard error");
}

TEST(PivotReference, AgreesWithNumpyOnEveryRecording) {
    ASSERT_GE(coneSeatReference()["sets"].size(), 6u);
    for (const json& set : coneSeatReference()["sets"]) {
        SCOPED_TRACE(set["name"].get<std::string>());
        const tools::PivotResult r = tools::solvePivot(readingsOf(set));
        const json& e = set["pivot"];
        expectPivotMatches(r, e);
        EXPECT_EQ(r.readings, static_cast<int>(set["readings"].size()));
        if (e["maxDeviation"].get<double>() > 1e-6) {
            EXPECT_EQ(r.maxDeviationIndex, e["maxDeviationIndex"].get<int>());
        }
    }
}

// The recovered offset and seat are within what the noise allows: four
// standard errors on each axis (one in about 16 000 by chance), plus the
// rounding of the file's six decimals for the noise-free set.
TEST(PivotReference, RecoversTheTruthWithinItsStandardErrors) {
    for (const json& set : coneSeatReference()["sets"]) {
        if (set.contains("badIndices")) continue;
        SCOPED_TRACE(set["name"].get<std::string>());
        const tools::PivotResult r = tools::solvePivot(readingsOf(set));
        ASSERT_TRUE(r.solved);
        const Vec3 probe = vec3(set["truth"]["probe"]);
        const Vec3 seat = vec3(set["truth"]["seat"]);
        const double rounding = 1e-5;
        EXPECT_NEAR(r.probe.x, probe.x, 4 * r.probeStandardError.x + rounding);
        EXPECT_NEAR(r.probe.y, probe.y, 4 * r.probeStandardError.y + rounding);
        EXPECT_NEAR(r.probe.z, probe.z, 4 * r.probeStandardError.z + rounding);
        EXPECT_NEAR(r.seat.x, seat.x, 4 * r.seatStandardError.x + rounding);
        EXPECT_NEAR(r.seat.y, seat.y, 4 * r.seatStandardError.y + rounding);
        EXPECT_NEAR(r.seat.z, seat.z, 4 * r.seatStandardError.z + rounding);
    }
}

// The verdict of each recording: near-degenerate ones are ill-conditioned,
// slipped readings are outliers, the rest good.
TEST(PivotReference, VerdictFollowsTheSpreadOfOrientations) {
    for (const json& set : coneSeatReference()["sets"]) {
        const std::string name = set["name"];
        SCOPED_TRACE(name);
        const tools::PivotResult r = tools::solvePivot(readingsOf(set));
        const bool narrow = set["cone"].get<double>() < 10.0;
        EXPECT_EQ((r.reasons & tools::reasonIllConditioned) != 0, narrow);
        EXPECT_EQ((r.reasons & tools::reasonOutliers) != 0, set.contains("badIndices"));
        EXPECT_EQ(r.good(), !narrow && !set.contains("badIndices"));
    }
}

TEST(PivotReference, RobustSolveDropsExactlyTheSlippedReadings) {
    for (const json& set : coneSeatReference()["sets"]) {
        SCOPED_TRACE(set["name"].get<std::string>());
        tools::PivotOptions options;
        options.robust = true;
        const tools::PivotResult r = tools::solvePivot(readingsOf(set), options);
        std::vector<int> bad;
        if (set.contains("badIndices")) bad = set["badIndices"].get<std::vector<int>>();
        EXPECT_EQ(r.dropped, bad);
        EXPECT_EQ(r.kept.size() + r.dropped.size(), set["readings"].size());
        EXPECT_GT(r.ransacTrials, 0);
        if (!bad.empty()) {
            expectPivotMatches(r, set["pivotOfGood"]);
            EXPECT_TRUE(r.good()) << r.reasons;
        }
    }
}

TEST(PivotReference, RobustSolveIsRepeatable) {
    const json& set = coneSeatReference()["sets"].back();
    ASSERT_TRUE(set.contains("badIndices"));
    tools::PivotOptions options;
    options.robust = true;
    const tools::PivotResult first = tools::solvePivot(readingsOf(set), options);
    const tools::PivotResult second = tools::solvePivot(readingsOf(set), options);
    EXPECT_EQ(first.ransacTrials, second.ransacTrials);
    EXPECT_EQ(first.kept, second.kept);
    EXPECT_EQ(first.probe.x, second.probe.x);
    EXPECT_EQ(first.probe.z, second.probe.z);
    EXPECT_EQ(first.seat.y, second.seat.y);
}

TEST(ArticulationReference, AgreesWithNumpyWithTheTrueOffset) {
    for (const json& set : coneSeatReference()["sets"]) {
        SCOPED_TRACE(set["name"].get<std::string>());
        const tools::ArticulationResult r =
            tools::articulationTest(readingsOf(set), vec3(set["truth"]["probe"]));
        const json& e = set["articulation"];
        expectVector(r.mean, e["mean"], 1e-9, "mean");
        expectVector(r.range, e["range"], 1e-9, "range");
        EXPECT_NEAR(r.maxDeviation, e["maxDeviation"].get<double>(), 1e-9);
        EXPECT_NEAR(r.twoRms, e["twoRms"].get<double>(), 1e-9);
        ASSERT_EQ(r.deviations.size(), e["deviations"].size());
        for (std::size_t i = 0; i < r.deviations.size(); ++i) {
            EXPECT_NEAR(r.deviations[i], e["deviations"][i].get<double>(), 1e-9) << i;
        }
        if (e["maxDeviation"].get<double>() > 1e-6) {
            EXPECT_EQ(r.maxDeviationIndex, e["maxDeviationIndex"].get<int>());
        }
        std::vector<int> flagged;
        for (const tools::Deviation& d : r.outliers) flagged.push_back(d.index);
        std::vector<int> bad;
        if (set.contains("badIndices")) bad = set["badIndices"].get<std::vector<int>>();
        EXPECT_EQ(flagged, bad);
    }
}

// A wrong offset spreads the ball centres: 1 mm off along the probe's axis
// moves each centre by 1 mm along a direction that turns with the link.
TEST(ArticulationReference, WrongOffsetSpreadsTheBallCentres) {
    const json& set = coneSeatReference()["sets"][0];
    Vec3 wrong = vec3(set["truth"]["probe"]);
    const double good = tools::articulationTest(readingsOf(set), wrong).twoRms;
    wrong.x += 1.0;
    const double bad = tools::articulationTest(readingsOf(set), wrong).twoRms;
    EXPECT_LT(good, 0.1);
    EXPECT_GT(bad, 1.0);
}

}  // namespace
}  // namespace verrin_test
