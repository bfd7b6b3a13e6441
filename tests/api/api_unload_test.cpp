// A host that unloads libverrin.so while a calibration runs: the library
// keeps itself loaded for its worker, so nothing runs freed code. This
// program loads the library with dlopen and links nothing of it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "support/synthetic_readings.h"
#include "verrin/verrin.h"

namespace {

using Calibrate = int (*)(int, VerrinEvent, VerrinEvent, const ReadingRecord*, int,
                          const BallValues*, const BallValues*);
using CreateEvent = VerrinEvent (*)(int, int);
using WaitEvent = unsigned (*)(VerrinEvent, unsigned);
using Version = int (*)();

template <typename F>
F symbol(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

TEST(Unload, DlcloseWhileACalibrationRunsDoesNotCrashTheHost) {
    void* library = dlopen(VERRIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto calibrate = symbol<Calibrate>(library, "KovaVerrinCalibrate");
    auto createEvent = symbol<CreateEvent>(library, "KovaCreateEvent");
    auto waitEvent = symbol<WaitEvent>(library, "KovaWaitEvent");
    ASSERT_TRUE(calibrate && createEvent && waitEvent);

    verrin_test::Truth truth;
    const auto readings = verrin_test::makeReadings(truth, 300, 0.25, 5);
    const BallValues probe = verrin_test::startProbe(truth);
    const BallValues sphere = verrin_test::startSphere(truth);
    VerrinEvent done = createEvent(1, 0);
    ASSERT_EQ(calibrate(0, nullptr, done, readings.data(), 300, &probe, &sphere), 1);
    EXPECT_EQ(dlclose(library), 0);

    // The worker runs on in the library, which stays mapped.
    EXPECT_EQ(waitEvent(done, 600000), VERRIN_WAIT_OBJECT_0);

    void* again = dlopen(VERRIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(again, nullptr) << dlerror();
    EXPECT_EQ(symbol<Version>(again, "KovaGetVersionDLL")(), 100);
    dlclose(again);
}
