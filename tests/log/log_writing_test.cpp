// What writing the logs may and may not do to a calibration: slow log writing
// changes no result (its time is left out of the time limits), a log name that
// is not a regular file never blocks, a deleted log is written again, and two
// logs naming one file leave the trace of the later solve.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "log/log_file_writer.h"
#include "models/probe_model.h"
#include "support/calibration_runner.h"
#include "support/poses.h"
#include "support/readings.h"
#include "support/scratch_folder.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using verrin_test::HostEvent;
using verrin_test::Results;

class SlowLogWriting {
public:
    explicit SlowLogWriting(unsigned ms) { verrin::setLogWriteDelayForTesting(ms); }
    ~SlowLogWriting() { verrin::setLogWriteDelayForTesting(0); }
    SlowLogWriting(const SlowLogWriting&) = delete;
    SlowLogWriting& operator=(const SlowLogWriting&) = delete;
};

struct ProbeOutcome {
    double result;
    double offset[3];
    int passes;
    verrin::SolveStop stop;
};

// A refinement-style probe solve (a nested sphere solve per residual) with a
// time limit far below what the slowed log writing takes per pass.
ProbeOutcome refinementSolve(const std::string& sphereLog, std::uint32_t timeLimitMs) {
    const verrin_test::SimulationTruth truth;
    const auto poses = verrin_test::posesOf(verrin_test::spreadReadings(truth, 24, 0.002, 3));
    verrin::ProbeModel model;
    model.setPoses(poses.data(), static_cast<int>(poses.size()));
    model.sphereRadius = truth.sphere.r;
    model.probeRadius = truth.probe.r;
    model.sphereMode = verrin::IterativeSphere;
    model.setAdjustLimit(0.5);
    model.sphere.setAdjustLimit(0.5);
    for (int i = 0; i < 3; ++i) {
        model.setParameter(i, verrin_test::coordinate(truth.probe, i) + 0.01 * (i + 1));
        model.sphere.setParameter(i, verrin_test::coordinate(truth.sphere, i) - 0.01);
    }
    model.sphere.setLogFileName(sphereLog.c_str());
    const double result = model.solveProbe(nullptr, 1e-9, timeLimitMs);
    return {result,
            {model.getParameter(0), model.getParameter(1), model.getParameter(2)},
            model.lastPassCount(),
            model.lastStop()};
}

TEST(LogWritingTest, SlowWritingIsLeftOutOfTheTimeLimit) {
    verrin_test::ScratchFolder dir;
    const ProbeOutcome quiet = refinementSolve("", 60000);
    ASSERT_GT(quiet.passes, 1) << "the solve must need several passes to show anything";
    ProbeOutcome logged{};
    {
        // Each pass brings the nested solves' trace to its file once: an open
        // and a write, 2 x 150 ms, against a limit of 100 ms.
        SlowLogWriting slow(150);
        logged = refinementSolve(dir.file("sphere.log"), 100);
    }
    EXPECT_EQ(logged.stop, quiet.stop);
    EXPECT_EQ(logged.passes, quiet.passes);
    EXPECT_EQ(logged.result, quiet.result);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(logged.offset[i], quiet.offset[i]) << i;
    EXPECT_FALSE(verrin_test::readBytes(dir.file("sphere.log")).empty());
}

struct Calibration {
    std::vector<ReadingRecord> readings;
    BallValues probe;
    BallValues sphere;
};

Calibration calibrationOf(int count) {
    const verrin_test::SimulationTruth truth;
    return {verrin_test::spreadReadings(truth, count, 0.01, 17), verrin_test::startProbe(truth),
            verrin_test::startSphere(truth)};
}

Results calibrate(const Calibration& c, const std::string& probeLog, const std::string& sphereLog) {
    KovaSetProbeLogFileName(probeLog.c_str());
    KovaSetSphereLogFileName(sphereLog.c_str());
    KovaSetTargetAccuracy(0.05);
    const bool done = verrin_test::calibrateArray(c.readings, c.probe, c.sphere);
    KovaSetProbeLogFileName("");
    KovaSetSphereLogFileName("");
    KovaSetTargetAccuracy(0.005);
    EXPECT_TRUE(done);
    return verrin_test::readResults();
}

TEST(LogWritingTest, SlowLogsGiveTheResultOfNoLogs) {
    verrin_test::ScratchFolder dir;
    const Calibration c = calibrationOf(500);
    const Results quiet = calibrate(c, "", "");
    Results logged;
    {
        SlowLogWriting slow(5);
        logged = calibrate(c, dir.file("probe.log"), dir.file("sphere.log"));
    }
    EXPECT_TRUE(logged == quiet);
    EXPECT_FALSE(verrin_test::readBytes(dir.file("probe.log")).empty());
}

TEST(LogWritingTest, DeletedLogIsWrittenAgain) {
    verrin_test::ScratchFolder dir;
    const Calibration c = calibrationOf(30);
    const std::string log = dir.file("sphere.log");
    calibrate(c, "", log);
    const std::string first = verrin_test::readBytes(log);
    ASSERT_FALSE(first.empty());
    std::filesystem::remove(log);
    calibrate(c, "", log);
    EXPECT_EQ(verrin_test::readBytes(log), first);
    // Changed behind the library's back, to the same size: written again too.
    verrin_test::writeBytes(log, std::string(first.size(), 'x'));
    calibrate(c, "", log);
    EXPECT_EQ(verrin_test::readBytes(log), first);
}

TEST(LogWritingTest, OneFileForBothLogsHoldsTheLastSolve) {
    verrin_test::ScratchFolder dir;
    const Calibration c = calibrationOf(60);
    const std::string shared = dir.file("both.log");
    const Results both = calibrate(c, shared, shared);
    const Results sphereOnly = calibrate(c, "", dir.file("sphere.log"));
    EXPECT_TRUE(both == sphereOnly);
    // The run ends with the final sphere solve.
    EXPECT_EQ(verrin_test::readBytes(shared), verrin_test::readBytes(dir.file("sphere.log")));
}

TEST(LogWritingTest, FullDiskChangesNoResult) {
    verrin_test::ScratchFolder dir;
    const Calibration c = calibrationOf(200);
    const Results quiet = calibrate(c, "", "");
    verrin::setLogWriteFailureForTesting(true);
    const Results logged = calibrate(c, dir.file("probe.log"), dir.file("sphere.log"));
    verrin::setLogWriteFailureForTesting(false);
    EXPECT_TRUE(logged == quiet);
    // The next calibration writes the logs whole again.
    calibrate(c, dir.file("probe.log"), dir.file("sphere.log"));
    EXPECT_FALSE(verrin_test::readBytes(dir.file("probe.log")).empty());
}

TEST(LogWritingTest, LogFolderRemovedDuringTheRunChangesNoResult) {
    verrin_test::ScratchFolder dir;
    const Calibration c = calibrationOf(500);
    const Results quiet = calibrate(c, "", "");
    const std::filesystem::path folder = dir.path() / "logs";
    std::filesystem::create_directory(folder);
    const std::string probeLog = (folder / "probe.log").string();
    const std::string sphereLog = (folder / "sphere.log").string();
    SlowLogWriting slow(20);  // long enough a run to pull the folder from under it
    KovaSetProbeLogFileName(probeLog.c_str());
    KovaSetSphereLogFileName(sphereLog.c_str());
    KovaSetTargetAccuracy(0.05);
    HostEvent done;
    ASSERT_EQ(KovaVerrinCalibrate(0, nullptr, done.handle(), c.readings.data(),
                                  static_cast<int>(c.readings.size()), &c.probe, &c.sphere),
              1);
    bool removed = false;
    while (!done.wait(1)) {
        if (!removed && (std::filesystem::exists(probeLog) || std::filesystem::exists(sphereLog))) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            removed = true;
        }
    }
    KovaSetProbeLogFileName("");
    KovaSetSphereLogFileName("");
    KovaSetTargetAccuracy(0.005);
    EXPECT_TRUE(removed) << "the run ended before a log appeared";
    EXPECT_TRUE(verrin_test::readResults() == quiet);
}

#if !defined(_WIN32)
TEST(LogWritingTest, LogNamesThatAreNoRegularFileAreSkipped) {
    verrin_test::ScratchFolder dir;
    const Calibration c = calibrationOf(60);
    const Results quiet = calibrate(c, "", "");
    // A FIFO nobody reads would block an open for ever; a folder cannot be
    // written; /dev/null is a device.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_TRUE(calibrate(c, fifo, fifo) == quiet);
    EXPECT_TRUE(calibrate(c, dir.file("folder"), "/dev/null") == quiet);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "folder"));
}
#endif

}  // namespace
