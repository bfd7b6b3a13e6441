// Aborted calibrations, run as the worker runs them on the context the
// exports read, compared bit for bit with what the library left when the
// goldens were recorded: every getter, both log files, and after every solve
// (nested ones included) its result, every getter and the trace its log then
// holds.
//
// An abort a host signals while a run goes on is seen at whatever test comes
// next in time, so these runs abort at chosen points instead: right after the
// end of the Nth solve (counting nested and replayed solves) the library's own
// stop is requested, which the very next abort test reports. The run from
// there on (the solves that end at their next test, those that start once the
// abort is seen) is the same as for a host's abort seen at that test. The
// cases with an event signalled before the run are those a host sees exactly.
//
// One golden file holds for both platforms, as for the whole calibrations,
// and the readings are the recorded ones those use (support/recorded_readings.h).
// To record the goldens, run this program with VERRIN_RECORD_GOLDEN set to the
// golden file's path; see golden/README.md.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/calibration_engine.h"
#include "calibration/calibration_run.h"
#include "models/host_environment.h"
#include "support/calibration_runner.h"
#include "support/case_name.h"
#include "support/host_events.h"
#include "support/readings.h"
#include "support/recorded_readings.h"
#include "support/scratch_folder.h"
#include "support/solve_trail.h"
#include "verrin/verrin.h"

namespace {

using verrin_test::Results;

enum class Abort {
    afterSolve,      // the library's stop, requested once solve `abortAfter` has ended
    manualEvent,     // a manual-reset event, signalled before the run
    automaticEvent,  // an auto-reset event, signalled before the run
};

// Where a set's readings come from: the recorded simulated ones, or the same
// reading over and over (a host that sends an untouched buffer, or an arm
// that did not move), whose nested sphere solves end at a singular pass.
enum class Source {
    simulated,
    allZero,   // every value 0
    allAlike,  // every reading the one of alikeReading
};

constexpr ReadingRecord alikeReading{312.5, 187.25, -96.0, 30.0, 45.0, 60.0};

struct Readings {
    const char* name;
    Source source;
    int count;
    double noise;
    std::uint32_t seed;
    double startOffset;  // added to every starting coordinate, with alternating signs
    double target;
    // Where a run is stopped, after which solve; the runs' solves unaborted:
    std::vector<int> abortPoints;
};

// Good readings that refine once: closed-form probe solves 1-3, the
// refinement's nested solves 4-483 and its probe solve 484, the last sphere
// solve 485. Noisier readings whose target is missed, so that the run refines
// twice: closed-form solves 1-4, nested 5-964, refinement 965, closed-form
// 966, nested 967-1926, refinement 1927. 500 readings all alike: closed-form
// solve 1, nested 2-2001 (one pass, nearly all ending at a singular first
// pass), refinement 2002. 500 zero readings: closed-form 1, nested 2-2001,
// refinement 2002, closed-form 2003-2005, nested 2006-4005, refinement 4006,
// which fails. The points take in each solve of the schedule's own, the
// solves around them and nested solves throughout.
const Readings readingSets[] = {
    {"Count60", Source::simulated, 60, 0.002, 8, 3.0, 0.005, {1,   2,   3,   4,   5,   6,
                                                              12,  50,  100, 150, 200, 243,
                                                              244, 245, 246, 300, 350, 400,
                                                              450, 480, 482, 483, 484, 485}},
    {"Count120Noisy", Source::simulated, 120, 0.01, 9, 3.0, 0.0001, {1,    3,    4,    5,    6,
                                                                     7,    100,  300,  484,  485,
                                                                     486,  487,  600,  800,  963,
                                                                     964,  965,  966,  967,  968,
                                                                     1200, 1500, 1900, 1925, 1926,
                                                                     1927}},
    {"Count500Zero", Source::allZero, 500, 0.0, 10, 3.0, 0.005, {1,    2,    3,    50,   500,
                                                                 1000, 1999, 2000, 2001, 2002,
                                                                 2003, 2004, 2005, 2006, 2007,
                                                                 3000, 4000, 4004, 4005, 4006}},
    {"Count500Alike",
     Source::allAlike,
     500,
     0.0,
     11,
     3.0,
     0.005,
     {1, 2, 3, 50, 500, 1000, 1500, 1999, 2000, 2001, 2002}},
};

struct AbortedCase {
    std::string name;
    Readings readings;
    bool logs;
    Abort abort;
    int abortAfter;
};

std::vector<AbortedCase> abortedCases() {
    std::vector<AbortedCase> cases;
    for (const Readings& readings : readingSets) {
        for (const bool logs : {true, false}) {
            const std::string stem = std::string(readings.name) + (logs ? "LogsOn" : "LogsOff");
            cases.push_back({stem + "ManualEventSet", readings, logs, Abort::manualEvent, 0});
            cases.push_back({stem + "AutomaticEventSet", readings, logs, Abort::automaticEvent, 0});
            for (const int point : readings.abortPoints) {
                cases.push_back({stem + "AfterSolve" + std::to_string(point), readings, logs,
                                 Abort::afterSolve, point});
            }
        }
    }
    return cases;
}

// Requests the library's stop once the chosen solve has ended.
struct StoppingTrail final : verrin_test::SolveTrail {
    int stopAfter = 0;
    void solveEnded(const char* label, double result, const std::string* trace,
                    const char* traceFile) override {
        SolveTrail::solveEnded(label, result, trace, traceFile);
        if (solves == stopAfter)
            verrin::HostSolveEnvironment::stopRequested().store(true, std::memory_order_relaxed);
    }
};

// Clears the stop however the test ends: later runs of this process start
// without it.
struct StopCleared {
    StopCleared() = default;
    StopCleared(const StopCleared&) = delete;
    StopCleared& operator=(const StopCleared&) = delete;
    ~StopCleared() {
        verrin::HostSolveEnvironment::stopRequested().store(false, std::memory_order_relaxed);
    }
};

std::string goldenPath() {
    std::string path = VERRIN_ABORTED_GOLDEN_FILE;
#if defined(_WIN32)
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
    return path;
}

std::map<std::string, std::string> readGoldens() {
    std::map<std::string, std::string> goldens;
    std::ifstream in(goldenPath());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto blank = line.find(' ');
        goldens[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return goldens;
}

// The fields the comparison reads, after the run: 14 getters as bits, probe
// log size:hash, sphere log size:hash, solves:hash, and whether the run ended
// as aborted.
std::string describe(const AbortedCase& c) {
    verrin_test::SimulationTruth truth;
    truth.probe = BallValues{0.5, -1.25, 120.0 + c.readings.seed, 1.5};
    const std::vector<ReadingRecord> readings =
        c.readings.source == Source::simulated
            ? verrin_test::recordedReadings(VERRIN_READINGS_FILE, truth, c.readings.count,
                                            c.readings.noise, c.readings.seed)
            : std::vector<ReadingRecord>(
                  static_cast<std::size_t>(c.readings.count),
                  c.readings.source == Source::allZero ? ReadingRecord{} : alikeReading);
    const double e = c.readings.startOffset;
    const BallValues probe{truth.probe.x + e, truth.probe.y - e, truth.probe.z + e, truth.probe.r};
    const BallValues sphere{truth.sphere.x - e, truth.sphere.y + e, truth.sphere.z - e,
                            truth.sphere.r};

    // A run aborted early leaves a model it never solved as the run before left
    // it: the same run before every case, so that a case does not depend on
    // the ones that ran before it in this process.
    {
        const std::vector<ReadingRecord> before = verrin_test::recordedReadings(
            VERRIN_READINGS_FILE, verrin_test::SimulationTruth{}, 12, 0.0, 1);
        const verrin::CalibrationInput input{nullptr, before.data(),
                                             static_cast<int>(before.size()), probe, sphere};
        verrin::HostSolveEnvironment environment(nullptr);
        verrin::runCalibration(verrin::calibrationContext(), input, environment);
    }

    verrin_test::ScratchFolder folder("aborted");
    const std::string probeLog = folder.file("probe.log");
    const std::string sphereLog = folder.file("sphere.log");
    KovaSetProbeLogFileName(c.logs ? probeLog.c_str() : "");
    KovaSetSphereLogFileName(c.logs ? sphereLog.c_str() : "");
    KovaSetTargetAccuracy(c.readings.target);

    verrin_test::HostEvent event(c.abort == Abort::automaticEvent
                                     ? verrin_test::EventReset::automatic
                                     : verrin_test::EventReset::manual,
                                 c.abort != Abort::afterSolve);
    StoppingTrail trail;
    trail.stopAfter = c.abort == Abort::afterSolve ? c.abortAfter : 0;
    const StopCleared cleared;
    const verrin::CalibrationInput input{nullptr, readings.data(),
                                         static_cast<int>(readings.size()), probe, sphere};
    verrin::HostSolveEnvironment environment(
        c.abort == Abort::afterSolve ? nullptr : event.handle(), verrin::logFiles(), &trail);
    const verrin::CalibrationRunSummary run =
        verrin::runCalibration(verrin::calibrationContext(), input, environment);
    KovaSetProbeLogFileName("");
    KovaSetSphereLogFileName("");
    KovaSetTargetAccuracy(0.005);
    EXPECT_FALSE(run.timeLimitReached) << "the outcome would depend on the machine's speed";

    const Results r = verrin_test::readResults();
    std::ostringstream out;
    const double values[] = {r.probe[0],       r.probe[1],       r.probe[2],      r.sphere[0],
                             r.sphere[1],      r.sphere[2],      r.probeTwoSigma, r.sphereTwoSigma,
                             r.probeMaxError,  r.sphereMaxError, r.probeMinError, r.sphereMinError,
                             r.probeMaxAdjust, r.sphereMaxAdjust};
    for (const double v : values) out << verrin_test::bitsOf(v) << ' ';
    for (const std::string& log : {probeLog, sphereLog}) {
        const std::string text = verrin_test::readText(log);
        verrin_test::Digest digest;
        digest.add(text);
        out << text.size() << ':' << verrin_test::hex(digest.value()) << ' ';
    }
    out << trail.solves << ':' << verrin_test::hex(trail.digest.value()) << ' '
        << (run.aborted ? "aborted" : "ended");
    return out.str();
}

class AbortedCalibration : public ::testing::TestWithParam<AbortedCase> {};

TEST_P(AbortedCalibration, MatchesRecordedResultsAndLogs) {
    const AbortedCase& c = GetParam();
    const std::string actual = describe(c);
    if (const char* record = std::getenv("VERRIN_RECORD_GOLDEN"); record != nullptr) {
        std::ofstream(record, std::ios::app) << c.name << ' ' << actual << '\n';
        return;
    }
    static const std::map<std::string, std::string> goldens = readGoldens();
    const auto golden = goldens.find(c.name);
    ASSERT_NE(golden, goldens.end()) << "no golden for " << c.name << " in " << goldenPath();
    EXPECT_EQ(actual, golden->second);
}

INSTANTIATE_TEST_SUITE_P(Table, AbortedCalibration, ::testing::ValuesIn(abortedCases()),
                         verrin_test::CaseName());

// The abort event's polls: every 500 us while a poll is quick, put off by nine
// times a slow poll's length (Wine's server answering late on a loaded
// machine), and never more than 100 ms apart, whatever a clock gives.
TEST(AbortPolling, SlowPollsArePutOffInProportion) {
    struct Case {
        std::uint64_t tookUs;
        std::uint64_t waitUs;
    };
    const Case cases[] = {
        {0, 500},         {30, 500},
        {55, 500},        {56, 504},
        {1000, 9000},     {11111, 99999},
        {11112, 100000},  {20000, 100000},
        {100000, 100000}, {~std::uint64_t{0}, 100000},  // a clock that stepped back
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verrin::abortPollWaitUs(c.tookUs), c.waitUs) << "a poll of " << c.tookUs << " us";
    }
}

}  // namespace
