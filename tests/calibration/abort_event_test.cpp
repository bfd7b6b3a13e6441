// An abort event signalled before the calibration starts stops it after its
// first pass, whether the host made it manual-reset or auto-reset: the first
// poll that sees an auto-reset event resets it, and the calibration must
// still remember the abort.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "support/calibration_runner.h"
#include "support/readings.h"

namespace {

VerrinEvent signalledEvent(bool manualReset) {
#if defined(_WIN32)
    return CreateEventW(nullptr, manualReset ? TRUE : FALSE, TRUE, nullptr);
#else
    return KovaCreateEvent(manualReset ? 1 : 0, 1);
#endif
}

void closeEvent(VerrinEvent event) {
#if defined(_WIN32)
    CloseHandle(event);
#else
    KovaCloseEvent(event);
#endif
}

verrin_test::Results calibrateWithAbort(VerrinEvent abort) {
    const verrin_test::SimulationTruth truth;
    const auto readings = verrin_test::spreadReadings(truth, 60, 0.002, 9);
    EXPECT_TRUE(verrin_test::calibrateArray(readings, verrin_test::startProbe(truth),
                                            verrin_test::startSphere(truth), abort));
    return verrin_test::readResults();
}

TEST(AbortEventTest, AutoResetEventAbortsLikeManualReset) {
    const verrin_test::Results undisturbed = calibrateWithAbort(nullptr);
    VerrinEvent manual = signalledEvent(true);
    const verrin_test::Results manualResult = calibrateWithAbort(manual);
    VerrinEvent automatic = signalledEvent(false);
    const verrin_test::Results automaticResult = calibrateWithAbort(automatic);
    closeEvent(manual);
    closeEvent(automatic);
    EXPECT_FALSE(manualResult == undisturbed) << "the abort must have stopped the run early";
    EXPECT_TRUE(automaticResult == manualResult);
}

}  // namespace
