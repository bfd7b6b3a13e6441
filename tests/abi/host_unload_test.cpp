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
    const std::wstring path = libraryPath();
    const Geometry geometry;
    // Kept valid until done, as the library reads them on its own thread.
    const auto readings = spreadReadings(geometry, 500, 0.01);
    const BallValues probe = startProbe(geometry);
    const BallValues sphere = startSphere(geometry);

    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr) << "LoadLibraryW failed, error " << GetLastError();
    {
        const VerrinExports dll = resolveByName(module);
        ASSERT_NE(dll.VerrinCalibrate, nullptr);
        HostEvent abort, done;
        ASSERT_EQ(dll.VerrinCalibrate(0, abort.handle(), done.handle(), readings.data(),
                                      static_cast<int>(readings.size()), &probe, &sphere),
                  1);
        EXPECT_TRUE(FreeLibrary(module));
        // Nothing of the DLL may be called from here on; the worker still
        // has to end and say so.
        ASSERT_TRUE(done.waitDone());
        Sleep(200);
        EXPECT_FALSE(abort.isSet());
    }

    // Once the worker has gone, nothing holds the module any longer.
    bool unloaded = false;
    for (int wait = 0; wait < 3000 && !unloaded; ++wait) {
        unloaded = GetModuleHandleW(path.c_str()) == nullptr;
        if (!unloaded) Sleep(10);
    }
    EXPECT_TRUE(unloaded) << "Verrin.dll stayed loaded after its calibration ended";

    module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr) << "LoadLibraryW failed, error " << GetLastError();
    const VerrinExports dll = resolveByOrdinal(module);
    ASSERT_NE(dll.GetVersionDLL, nullptr);
    EXPECT_EQ(dll.GetVersionDLL(), VERRIN_VERSION);

    if (unloaded) {
        // A new context, as constructed at load.
        const Outcome fresh = readOutcome(dll);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(fresh.probe[k], 0.0);
            EXPECT_EQ(fresh.sphere[k], 0.0);
        }
        EXPECT_EQ(fresh.probe2Sigma, -1.0);
        EXPECT_EQ(fresh.sphere2Sigma, -1.0);
        EXPECT_EQ(fresh.probeMaxAdjust, 0.0);
        EXPECT_EQ(fresh.sphereMaxError, 0.0);
    }

    Outcome outcome;
    ASSERT_TRUE(calibrateArray(dll, spreadReadings(geometry, 60), probe, sphere, outcome));
    EXPECT_LE(outcome.probe2Sigma, 0.005);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(outcome.probe[k], coordinate(geometry.probe, k), 1e-6) << "probe " << k;
        EXPECT_NEAR(outcome.sphere[k], coordinate(geometry.sphere, k), 1e-6) << "sphere " << k;
    }
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
}  // namespace verrin_test
