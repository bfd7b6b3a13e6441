// Several host threads at once: two start calibrations back to back with
// random aborts, others read every getter and call every setter. Every
// calibration that was started signals its done event exactly once, the
// values stay finite, and (in the ThreadSanitizer build) nothing races.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/calibration_runner.h"
#include "support/readings.h"

using namespace verrin_test;

namespace {

#if !defined(_WIN32)
// Entries of a /proc/self folder: open file descriptors, or threads.
int entriesOf(const char* folder) {
    std::error_code error;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++n;
    return n;
}
#endif

}  // namespace

TEST(Stress, ConcurrentCallsDuringCalibrationsWithRandomAborts) {
    const SimulationTruth truth;
    const auto readings = spreadReadings(truth, 80, 0.005, 33);
    const auto list = asList(readings);
    const BallValues probe = startProbe(truth);
    const BallValues sphere = startSphere(truth);
    ScratchFolder folder("stress");
    const std::string probeLog = folder.file("probe.log");
    const std::string sphereLog = folder.file("sphere.log");

#if !defined(_WIN32)
    // One calibration first, so that whatever the library keeps open for
    // good is open before counting.
    ASSERT_TRUE(calibrateArray(readings, probe, sphere));
    // The worker has set done; give it the moment it takes to return.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int descriptorsBefore = entriesOf("/proc/self/fd");
    const int threadsBefore = entriesOf("/proc/self/task");
#endif
    std::atomic<bool> running{true};
    std::atomic<int> started{0}, doneOnce{0}, doneTwice{0}, notDone{0}, notFinite{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t + 1));
#if defined(_WIN32)
            const int rounds = 40;
#else
            const int rounds = 60;
#endif
            for (int round = 0; round < rounds; ++round) {
                // Auto-reset: a second signal after the first was consumed
                // would show as a signalled event later.
                HostEvent done(EventReset::automatic, false);
                HostEvent abort(EventReset::automatic, false);
                const bool useList = random() % 2 == 0;
                const int ok = useList ? KovaSphereCalibrate(0, abort.handle(), done.handle(),
                                                             list.data(), &probe, &sphere)
                                       : KovaVerrinCalibrate(
                                             0, abort.handle(), done.handle(), readings.data(),
                                             static_cast<int>(readings.size()), &probe, &sphere);
                if (ok != 1) {
                    std::this_thread::yield();
                    continue;  // the other thread's calibration runs
                }
                ++started;
                if (random() % 3 == 0) {
                    abort.set();
                }
                if (!done.wait(doneTimeoutMs)) {
                    ++notDone;
                    continue;
                }
                ++doneOnce;
                // The auto-reset event was consumed by the wait: a second
                // signal of the same run would show now.
                const int second = done.wait(0) ? 1 : 0;
                doneTwice += second;
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (running.load()) {
                const Results r = readResults();
                for (int i = 0; i < 3; ++i) {
                    if (!std::isfinite(r.probe[i]) || !std::isfinite(r.sphere[i])) ++notFinite;
                }
            }
        });
    }
    threads.emplace_back([&] {
        int round = 0;
        while (running.load()) {
            KovaSetTargetAccuracy(round % 2 == 0 ? 0.005 : 0.05);
            KovaSetProbeLogFileName(round % 2 == 0 ? probeLog.c_str() : "");
            KovaSetSphereLogFileName(round % 3 == 0 ? sphereLog.c_str() : nullptr);
            ++round;
            std::this_thread::yield();
        }
    });
    threads[0].join();
    threads[1].join();
    running = false;
    for (std::size_t i = 2; i < threads.size(); ++i) threads[i].join();
    KovaSetProbeLogFileName("");
    KovaSetSphereLogFileName("");
    KovaSetTargetAccuracy(0.005);

    EXPECT_GT(started.load(), 0);
    EXPECT_EQ(doneOnce.load(), started.load());
    EXPECT_EQ(notDone.load(), 0);
    EXPECT_EQ(doneTwice.load(), 0);
    EXPECT_EQ(notFinite.load(), 0);
#if !defined(_WIN32)
    // Nothing left behind: no file descriptor, no thread of the library's.
    for (int wait = 0; wait < 100 && entriesOf("/proc/self/task") != threadsBefore; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(entriesOf("/proc/self/fd"), descriptorsBefore);
    EXPECT_EQ(entriesOf("/proc/self/task"), threadsBefore);
#endif
}
