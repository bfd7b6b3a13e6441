// An abort event signalled before the calibration starts stops it after its
// first pass, whether the host made it manual-reset or auto-reset: the first
// poll that sees an auto-reset event resets it, and the calibration must
// still remember the abort.
#include <gtest/gtest.h>

#include "support/calibration_runner.h"
#include "support/readings.h"

namespace {

verrin_test::Results calibrateWithAbort(VerrinEvent abort) {
    const verrin_test::SimulationTruth truth;
    const auto readings = verrin_test::spreadReadings(truth, 60, 0.002, 9);
    EXPECT_TRUE(verrin_test::calibrateArray(readings, verrin_test::startProbe(truth),
                                            verrin_test::startSphere(truth), abort));
    return verrin_test::readResults();
}

TEST(AbortEventTest, AutoResetEventAbortsLikeManualReset) {
    const verrin_test::Results undisturbed = calibrateWithAbort(nullptr);
    verrin_test::HostEvent manual(verrin_test::EventReset::manual, true);
    const verrin_test::Results manualResult = calibrateWithAbort(manual.handle());
    verrin_test::HostEvent automatic(verrin_test::EventReset::automatic, true);
    const verrin_test::Results automaticResult = calibrateWithAbort(automatic.handle());
    EXPECT_FALSE(manualResult == undisturbed) << "the abort must have stopped the run early";
    EXPECT_TRUE(automaticResult == manualResult);
}

}  // namespace
