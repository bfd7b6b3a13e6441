// A host that unloads libverrin.so, idle or while a calibration runs, and a
// host process that ends while one runs. The library pins nothing: dlclose
// unmaps it, after stopping and waiting for a running worker. This program
// loads the library with dlopen and links nothing of it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/readings.h"
#include "verrin/verrin.h"

extern char** environ;

namespace {

using Calibrate = int (*)(int, VerrinEvent, VerrinEvent, const ReadingRecord*, int,
                          const BallValues*, const BallValues*);
using CreateEvent = VerrinEvent (*)(int, int);
using WaitEvent = unsigned (*)(VerrinEvent, unsigned);
using CloseEvent = void (*)(VerrinEvent);
using SetTarget = void (*)(double);
using Version = int (*)();

template <typename F>
F symbol(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

bool mapped() {
    void* library = dlopen(VERRIN_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return false;
    dlclose(library);
    return true;
}

// Readings that keep a calibration busy for minutes (one reading far off,
// and a target loose enough that the main solves run to their time limits:
// the reading 30 off keeps their steps swinging below the adjust limit of 100
// times the target).
std::vector<ReadingRecord> slowReadings(const verrin_test::SimulationTruth& truth) {
    auto readings = verrin_test::spreadReadings(truth, 60, 0.01, 5);
    readings[12].y += 30.0;
    return readings;
}
constexpr double slowTarget = 0.5;

}  // namespace

TEST(Unload, DlcloseWhenIdleUnmapsTheLibrary) {
    void* library = dlopen(VERRIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto calibrate = symbol<Calibrate>(library, "KovaVerrinCalibrate");
    auto createEvent = symbol<CreateEvent>(library, "KovaCreateEvent");
    auto waitEvent = symbol<WaitEvent>(library, "KovaWaitEvent");
    auto closeEvent = symbol<CloseEvent>(library, "KovaCloseEvent");
    ASSERT_TRUE(calibrate && createEvent && waitEvent && closeEvent);
    const verrin_test::SimulationTruth truth;
    const auto readings = verrin_test::spreadReadings(truth, 40, 0.002, 4);
    const BallValues probe = verrin_test::startProbe(truth);
    const BallValues sphere = verrin_test::startSphere(truth);
    VerrinEvent done = createEvent(1, 0);
    ASSERT_EQ(calibrate(0, nullptr, done, readings.data(), 40, &probe, &sphere), 1);
    ASSERT_EQ(waitEvent(done, 600000), VERRIN_WAIT_OBJECT_0);
    closeEvent(done);

    EXPECT_EQ(dlclose(library), 0);
    EXPECT_FALSE(mapped()) << "a calibration must not pin the library";
}

TEST(Unload, DlcloseWhileACalibrationRunsStopsItAndUnmaps) {
    void* library = dlopen(VERRIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto calibrate = symbol<Calibrate>(library, "KovaVerrinCalibrate");
    auto setTarget = symbol<SetTarget>(library, "KovaSetTargetAccuracy");
    ASSERT_TRUE(calibrate && setTarget);

    const verrin_test::SimulationTruth truth;
    const auto readings = slowReadings(truth);
    const BallValues probe = verrin_test::startProbe(truth);
    const BallValues sphere = verrin_test::startSphere(truth);
    setTarget(slowTarget);
    // No done event: one made by this instance of the library could not be
    // closed once it is unloaded.
    ASSERT_EQ(calibrate(0, nullptr, nullptr, readings.data(), static_cast<int>(readings.size()),
                        &probe, &sphere),
              1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(calibrate(0, nullptr, nullptr, readings.data(), static_cast<int>(readings.size()),
                        &probe, &sphere),
              0)
        << "the calibration ended too soon";

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(dlclose(library), 0);
    const auto took = std::chrono::steady_clock::now() - before;
    // The worker ends at the end of its pass in progress, not after minutes.
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_FALSE(mapped());

    void* again = dlopen(VERRIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(again, nullptr) << dlerror();
    EXPECT_EQ(symbol<Version>(again, "KovaGetVersionDLL")(), 100);
    dlclose(again);
}

// A host that returns from main while a calibration runs: the library stops
// its worker before its state goes away. Many times, since the old fault
// showed in a few runs out of ten.
TEST(Unload, ExitWhileACalibrationRunsEndsCleanly) {
    const std::string program = VERRIN_EXIT_HOST_PATH;
    for (int run = 0; run < 20; ++run) {
        std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run << ": killed by signal "
                                       << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << run;
    }
}
