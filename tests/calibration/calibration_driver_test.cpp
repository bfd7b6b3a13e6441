// The calibration schedule, run as the worker runs it on a context of its
// own, with readings of a known probe offset and sphere centre.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "calibration/calibration_run.h"
#include "support/host_events.h"
#include "support/readings.h"

using verrin::CalibrationContext;
using verrin::CalibrationRunSummary;
using verrin::PassPhase;
using verrin::ProbeModel;
using verrin::Vector3;

namespace {

struct PassRecord {
    int pass;
    PassPhase phase;
    double probe[3];
    verrin::SolveStop stop;  // of the pass's last solve, once solved
};

class PassTrace final : public verrin::CalibrationObserver {
public:
    void passReached(int pass, PassPhase phase, const ProbeModel& probe) override {
        records.push_back({pass,
                           phase,
                           {probe.getParameter(0), probe.getParameter(1), probe.getParameter(2)},
                           probe.lastStop()});
    }
    std::vector<PassRecord> records;
};

class DriverTest : public ::testing::Test {
protected:
    CalibrationContext context;
    const verrin_test::SimulationTruth truth;
    PassTrace passes;
    std::vector<PassRecord>& trace = passes.records;
    std::vector<ReadingRecord> readings;

    void load(const std::vector<ReadingRecord>& loaded) { readings = loaded; }

    CalibrationRunSummary run(VerrinEvent abort = nullptr) {
        const verrin::CalibrationInput input{
            nullptr, readings.data(), static_cast<int>(readings.size()),
            verrin_test::startProbe(truth), verrin_test::startSphere(truth)};
        verrin::HostSolveEnvironment environment(abort);
        return verrin::runCalibration(context, input, environment, &passes);
    }

    const PassRecord& at(int pass, PassPhase phase) {
        for (const PassRecord& r : trace) {
            if (r.pass == pass && r.phase == phase) return r;
        }
        ADD_FAILURE() << "no record of pass " << pass;
        return trace.front();
    }
};

}  // namespace

// The adjust limit (100 x 0.005) cuts the first solves short while the steps
// are large, so a start a few millimetres off takes a few passes (with these
// readings two cut short, then one that converges); the pass that comes below
// 0.1 refines and meets the target.
TEST_F(DriverTest, GoodReadingsRefineOnceAndEndWithASphereSolve) {
    load(verrin_test::spreadReadings(truth, 60));
    const CalibrationRunSummary summary = run();
    EXPECT_EQ(summary.passes, 3);
    EXPECT_EQ(at(1, PassPhase::Solved).stop, verrin::SolveStop::AdjustLimit);
    EXPECT_EQ(at(2, PassPhase::Solved).stop, verrin::SolveStop::AdjustLimit);
    EXPECT_EQ(summary.refinements, 1);
    EXPECT_TRUE(summary.finalSphereSolve);
    EXPECT_FALSE(summary.aborted);
    EXPECT_EQ(context.probeModel().sphereMode, verrin::SphereMode::Iterative);
    EXPECT_LE(context.probeModel().getTwoSigma(), 0.005);
    EXPECT_NEAR(context.probeModel().getParameter(2), 150.0, 1e-6);
}

// While the fit stays at or above 0.1, passes 6-10 halve Z, 11-15 Y and 16-20
// X of where the previous pass left the offset, and the run takes 25 passes.
TEST_F(DriverTest, PoorFitRuns25PassesHalvingZThenYThenX) {
    load(verrin_test::spreadReadings(truth, 80, 0.25, 17));
    const CalibrationRunSummary summary = run();
    ASSERT_EQ(summary.passes, 25);
    EXPECT_EQ(summary.refinements, 0);
    EXPECT_GE(context.probeModel().getTwoSigma(), 0.1);
    for (int pass = 2; pass <= 25; ++pass) {
        SCOPED_TRACE(pass);
        const double* before = at(pass - 1, PassPhase::Solved).probe;
        const double* scheduled = at(pass, PassPhase::Scheduled).probe;
        const int halved = pass >= 6 && pass <= 10    ? 2
                           : pass >= 11 && pass <= 15 ? 1
                           : pass >= 16 && pass <= 20 ? 0
                                                      : -1;
        for (int i = 0; i < 3; ++i) {
            const double expected = i == halved ? before[i] - before[i] * 0.5 : before[i];
            EXPECT_EQ(scheduled[i], expected) << "coordinate " << i;
        }
    }
    EXPECT_EQ(at(1, PassPhase::Scheduled).probe[2], verrin_test::startProbe(truth).z);
}

TEST_F(DriverTest, AbortSignalledAtTheStartEndsAfterPassOne) {
    load(verrin_test::spreadReadings(truth, 80, 0.25, 17));
    verrin_test::HostEvent abort(true);
    const CalibrationRunSummary summary = run(abort.handle());
    EXPECT_EQ(summary.passes, 1);
    EXPECT_TRUE(summary.aborted);
    EXPECT_EQ(context.probeModel().lastPassCount(), 1);
}

TEST_F(DriverTest, FailedFirstSolveEndsTheRunWithoutRefinementOrSphereSolve) {
    // Every reading the same: the derivatives of all residuals are equal and
    // the normal equations singular.
    const auto one = verrin_test::spreadReadings(truth, 1);
    load(std::vector<ReadingRecord>(10, one.front()));
    const CalibrationRunSummary summary = run();
    EXPECT_EQ(summary.passes, 1);
    EXPECT_EQ(summary.refinements, 0);
    EXPECT_FALSE(summary.finalSphereSolve);
    EXPECT_EQ(context.probeModel().lastStop(), verrin::SolveStop::SingularPass);
}

TEST_F(DriverTest, ZeroTargetRunsNoFinalSphereSolve) {
    context.setTargetAccuracy(0.0);
    load(verrin_test::spreadReadings(truth, 30));
    EXPECT_FALSE(run().finalSphereSolve);
    EXPECT_EQ(context.probeModel().lastPassCount(), 1);
}

TEST_F(DriverTest, NoPosesChangesNothing) {
    load(verrin_test::spreadReadings(truth, 30, 0.01, 2));
    run();
    ProbeModel& probe = context.probeModel();
    probe.setAdjustMask(5);
    probe.sphere.setAdjustMask(3);
    probe.setAdjustLimit(12.5);
    probe.sphereMode = verrin::SphereMode::ClosedForm;
    const double before[] = {probe.getParameter(0), probe.getParameter(1),
                             probe.getParameter(2), probe.sphere.getParameter(0),
                             probe.getTwoSigma(),   probe.sphere.getTwoSigma(),
                             probe.getMaxAdjust()};
    readings.clear();
    trace.clear();
    const CalibrationRunSummary summary = run();
    const double after[] = {probe.getParameter(0), probe.getParameter(1),
                            probe.getParameter(2), probe.sphere.getParameter(0),
                            probe.getTwoSigma(),   probe.sphere.getTwoSigma(),
                            probe.getMaxAdjust()};
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    EXPECT_EQ(probe.getAdjustMask(), 5u);
    EXPECT_EQ(probe.sphere.getAdjustMask(), 3u);
    EXPECT_EQ(probe.getAdjustLimit(), 12.5);
    EXPECT_EQ(probe.sphereMode, verrin::SphereMode::ClosedForm);
    EXPECT_EQ(summary.passes, 0);
    EXPECT_TRUE(trace.empty());
}
