// What writing the logs may and may not do to a calibration: slow log writing
// changes no result (its time is left out of the time limits), a log name that
// is not a regular file never blocks, a deleted log is written again, and two
// logs naming one file leave the trace of the later solve. Slow and failing
// writes come from sinks these tests put between the logs and their files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "calibration/calibration_engine.h"
#include "calibration/calibration_run.h"
#include "log/log_file_writer.h"
#include "models/probe_model.h"
#include "support/calibration_runner.h"
#include "support/case_name.h"
#include "support/poses.h"
#include "support/readings.h"
#include "support/scratch_folder.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <future>

namespace {

using verrin_test::Results;

// The log files, each open and each write of them taking ms longer.
class SlowFiles final : public verrin::LogFileSink {
public:
    explicit SlowFiles(unsigned ms) : ms_(ms) {}
    bool replace(const char* name, const std::string& text) override {
        wait();
        return verrin::logFiles().replace(name, text);
    }
    bool append(const char* name, const std::string& text) override {
        wait();
        return verrin::logFiles().append(name, text);
    }

private:
    void wait() const { std::this_thread::sleep_for(std::chrono::milliseconds(2 * ms_)); }
    unsigned ms_;
};

// A full disk: the files open, the bytes do not go in.
class FullDisk final : public verrin::LogFileSink {
public:
    bool replace(const char* name, const std::string& /*text*/) override {
        return fail(name, "wt");
    }
    bool append(const char* name, const std::string& /*text*/) override { return fail(name, "at"); }

private:
    static bool fail(const char* name, const char* mode) {
        if (std::FILE* file = std::fopen(name, mode)) std::fclose(file);
        return false;
    }
};

struct ProbeOutcome {
    double result;
    double offset[3];
    int passes;
    verrin::SolveStop stop;
};

// A refinement-style probe solve (a nested sphere solve per residual) with a
// time limit far below what the slowed log writing takes per pass.
ProbeOutcome refinementSolve(const std::string& sphereLog, std::uint32_t timeLimitMs,
                             verrin::LogFileSink& files = verrin::logFiles()) {
    const verrin_test::SimulationTruth truth;
    const auto poses = verrin_test::posesOf(verrin_test::spreadReadings(truth, 24, 0.002, 3));
    verrin::ProbeModel model;
    model.setPoses(poses.data(), static_cast<int>(poses.size()));
    model.sphereRadius = truth.sphere.r;
    model.probeRadius = truth.probe.r;
    model.sphereMode = verrin::SphereMode::Iterative;
    model.setAdjustLimit(0.5);
    model.sphere.setAdjustLimit(0.5);
    for (int i = 0; i < 3; ++i) {
        model.setParameter(i, verrin_test::coordinate(truth.probe, i) + 0.01 * (i + 1));
        model.sphere.setParameter(i, verrin_test::coordinate(truth.sphere, i) - 0.01);
    }
    model.sphere.setLogFileName(sphereLog.c_str());
    verrin::HostSolveEnvironment environment(nullptr, files);
    const double result = model.solveProbe(environment, 1e-9, timeLimitMs).result();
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
        SlowFiles slow(150);
        logged = refinementSolve(dir.file("sphere.log"), 100, slow);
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

// Through the exports, as a host calibrates.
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

verrin::CalibrationInput inputOf(const Calibration& c) {
    return {nullptr, c.readings.data(), static_cast<int>(c.readings.size()), c.probe, c.sphere};
}

// The run the worker makes, on the context the exports read, with the logs
// written through `files`.
Results calibrateThrough(verrin::LogFileSink& files, const Calibration& c,
                         const std::string& probeLog, const std::string& sphereLog) {
    KovaSetProbeLogFileName(probeLog.c_str());
    KovaSetSphereLogFileName(sphereLog.c_str());
    KovaSetTargetAccuracy(0.05);
    verrin::HostSolveEnvironment environment(nullptr, files);
    const verrin::CalibrationRunSummary run =
        verrin::runCalibration(verrin::calibrationContext(), inputOf(c), environment);
    KovaSetProbeLogFileName("");
    KovaSetSphereLogFileName("");
    KovaSetTargetAccuracy(0.005);
    EXPECT_GT(run.passes, 0);
    return verrin_test::readResults();
}

TEST(LogWritingTest, SlowLogsGiveTheResultOfNoLogs) {
    verrin_test::ScratchFolder dir;
    const Calibration c = calibrationOf(500);
    const Results quiet = calibrate(c, "", "");
    SlowFiles slow(5);
    const Results logged = calibrateThrough(slow, c, dir.file("probe.log"), dir.file("sphere.log"));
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

// A file replaced holds what the replacement wrote and nothing of what it
// held before, whether the new text is shorter, as long or longer, or empty.
TEST(LogWritingTest, ReplacedFileHoldsExactlyTheNewText) {
    verrin_test::ScratchFolder dir;
    const std::string log = dir.file("replaced.log");
    verrin::LogFiles files;
    const std::string texts[] = {
        std::string(70000, 'a'),                       // longer than a stream buffer
        "shorter",                                     // cut well inside the old text
        std::string(7, 'b'),                           // as long, other bytes
        "",                                            // emptied
        std::string(5000, 'c') + std::string(3, 'd'),  // longer again
        std::string(4999, 'e'),                        // one byte shorter than a block's worth
    };
    for (const std::string& text : texts) {
        ASSERT_TRUE(verrin::replaceLogFile(files, log.c_str(), text)) << text.size();
        EXPECT_EQ(verrin_test::readBytes(log), text) << text.size();
    }
    // Appending after a replacement goes after the new text.
    ASSERT_TRUE(verrin::replaceLogFile(files, log.c_str(), "head"));
    ASSERT_TRUE(verrin::appendToLogFile(files, log.c_str(), "tail"));
    EXPECT_EQ(verrin_test::readBytes(log), "headtail");
}

#if !defined(_WIN32)
// A replacement whose writes fail part way (the file may not grow past 1024
// bytes here, as on a full disk) is reported as failed and leaves a prefix of
// the new text, never the old text's tail behind it. The new text fits in the
// stream's buffer, so the failure comes at the flush. Run in a child, whose
// file-size limit dies with it.
TEST(LogWritingTest, ReplacementCutShortLeavesNothingOfTheOldText) {
    verrin_test::ScratchFolder dir;
    const std::string log = dir.file("short.log");
    {
        verrin::LogFiles files;
        ASSERT_TRUE(verrin::replaceLogFile(files, log.c_str(), std::string(20000, 'o')));
    }
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        alarm(60);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        verrin::LogFiles files;
        const bool replaced = verrin::replaceLogFile(files, log.c_str(), std::string(3000, 'n'));
        _exit(replaced ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the failed write was reported as written";
    const std::string left = verrin_test::readBytes(log);
    EXPECT_LE(left.size(), 1024u);
    EXPECT_EQ(left, std::string(left.size(), 'n'));
}
#endif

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
    FullDisk full;
    const Results logged = calibrateThrough(full, c, dir.file("probe.log"), dir.file("sphere.log"));
    EXPECT_TRUE(logged == quiet);
    EXPECT_TRUE(verrin_test::readBytes(dir.file("probe.log")).empty());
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
    SlowFiles slow(20);  // long enough a run to pull the folder from under it
    KovaSetProbeLogFileName(probeLog.c_str());
    KovaSetSphereLogFileName(sphereLog.c_str());
    KovaSetTargetAccuracy(0.05);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        verrin::HostSolveEnvironment environment(nullptr, slow);
        verrin::runCalibration(verrin::calibrationContext(), inputOf(c), environment);
        done.store(true);
    });
    bool removed = false;
    while (!done.load()) {
        if (!removed && (std::filesystem::exists(probeLog) || std::filesystem::exists(sphereLog))) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            removed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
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

#if !defined(_WIN32)
// The name passes the writer's test as a regular file and is a FIFO by the
// time it is opened: with no reader a blocking open would wait for one for
// ever, and with one the bytes would go to it.
class FifoSwappedIn final : public verrin::LogFiles {
public:
    explicit FifoSwappedIn(bool withReader) : withReader_(withReader) {}
    ~FifoSwappedIn() override {
        if (reader_ >= 0) close(reader_);
    }
    // Reads what the FIFO holds; the bytes the reader got in all.
    std::size_t drain() {
        char buffer[4096];
        ssize_t got;
        while (reader_ >= 0 && (got = read(reader_, buffer, sizeof buffer)) > 0)
            bytesRead_ += static_cast<std::size_t>(got);
        return bytesRead_;
    }
    // For a writer stuck in open or write: a reader lets it through.
    void release(const char* name) {
        if (reader_ < 0) reader_ = open(name, O_RDONLY | O_NONBLOCK);
        drain();
    }
    bool swapped = false;

protected:
    void nameChecked(const char* name) override {
        if (swapped) return;
        swapped = true;
        std::filesystem::remove(name);
        if (mkfifo(name, 0600) != 0) return;
        if (withReader_) reader_ = open(name, O_RDONLY | O_NONBLOCK);
    }

private:
    bool withReader_;
    int reader_ = -1;
    std::size_t bytesRead_ = 0;
};

struct SwapCase {
    const char* name;
    bool append;
    bool withReader;
};

class FifoSwapTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(FifoSwapTest, IsPassedOverWithoutBlockingOrWritingAByte) {
    const SwapCase& c = GetParam();
    verrin_test::ScratchFolder dir;
    const std::string log = dir.file("swapped.log");
    verrin::LogFileSink& files = verrin::logFiles();
    ASSERT_TRUE(files.replace(log.c_str(), "written before\n"));

    FifoSwappedIn swapping(c.withReader);
    const std::string text(100000, 'x');  // more than a pipe holds
    auto write = std::async(std::launch::async, [&] {
        return c.append ? swapping.append(log.c_str(), text) : swapping.replace(log.c_str(), text);
    });
    // Long enough for any machine; only a writer that blocks waits this long.
    const bool blocked = write.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
    while (write.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        swapping.release(log.c_str());
    const bool wrote = write.get();
    EXPECT_FALSE(blocked) << "the write blocked on the FIFO";
    EXPECT_TRUE(swapping.swapped);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(swapping.drain(), 0u);
    EXPECT_TRUE(std::filesystem::is_fifo(log));

    // A regular file again: written as any other, not taken for the one
    // written before.
    std::filesystem::remove(log);
    ASSERT_TRUE(files.replace(log.c_str(), "written before\n"));
    EXPECT_EQ(verrin_test::readBytes(log), "written before\n");
}

const SwapCase swapCases[] = {
    {"ReplacedNoReader", false, false},
    {"ReplacedWithReader", false, true},
    {"AppendedNoReader", true, false},
    {"AppendedWithReader", true, true},
};
INSTANTIATE_TEST_SUITE_P(Table, FifoSwapTest, ::testing::ValuesIn(swapCases),
                         verrin_test::CaseName());
#else
// A named pipe whose server never reads: a write to it would wait for the
// server for ever once the pipe's buffer is full. The name is never a regular
// file, and neither open nor write may wait.
TEST(LogWritingTest, NamedPipeIsPassedOverWithoutBlockingOrWritingAByte) {
    const std::string name =
        "\\\\.\\pipe\\verrin-log-test-" + std::to_string(GetCurrentProcessId());
    HANDLE server =
        CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 512, 512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const std::string text(100000, 'x');  // more than the pipe holds
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        auto write = std::async(std::launch::async, [&] {
            verrin::LogFileSink& files = verrin::logFiles();
            return append ? files.append(name.c_str(), text) : files.replace(name.c_str(), text);
        });
        const bool blocked = write.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
        DWORD available = 0;
        PeekNamedPipe(server, nullptr, 0, nullptr, &available, nullptr);
        if (blocked) {
            // Let the stuck writer through.
            char buffer[4096];
            DWORD got = 0;
            while (write.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
                   ReadFile(server, buffer, sizeof buffer, &got, nullptr)) {
            }
        }
        const bool wrote = write.get();
        EXPECT_FALSE(blocked) << "the write blocked on the named pipe";
        EXPECT_FALSE(wrote);
        EXPECT_EQ(available, 0u);
        DisconnectNamedPipe(server);
    }
    CloseHandle(server);
}
#endif

}  // namespace
