// A host that unloads Verrin.dll while a calibration is still running. It has
// a program of its own, since it takes the module away from under every
// other test.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <string>

#include "host_session.h"

namespace verrin_test {
namespace {

TEST(HostUnload, FreeLibraryDuringACalibrationLeavesTheHostRunningAndAFreshLoadWorks) {
    const Geometry geometry;
    // Kept valid until done, as the library reads them on its own thread.
    const auto readings = spreadReadings(geometry, 500, 0.01);
    const BallValues probe = startProbe(geometry);
    const BallValues sphere = startSphere(geometry);

    LibraryHandle module = loadLibrary(VERRIN_LIBRARY_PATH);
    ASSERT_NE(module, nullptr) << "LoadLibraryW failed, " << loaderError();
    {
        const VerrinExports dll = resolveByName(module);
        ASSERT_NE(dll.VerrinCalibrate, nullptr);
        HostEvent abort(dll), done(dll);
        ASSERT_EQ(dll.VerrinCalibrate(0, abort.handle(), done.handle(), readings.data(),
                                      static_cast<int>(readings.size()), &probe, &sphere),
                  1);
        EXPECT_TRUE(unloadLibrary(module));
        // Nothing of the DLL may be called from here on; the worker still
        // has to end and say so.
        ASSERT_TRUE(done.waitDone());
        Sleep(200);
        EXPECT_FALSE(abort.isSet());
    }

    // Once the worker has gone, nothing holds the module any longer.
    bool unloaded = false;
    for (int wait = 0; wait < 3000 && !unloaded; ++wait) {
        unloaded = !libraryLoaded(VERRIN_LIBRARY_PATH);
        if (!unloaded) Sleep(10);
    }
    EXPECT_TRUE(unloaded) << "Verrin.dll stayed loaded after its calibration ended";

    module = loadLibrary(VERRIN_LIBRARY_PATH);
    ASSERT_NE(module, nullptr) << "LoadLibraryW failed, " << loaderError();
    const VerrinExports dll = resolveByOrdinal(module);
    ASSERT_NE(dll.GetVersionDLL, nullptr);
    EXPECT_EQ(dll.GetVersionDLL(), VERRIN_VERSION);

    if (unloaded) {
        // A new context, as constructed at load.
        const Results fresh = readResults(dll);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(fresh.probe[k], 0.0);
            EXPECT_EQ(fresh.sphere[k], 0.0);
        }
        EXPECT_EQ(fresh.probeTwoSigma, -1.0);
        EXPECT_EQ(fresh.sphereTwoSigma, -1.0);
        EXPECT_EQ(fresh.probeMaxAdjust, 0.0);
        EXPECT_EQ(fresh.sphereMaxError, 0.0);
    }

    Results outcome;
    ASSERT_TRUE(calibrateArray(dll, spreadReadings(geometry, 60), probe, sphere, outcome));
    EXPECT_LE(outcome.probeTwoSigma, 0.005);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(outcome.probe[k], coordinate(geometry.probe, k), 1e-6) << "probe " << k;
        EXPECT_NEAR(outcome.sphere[k], coordinate(geometry.sphere, k), 1e-6) << "sphere " << k;
    }
    EXPECT_TRUE(unloadLibrary(module));
}

}  // namespace
}  // namespace verrin_test
