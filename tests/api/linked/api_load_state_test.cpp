// What a host sees right after loading the library, before any calibration.
// Each test program is a fresh process, so this holds for the whole program.
#include <gtest/gtest.h>

#include "verrin/verrin.h"

TEST(LoadState, GettersGiveTheConstructorsValues) {
    double probe[3] = {7.0, 7.0, 7.0};
    double sphere[3] = {7.0, 7.0, 7.0};
    EXPECT_EQ(KovaGetCurrentProbeValues(probe), 1);
    EXPECT_EQ(KovaGetCurrentSphereValues(sphere), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(probe[i], 0.0);
        EXPECT_EQ(sphere[i], 0.0);
    }
    EXPECT_EQ(KovaGetCurrentProbe2Sigma(), -1.0);
    EXPECT_EQ(KovaGetCurrentSphere2Sigma(), -1.0);
    EXPECT_EQ(KovaGetCurrentProbeMaxError(), 0.0);
    EXPECT_EQ(KovaGetCurrentSphereMaxError(), 0.0);
    EXPECT_EQ(KovaGetCurrentProbeMinError(), 0.0);
    EXPECT_EQ(KovaGetCurrentSphereMinError(), 0.0);
    EXPECT_EQ(KovaGetCurrentProbeMaxAdjust(), 0.0);
    EXPECT_EQ(KovaGetCurrentSphereMaxAdjust(), 0.0);
}

TEST(LoadState, VersionIs100) {
    EXPECT_EQ(KovaGetVersionDLL(), 100);
    EXPECT_EQ(KovaGetVersionDLL(), VERRIN_VERSION);
}

TEST(LoadState, NullValuePointersWriteNothingAndReturnOne) {
    EXPECT_EQ(KovaGetCurrentProbeValues(nullptr), 1);
    EXPECT_EQ(KovaGetCurrentSphereValues(nullptr), 1);
}
