// A host that unloads libverrin.so, idle or while a calibration runs, and a
// host process that ends while one runs. The library pins nothing: dlclose
// unmaps it, after stopping and waiting for a running worker. This program
// loads the library with dlopen (support/loaded_library.h) and links nothing
// of it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/loaded_library.h"
#include "support/readings.h"
#include "support/scratch_folder.h"
#include "verrin/verrin.h"

namespace {

using verrin_test::libraryLoaded;
using verrin_test::loaderError;
using verrin_test::loadLibrary;
using verrin_test::resolveByName;
using verrin_test::unloadLibrary;
using verrin_test::unresolved;
using verrin_test::VerrinExports;

bool mapped() { return libraryLoaded(VERRIN_LIBRARY_PATH); }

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
    void* library = loadLibrary(VERRIN_LIBRARY_PATH);
    ASSERT_NE(library, nullptr) << loaderError();
    const VerrinExports dll = resolveByName(library);
    ASSERT_EQ(unresolved(dll), "");
    const verrin_test::SimulationTruth truth;
    const auto readings = verrin_test::spreadReadings(truth, 40, 0.002, 4);
    const BallValues probe = verrin_test::startProbe(truth);
    const BallValues sphere = verrin_test::startSphere(truth);
    VerrinEvent done = dll.CreateEvent(1, 0);
    ASSERT_EQ(dll.VerrinCalibrate(0, nullptr, done, readings.data(), 40, &probe, &sphere), 1);
    ASSERT_EQ(dll.WaitEvent(done, 600000), VERRIN_WAIT_OBJECT_0);
    dll.CloseEvent(done);

    EXPECT_TRUE(unloadLibrary(library));
    EXPECT_FALSE(mapped()) << "a calibration must not pin the library";
}

TEST(Unload, DlcloseWhileACalibrationRunsStopsItAndUnmaps) {
    void* library = loadLibrary(VERRIN_LIBRARY_PATH);
    ASSERT_NE(library, nullptr) << loaderError();
    const VerrinExports dll = resolveByName(library);
    ASSERT_EQ(unresolved(dll), "");

    const verrin_test::SimulationTruth truth;
    const auto readings = slowReadings(truth);
    const BallValues probe = verrin_test::startProbe(truth);
    const BallValues sphere = verrin_test::startSphere(truth);
    dll.SetTargetAccuracy(slowTarget);
    // No done event: one made by this instance of the library could not be
    // closed once it is unloaded.
    ASSERT_EQ(dll.VerrinCalibrate(0, nullptr, nullptr, readings.data(),
                                  static_cast<int>(readings.size()), &probe, &sphere),
              1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(dll.VerrinCalibrate(0, nullptr, nullptr, readings.data(),
                                  static_cast<int>(readings.size()), &probe, &sphere),
              0)
        << "the calibration ended too soon";

    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(unloadLibrary(library));
    const auto took = std::chrono::steady_clock::now() - before;
    // The worker ends at the end of its pass in progress, not after minutes.
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_FALSE(mapped());

    void* again = loadLibrary(VERRIN_LIBRARY_PATH);
    ASSERT_NE(again, nullptr) << loaderError();
    EXPECT_EQ(resolveByName(again).GetVersionDLL(), 100);
    unloadLibrary(again);
}

// A host that returns from main while a calibration runs: the library stops
// its worker before its state goes away. Many times, since the old fault
// showed in a few runs out of ten.
TEST(Unload, ExitWhileACalibrationRunsEndsCleanly) {
    verrin_test::ScratchFolder scratch("exit-while-running");
    for (int run = 0; run < 20; ++run) {
        const verrin_test::ChildResult r =
            verrin_test::runChild({VERRIN_EXIT_HOST_PATH}, scratch.path());
        ASSERT_NE(r.exitCode, -1) << "run " << run << ": killed by signal " << r.signal << "\n"
                                  << r.err;
        EXPECT_EQ(r.exitCode, 0) << "run " << run << "\n" << r.err;
    }
}
