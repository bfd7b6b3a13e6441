// The log-name and target-accuracy setters, seen through the files and the
// calibrations they shape.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/calibration_runner.h"
#include "support/readings.h"

using namespace verrin_test;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void TearDown() override {
        KovaSetProbeLogFileName("");
        KovaSetSphereLogFileName("");
        KovaSetTargetAccuracy(0.005);
    }

    // A short, cheap calibration: a few noisy readings.
    void calibrate() {
        ASSERT_TRUE(calibrateArray(readings_, startProbe(truth_), startSphere(truth_)));
    }

    const SimulationTruth truth_;
    std::vector<ReadingRecord> readings_ = spreadReadings(truth_, 12, 0.02, 5);
    ScratchFolder folder_{"settings"};
};

bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

TEST_F(SettingsTest, ProbeAndSphereLogsGoToTheirNamedFiles) {
    const std::string probeLog = folder_.file("probe.log");
    const std::string sphereLog = folder_.file("sphere.log");
    KovaSetProbeLogFileName(probeLog.c_str());
    KovaSetSphereLogFileName(sphereLog.c_str());
    calibrate();
    const std::string probeText = readText(probeLog);
    EXPECT_EQ(probeText.rfind("Total # of Passes: ", 0), 0u);
    EXPECT_NE(probeText.find("PROBE: X:"), std::string::npos);
    EXPECT_EQ(probeText.find("SPHERE: X:"), std::string::npos);
    EXPECT_NE(readText(sphereLog).find("SPHERE: X:"), std::string::npos);
}

TEST_F(SettingsTest, LongNameIsCutTo255BytesAndAShorterNameReplacesIt) {
    // The folder part plus filler makes a name of 300 bytes; the library keeps
    // its first 255, which names a file in the same folder.
    const std::string prefix = folder_.file("");
    ASSERT_LT(prefix.size(), 200u);
    std::string longName = prefix + std::string(300 - prefix.size(), 'p');
    const std::string cutName = longName.substr(0, 255);
    KovaSetProbeLogFileName(longName.c_str());
    calibrate();
    EXPECT_TRUE(exists(cutName));
    EXPECT_FALSE(exists(longName));

    std::filesystem::remove(cutName);
    const std::string shortName = folder_.file("short.log");
    KovaSetProbeLogFileName(shortName.c_str());
    calibrate();
    EXPECT_TRUE(exists(shortName));
    EXPECT_FALSE(exists(cutName)) << "no trace of the longer name may remain";
}

TEST_F(SettingsTest, EmptyOrNullNameSwitchesTheLogOff) {
    const std::string probeLog = folder_.file("probe.log");
    for (const char* off : {"", static_cast<const char*>(nullptr)}) {
        KovaSetProbeLogFileName(probeLog.c_str());
        KovaSetProbeLogFileName(off);
        calibrate();
        EXPECT_FALSE(exists(probeLog));
    }
}

// With a target of 0 or below the adjust limits are 0 or below, so every solve
// ends after its first pass: the probe log's header says so.
TEST_F(SettingsTest, ZeroAndNegativeTargetsAreAcceptedAndEndEverySolveAfterOnePass) {
    for (double target : {0.0, -0.25}) {
        SCOPED_TRACE(target);
        const std::string probeLog = folder_.file("probe.log");
        KovaSetProbeLogFileName(probeLog.c_str());
        KovaSetTargetAccuracy(target);
        calibrate();
        EXPECT_EQ(readText(probeLog).rfind("Total # of Passes: 1\n", 0), 0u);
    }
}

TEST_F(SettingsTest, DefaultTargetRunsSolvesToConvergence) {
    const std::string probeLog = folder_.file("probe.log");
    KovaSetProbeLogFileName(probeLog.c_str());
    calibrate();
    EXPECT_EQ(readText(probeLog).rfind("Total # of Passes: 1\n", 0), std::string::npos);
}
