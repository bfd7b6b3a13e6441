// A host that starts a long calibration and returns from main at once.
#include "support/readings.h"
#include "verrin/verrin.h"

int main() {
    const verrin_test::SimulationTruth truth;
    // Static storage with nothing to destroy: the library may read the
    // readings until its done event, which this host does not wait for.
    static ReadingRecord readings[500];
    const auto made = verrin_test::spreadReadings(truth, 500, 0.01, 5);
    for (int i = 0; i < 500; ++i) readings[i] = made[static_cast<std::size_t>(i)];
    readings[12].y += 50.0;  // keeps the solves busy with a loose target
    const BallValues probe = verrin_test::startProbe(truth);
    const BallValues sphere = verrin_test::startSphere(truth);
    KovaSetTargetAccuracy(0.5);
    VerrinEvent done = KovaCreateEvent(1, 0);
    if (KovaVerrinCalibrate(0, nullptr, done, readings, 500, &probe, &sphere) != 1) return 2;
    // Let the worker get into its solves, then leave without waiting.
    KovaWaitEvent(done, 20);
    return 0;
}
