// A host that forks while a calibration runs: the child has no worker, and
// its own calibrations must start and end as in any process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/calibration_runner.h"
#include "support/readings.h"

#if defined(__SANITIZE_THREAD__)
// The child starts a worker thread of its own, which ThreadSanitizer refuses
// after a fork of a process with threads unless told otherwise.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif

#if defined(__SANITIZE_ADDRESS__)
// The child allocates. GCC's AddressSanitizer does not take its allocator's
// locks around fork, so a child forked while the worker allocates (it formats
// the log's traces) can wait for good on a lock no thread will release.
constexpr bool childMayAllocate = false;
#else
constexpr bool childMayAllocate = true;
#endif

using namespace verrin_test;

namespace {

// Exit codes of the child.
constexpr int childCalibrated = 0;
constexpr int childRefused = 10;
constexpr int childNotDone = 11;
constexpr int childOtherResults = 12;

int calibrateInChild(const std::vector<ReadingRecord>& readings, const BallValues& probe,
                     const BallValues& sphere, const Results& expected) {
    HostEvent done;
    if (startArray(linkedExports(), nullptr, done.handle(), readings, probe, sphere) != 1)
        return childRefused;
    if (!done.wait(doneTimeoutMs)) return childNotDone;
    return readResults() == expected ? childCalibrated : childOtherResults;
}

}  // namespace

TEST(Fork, ChildForkedDuringARunCalibrates) {
    if (!childMayAllocate) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe";
    const SimulationTruth truth;
    const auto small = spreadReadings(truth, 30, 0.002, 4);
    const BallValues probe = startProbe(truth);
    const BallValues sphere = startSphere(truth);
    ASSERT_TRUE(calibrateArray(small, probe, sphere));
    const Results expected = readResults();

    // A run long enough to fork in: many readings, logs on.
    const auto many = spreadReadings(truth, 500, 0.002, 31);
    ScratchFolder folder("fork");
    const std::string probeLog = folder.file("probe.log");
    const std::string sphereLog = folder.file("sphere.log");
    KovaSetProbeLogFileName(probeLog.c_str());
    KovaSetSphereLogFileName(sphereLog.c_str());
    bool forkedDuringRun = false;
    for (int attempt = 0; attempt < 20 && !forkedDuringRun; ++attempt) {
        HostEvent done;
        ASSERT_EQ(startArray(linkedExports(), nullptr, done.handle(), many, probe, sphere), 1);
        const pid_t child = fork();
        if (child == 0) {
            // A child that hangs is a failure to report, not a test to time out.
            alarm(120);
            _exit(calibrateInChild(small, probe, sphere, expected));
        }
        ASSERT_GT(child, 0);
        // Not done after the fork returned: the fork came before the run's end.
        forkedDuringRun = !done.isSet();
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child did not exit (status " << status << ")";
        EXPECT_EQ(WEXITSTATUS(status), childCalibrated)
            << "10: refused, 11: not done, 12: other results";
        ASSERT_TRUE(done.waitDone());
    }
    KovaSetProbeLogFileName("");
    KovaSetSphereLogFileName("");
    EXPECT_TRUE(forkedDuringRun) << "every run had ended before its fork";
}
