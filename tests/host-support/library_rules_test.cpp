// The library's rules the tools repeat (session/library_rules.h), held against
// the library: its table of steps and strings, and the calibration schedule of
// its core run directly.
#include "session/library_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration/calibration_run.h"
#include "models/sphere_model.h"
#include "reports/calibration_report.h"
#include "simulation/simulator.h"
#include "verrin/verrin_resources.h"

namespace {

using namespace verrin::tools;

// Group g's header is the header of the table's rows of that group, in the
// order an operator takes them, and each step's string is its row's.
TEST(LibraryRules, InstructionStringsAreTheLibrarysTable) {
    ASSERT_EQ(touchStepTotal(), VERRIN_STEP_PICTURE_COUNT);
    std::vector<int> headersInOrder;
    for (const VerrinStepPicture& row : VERRIN_STEP_PICTURES) {
        if (headersInOrder.empty() || headersInOrder.back() != row.groupHeaderId) {
            headersInOrder.push_back(row.groupHeaderId);
        }
    }
    ASSERT_EQ(headersInOrder.size(), instructionGroupHeaderIds.size());
    for (int g = 1; g <= touchGroupCount; ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        EXPECT_EQ(instructionGroupHeaderIds[static_cast<std::size_t>(g - 1)],
                  headersInOrder[static_cast<std::size_t>(g - 1)]);
        EXPECT_EQ(instructionGroupStringId(g), headersInOrder[static_cast<std::size_t>(g - 1)]);
    }
    for (int i = 0; i < VERRIN_STEP_PICTURE_COUNT; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const TouchStep step = touchStepAt(i);
        EXPECT_EQ(instructionGroupStringId(step.group), VERRIN_STEP_PICTURES[i].groupHeaderId);
        EXPECT_EQ(instructionStepStringId(step), VERRIN_STEP_PICTURES[i].stringId);
    }
}

// The values the tools repeat are the ones the library's run and solves use.
TEST(LibraryRules, NamedValuesAreTheLibrarys) {
    EXPECT_EQ(probeSolveTimeLimitSeconds * 1000.0, verrin::schedule::timeLimitMs);
    EXPECT_EQ(refinedSolveTimeLimitSeconds * 1000.0, verrin::schedule::refinedTimeLimitMs);
    EXPECT_EQ(finalSphereSolveTargetFactor, verrin::schedule::finalSphereSolveTargetFactor);
    EXPECT_EQ(noTwoSigma, verrin::noTwoSigma);
}

// A fit that has not solved gives noTwoSigma, which twoSigmaFromLibrary reads
// as no two sigma at all.
TEST(LibraryRules, AFitWithoutASolveGivesNoTwoSigma) {
    const verrin::SphereModel unsolved;
    EXPECT_EQ(unsolved.getTwoSigma(), noTwoSigma);
    EXPECT_FALSE(twoSigmaFromLibrary(unsolved.getTwoSigma()).has_value());
}

// The last sphere solve runs exactly when the probe's two sigma ends below
// finalSphereSolveTargetFactor x the target. Noisy readings keep the two
// sigma at their noise whatever the target below it, so targets at a range
// of fractions of it put runs on both sides of the factor, close to it.
TEST(LibraryRules, FinalSphereSolveFollowsTheTargetFactor) {
    verrin::CalibrationContext context;
    const SimulationTruth truth;
    const std::vector<ReadingRecord> readings = spreadReadings(truth, 60, 0.01, 5);
    const verrin::CalibrationInput input{
        nullptr, readings.data(), static_cast<int>(readings.size()),
        BallValues{truth.probe.x + 1.0, truth.probe.y - 1.0, truth.probe.z + 1.0, truth.probe.r},
        BallValues{truth.sphere.x - 1.0, truth.sphere.y + 1.0, truth.sphere.z + 1.0,
                   truth.sphere.r}};
    verrin::CalibrationRunSummary summary;
    const auto run = [&](double target) {
        context.setTargetAccuracy(target);
        verrin::HostSolveEnvironment environment(nullptr);
        summary = verrin::runCalibration(context, input, environment);
        return context.probeModel().getTwoSigma();
    };
    const double noise = run(1e-6);
    ASSERT_GT(noise, 0.0);

    int solved = 0;
    int skipped = 0;
    for (const double ratio : {4.0, 8.0, 9.0, 9.7, 10.3, 11.0, 12.0, 20.0}) {
        const double target = noise / ratio;
        const double twoSigma = run(target);
        SCOPED_TRACE("target " + std::to_string(target) + ", two sigma " +
                     std::to_string(twoSigma));
        ASSERT_GT(twoSigma, target);  // the run ends at the noise, not the target
        const bool expected = twoSigma < finalSphereSolveTargetFactor * target;
        EXPECT_EQ(summary.finalSphereSolve, expected);
        ++(expected ? solved : skipped);
    }
    // Both sides were seen, so a factor off by a little fails above.
    EXPECT_GT(solved, 0);
    EXPECT_GT(skipped, 0);
}

// A run whose passes all end at or above refinementTwoSigma and above the
// target never refines and goes through passLimitWhilePoor passes; readings
// whose noise puts the two sigma below it refine and end sooner.
TEST(LibraryRules, APoorFitRunsEveryPassUnrefined) {
    const SimulationTruth truth;
    const auto run = [&](double noise) {
        verrin::CalibrationContext context;
        context.setTargetAccuracy(1e-6);
        const std::vector<ReadingRecord> readings = spreadReadings(truth, 60, noise, 7);
        const verrin::CalibrationInput input{
            nullptr, readings.data(), static_cast<int>(readings.size()), truth.probe, truth.sphere};
        verrin::HostSolveEnvironment environment(nullptr);
        const verrin::CalibrationRunSummary summary =
            verrin::runCalibration(context, input, environment);
        return std::pair{summary, context.probeModel().getTwoSigma()};
    };
    const auto [poor, poorTwoSigma] = run(0.1);
    ASSERT_GE(poorTwoSigma, refinementTwoSigma);
    EXPECT_EQ(poor.refinements, 0);
    EXPECT_EQ(poor.passes, passLimitWhilePoor);
    const auto [good, goodTwoSigma] = run(0.01);
    ASSERT_LT(goodTwoSigma, refinementTwoSigma);
    EXPECT_GT(good.refinements, 0);
    EXPECT_LT(good.passes, passLimitWhilePoor);
}

}  // namespace
