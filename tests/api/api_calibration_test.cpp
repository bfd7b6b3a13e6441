// Calibrations through the two calibrate exports, as a host runs them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "support/calibration_runner.h"
#include "support/readings.h"

using namespace verrin_test;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

class CalibrationTest : public ::testing::Test {
protected:
    void TearDown() override {
        KovaSetProbeLogFileName("");
        KovaSetSphereLogFileName("");
        KovaSetTargetAccuracy(0.005);
    }

    void expectTruthRecovered(const Results& r, double tolerance) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(r.probe[i], coordinate(truth_.probe, i), tolerance) << "probe " << i;
            EXPECT_NEAR(r.sphere[i], coordinate(truth_.sphere, i), tolerance) << "sphere " << i;
        }
    }

    const SimulationTruth truth_;
    BallValues probe_ = startProbe(truth_);
    BallValues sphere_ = startSphere(truth_);
};

// The list form carries single-precision values: the same values as doubles.
std::vector<ReadingRecord> roundedToFloat(const std::vector<ReadingRecord>& records) {
    std::vector<ReadingRecord> out;
    for (const ReadingNode& n : asList(records)) {
        out.push_back(ReadingRecord{n.x, n.y, n.z, n.angle1, n.angle2, n.angle3});
    }
    return out;
}

}  // namespace

TEST_F(CalibrationTest, ArrayFormReachesTheTargetAndRecoversTheTruth) {
    const auto readings = spreadReadings(truth_, 60);
    ASSERT_TRUE(calibrateArray(readings, probe_, sphere_));
    const Results r = readResults();
    EXPECT_GE(r.probeTwoSigma, 0.0);
    EXPECT_LE(r.probeTwoSigma, 0.005);
    expectTruthRecovered(r, 1e-6);
}

TEST_F(CalibrationTest, ListFormReachesTheTargetAndRecoversTheTruthToSinglePrecision) {
    const auto readings = spreadReadings(truth_, 60);
    const auto list = asList(readings);
    ASSERT_TRUE(calibrateList(list.data(), probe_, sphere_));
    const Results r = readResults();
    EXPECT_GE(r.probeTwoSigma, 0.0);
    EXPECT_LE(r.probeTwoSigma, 0.005);
    expectTruthRecovered(r, 1e-3);
}

TEST_F(CalibrationTest, ListAndArrayOfTheSameValuesGiveTheSameResultsBitForBit) {
    const auto readings = roundedToFloat(spreadReadings(truth_, 40, 0.01, 3));
    const auto list = asList(readings);
    ASSERT_TRUE(calibrateList(list.data(), probe_, sphere_));
    const Results fromList = readResults();
    ASSERT_TRUE(calibrateArray(readings, probe_, sphere_));
    EXPECT_TRUE(readResults() == fromList);
}

TEST_F(CalibrationTest, TheReservedArgumentAndTheNodesHostDataChangeNothing) {
    const auto readings = spreadReadings(truth_, 30, 0.01, 4);
    auto list = asList(readings);
    ASSERT_TRUE(calibrateList(list.data(), probe_, sphere_));
    const Results reference = readResults();

    for (ReadingNode& node : list) node.hostData = 0xDEADBEEFu;
    HostEvent done;
    ASSERT_EQ(KovaSphereCalibrate(12345, nullptr, done.handle(), list.data(), &probe_, &sphere_),
              1);
    ASSERT_TRUE(done.wait(doneTimeoutMs));
    EXPECT_TRUE(readResults() == reference);
}

// 500 readings with a target so loose that one pass and the last sphere solve
// end the calibration: cheap enough to repeat, and deterministic.
class CapacityTest : public CalibrationTest {
protected:
    void SetUp() override { KovaSetTargetAccuracy(1000.0); }
    std::vector<ReadingRecord> readings_ = spreadReadings(truth_, 500, 0.02, 9);
};

TEST_F(CapacityTest, ArrayCountAbove500UsesTheFirst500Only) {
    ASSERT_TRUE(calibrateArray(readings_, probe_, sphere_));
    const Results reference = readResults();
    // Exactly 500 records in memory: reading a 501st would be out of bounds.
    ASSERT_TRUE(calibrateArray(readings_.data(), 600, probe_, sphere_));
    EXPECT_TRUE(readResults() == reference);
}

TEST_F(CapacityTest, ListOfMoreThan500NodesUsesTheFirst500Only) {
    auto list = asList(readings_);
    ASSERT_TRUE(calibrateList(list.data(), probe_, sphere_));
    const Results reference = readResults();

    const float nanF = std::numeric_limits<float>::quiet_NaN();
    ReadingNode poison{nanF, nanF, nanF, nanF, nanF, nanF, 0u, nullptr};
    list.back().next = &poison;
    ASSERT_TRUE(calibrateList(list.data(), probe_, sphere_));
    EXPECT_TRUE(readResults() == reference);
}

TEST_F(CapacityTest, ListThatLoopsBackOnItselfStopsAt500Nodes) {
    // Three nodes in a ring: the worker visits 500 nodes and stops.
    auto ring = asList(std::vector<ReadingRecord>(readings_.begin(), readings_.begin() + 3));
    ring.back().next = &ring.front();
    ASSERT_TRUE(calibrateList(ring.data(), probe_, sphere_));
    EXPECT_TRUE(std::isfinite(KovaGetCurrentProbe2Sigma()) ||
                std::isnan(KovaGetCurrentProbe2Sigma()));
}

TEST_F(CalibrationTest, NothingToConvertLeavesTheModelsAsTheyWereAndSignalsDone) {
    const auto readings = spreadReadings(truth_, 20, 0.01, 6);
    ASSERT_TRUE(calibrateArray(readings, probe_, sphere_));
    const Results before = readResults();

    for (int count : {0, -5}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(calibrateArray(readings.data(), count, probe_, sphere_));
        EXPECT_TRUE(readResults() == before);
    }
    // A null list and a null array start a worker that ends at once.
    ASSERT_TRUE(calibrateList(nullptr, probe_, sphere_));
    EXPECT_TRUE(readResults() == before);
    ASSERT_TRUE(calibrateArray(nullptr, 20, probe_, sphere_));
    EXPECT_TRUE(readResults() == before);
}

TEST_F(CalibrationTest, NullBallValuesRefuseAndStartNothing) {
    const auto readings = spreadReadings(truth_, 20);
    HostEvent done;
    ASSERT_TRUE(calibrateList(nullptr, probe_, sphere_));  // the library is idle now
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(
        KovaVerrinCalibrate(0, nullptr, done.handle(), readings.data(), 20, nullptr, &sphere_), 0);
    EXPECT_EQ(KovaVerrinCalibrate(0, nullptr, done.handle(), readings.data(), 20, &probe_, nullptr),
              0);
    EXPECT_EQ(KovaSphereCalibrate(0, nullptr, done.handle(), nullptr, nullptr, &sphere_), 0);
    EXPECT_EQ(KovaSphereCalibrate(0, nullptr, done.handle(), nullptr, &probe_, nullptr), 0);
    // Nothing started: done stays clear and the next real call is accepted at once.
    EXPECT_FALSE(done.wait(100));
    EXPECT_EQ(KovaSphereCalibrate(0, nullptr, done.handle(), nullptr, &probe_, &sphere_), 1);
    EXPECT_TRUE(done.wait(doneTimeoutMs));
}

TEST_F(CalibrationTest, NullDoneEventIsAllowed) {
    const auto readings = spreadReadings(truth_, 20, 0.01, 7);
    ASSERT_EQ(KovaVerrinCalibrate(0, nullptr, nullptr, readings.data(), 20, &probe_, &sphere_), 1);
    // The worker ends on its own; then the library takes the next calibration.
    // With no done event to wait for, a host can only try again.
    HostEvent done;
    int started = 0;
    for (int attempt = 0; attempt < 60000 && started == 0; ++attempt) {
        started = KovaSphereCalibrate(0, nullptr, done.handle(), nullptr, &probe_, &sphere_);
        if (started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(started, 1);
    EXPECT_TRUE(done.wait(doneTimeoutMs));
}

TEST_F(CalibrationTest, ReadingsThatAreNotNumbersStillEndNormally) {
    auto readings = spreadReadings(truth_, 20, 0.01, 8);
    readings[3].x = notANumber;
    readings[7].angle2 = std::numeric_limits<double>::infinity();
    ASSERT_TRUE(calibrateArray(readings, probe_, sphere_));
    const Results r = readResults();
    EXPECT_FALSE(r.probeTwoSigma >= 0.0 && r.probeTwoSigma <= 0.005);
}

// Readings too noisy to fit below 0.1 keep the schedule running to pass 25.
class LongCalibrationTest : public CalibrationTest {
protected:
    std::vector<ReadingRecord> readings_ = spreadReadings(truth_, 200, 0.25, 11);
};

TEST_F(LongCalibrationTest, SecondCallWhileRunningIsRefusedAndDoesNotDisturbTheFirst) {
    ASSERT_TRUE(calibrateArray(readings_, probe_, sphere_));
    const Results reference = readResults();

    HostEvent firstDone;
    HostEvent secondDone;
    ASSERT_EQ(KovaVerrinCalibrate(0, nullptr, firstDone.handle(), readings_.data(),
                                  static_cast<int>(readings_.size()), &probe_, &sphere_),
              1);
    const auto other = spreadReadings(truth_, 30);
    BallValues otherProbe{1.0, 2.0, 3.0, 4.0};
    EXPECT_EQ(KovaVerrinCalibrate(0, nullptr, secondDone.handle(), other.data(), 30, &otherProbe,
                                  &otherProbe),
              0);
    EXPECT_EQ(
        KovaSphereCalibrate(0, nullptr, secondDone.handle(), nullptr, &otherProbe, &otherProbe), 0);
    ASSERT_TRUE(firstDone.wait(doneTimeoutMs));
    EXPECT_TRUE(readResults() == reference);
    EXPECT_FALSE(secondDone.wait(0));
    EXPECT_GE(KovaGetCurrentProbe2Sigma(), 0.1);
}

TEST_F(LongCalibrationTest, AbortDuringARunEndsItAndSignalsDone) {
    HostEvent abort;
    HostEvent done;
    ASSERT_EQ(KovaVerrinCalibrate(0, abort.handle(), done.handle(), readings_.data(),
                                  static_cast<int>(readings_.size()), &probe_, &sphere_),
              1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    abort.set();
    ASSERT_TRUE(done.wait(doneTimeoutMs));
    EXPECT_TRUE(std::isfinite(KovaGetCurrentProbe2Sigma()));
}

TEST_F(LongCalibrationTest, AbortSignalledBeforeTheStartEndsAfterOnePass) {
    ScratchFolder folder("abort");
    const std::string probeLog = folder.file("probe.log");
    KovaSetProbeLogFileName(probeLog.c_str());
    HostEvent abort(true);
    ASSERT_TRUE(calibrateArray(readings_, probe_, sphere_, abort.handle()));
    // The one main solve ran a single pass, and the driver stopped after it.
    const std::string log = readText(probeLog);
    EXPECT_EQ(log.rfind("Total # of Passes: 1\n", 0), 0u);
    EXPECT_NE(log.find("PROBE: X:"), std::string::npos);
}

// A host woken by its done event starts the next calibration at once and is
// never refused: done is set in the same step that releases the library.
TEST_F(CalibrationTest, StartRightAfterDoneIsNeverRefused) {
#if defined(_WIN32)
    constexpr int rounds = 500;  // each Wine wait is a round trip to its server
#else
    constexpr int rounds = 3000;
#endif
    const auto readings = spreadReadings(truth_, 60, 0.002, 12);
    HostEvent done;
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        done.reset();
        if (KovaVerrinCalibrate(0, nullptr, done.handle(), readings.data(),
                                static_cast<int>(readings.size()), &probe_, &sphere_) != 1) {
            ++refused;
            continue;
        }
        ASSERT_TRUE(done.wait(doneTimeoutMs)) << "round " << round;
    }
    EXPECT_EQ(refused, 0) << "of " << rounds;
}
