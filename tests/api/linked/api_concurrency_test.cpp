// Host threads read every getter and call every setter while calibrations
// run. Meant for the ThreadSanitizer build, which reports any data race; the
// checks here catch torn or nonsensical values in the others.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "support/calibration_runner.h"
#include "support/readings.h"

using namespace verrin_test;

TEST(Concurrency, GettersAndSettersDuringCalibrations) {
    const SimulationTruth truth;
    const auto readings = spreadReadings(truth, 40, 0.003, 21);
    const auto list = asList(readings);
    const BallValues probe = startProbe(truth);
    const BallValues sphere = startSphere(truth);
    ScratchFolder folder("concurrency");
    const std::string probeLog = folder.file("probe.log");
    const std::string sphereLog = folder.file("sphere.log");

    std::atomic<bool> running{true};
    std::atomic<long> implausible{0};
    std::vector<std::thread> pollers;
    for (int t = 0; t < 2; ++t) {
        pollers.emplace_back([&] {
            while (running.load()) {
                const Results r = readResults();
                // Every coordinate stays near the truth or the start: a torn
                // double would be wildly off.
                for (int i = 0; i < 3; ++i) {
                    if (!(std::fabs(r.probe[i]) < 1e4) || !(std::fabs(r.sphere[i]) < 1e4)) {
                        ++implausible;
                    }
                }
            }
        });
    }
    std::thread setter([&] {
        int round = 0;
        while (running.load()) {
            KovaSetTargetAccuracy(0.005);
            KovaSetProbeLogFileName(round % 2 == 0 ? probeLog.c_str() : "");
            KovaSetSphereLogFileName(round % 3 == 0 ? sphereLog.c_str() : nullptr);
            ++round;
            std::this_thread::yield();
        }
    });

    for (int run = 0; run < 4; ++run) {
        if (run % 2 == 0) {
            ASSERT_TRUE(calibrateArray(readings, probe, sphere));
        } else {
            ASSERT_TRUE(calibrateList(list.data(), probe, sphere));
        }
        const Results r = readResults();
        EXPECT_GE(r.probeTwoSigma, 0.0);
        EXPECT_LT(r.probeTwoSigma, 0.1);
    }
    running = false;
    for (auto& poller : pollers) poller.join();
    setter.join();
    KovaSetProbeLogFileName("");
    KovaSetSphereLogFileName("");
    EXPECT_EQ(implausible.load(), 0);
}
