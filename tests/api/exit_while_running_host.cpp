// A host that starts a long calibration and returns from main at once.
#include "support/synthetic_readings.h"
#include "verrin/verrin.h"

int main() {
    verrin_test::Truth truth;
    static auto readings = verrin_test::makeReadings(truth, 500, 0.01, 5);
    readings[12].y += 50.0;  // keeps the solves busy with a loose target
    const BallValues probe = verrin_test::startProbe(truth);
    const BallValues sphere = verrin_test::startSphere(truth);
    KovaSetTargetAccuracy(0.5);
    VerrinEvent done = KovaCreateEvent(1, 0);
    if (KovaVerrinCalibrate(0, nullptr, done, readings.data(), 500, &probe, &sphere) != 1) return 2;
    // Let the worker get into its solves, then leave without waiting.
    KovaWaitEvent(done, 20);
    return 0;
}
