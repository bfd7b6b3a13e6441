// Whole calibrations, run as the worker runs them on the context the exports
// read, compared bit for bit with what the library computed when the goldens
// were recorded: every getter, both log files, and after every solve (nested
// ones included) its result, every getter and the trace its log then holds.
//
// One golden file holds for both platforms: the library's sine and cosine are
// correctly rounded, and the readings come from a recorded file rather than
// from the simulator, whose sine, cosine, atan2, acos and log are the C
// runtime's and differ between platforms. To record the goldens, run this
// program with VERRIN_RECORD_GOLDEN set to the golden file's path, and to
// record the readings (from verrin::tools::spreadReadings) with
// VERRIN_RECORD_READINGS set to the readings file's; see golden/README.md.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/calibration_engine.h"
#include "calibration/calibration_run.h"
#include "log/calibration_log.h"
#include "support/calibration_runner.h"
#include "support/case_name.h"
#include "support/readings.h"
#include "support/recorded_readings.h"
#include "support/scratch_folder.h"
#include "support/solve_trail.h"
#include "verrin/verrin.h"

namespace {

using verrin_test::bitsOf;
using verrin_test::Digest;
using verrin_test::hex;
using verrin_test::Results;
using verrin_test::SolveTrail;

enum class Form { array, list };

struct CalibrationCase {
    const char* name;
    int count;
    double noise;
    std::uint32_t seed;
    double startOffset;  // added to every starting coordinate, with alternating signs
    Form form;
    bool logs;
    double target;
};

// Counts from the smallest the fit takes to the library's limit; clean and
// noisy readings; starts near and far (far enough for the schedule to halve
// coordinates); both reading forms; logs on and off; targets met and missed.
const CalibrationCase cases[] = {
    {"Count5Clean", 5, 0.0, 1, 2.0, Form::array, true, 0.005},
    {"Count6Noisy", 6, 0.01, 2, 2.0, Form::array, true, 0.005},
    {"Count12NoisyList", 12, 0.01, 3, 2.0, Form::list, true, 0.005},
    {"Count29Clean", 29, 0.0, 4, 3.0, Form::array, true, 0.005},
    {"Count60Noisy", 60, 0.01, 5, 3.0, Form::array, true, 0.05},
    {"Count60NoisyLogsOff", 60, 0.01, 5, 3.0, Form::array, false, 0.05},
    {"Count60NoisyTightTarget", 60, 0.01, 6, 3.0, Form::array, true, 0.005},
    {"Count60List", 60, 0.002, 7, 3.0, Form::list, true, 0.005},
    {"Count60FarStart", 60, 0.002, 8, 40.0, Form::array, true, 0.005},
    {"Count60FarStartLogsOff", 60, 0.002, 8, 40.0, Form::array, false, 0.005},
    {"Count120Noisy", 120, 0.01, 9, 3.0, Form::array, true, 0.05},
    {"Count120NoisyLogsOff", 120, 0.01, 9, 3.0, Form::array, false, 0.05},
    {"Count500Noisy", 500, 0.01, 11, 3.0, Form::array, true, 0.05},
    {"Count500NoisyLogsOff", 500, 0.01, 11, 3.0, Form::array, false, 0.05},
    {"Count500CleanList", 500, 0.0, 12, 3.0, Form::list, false, 0.005},
};

std::string goldenPath() {
    std::string path = VERRIN_GOLDEN_FILE;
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

// One line per case: the name, then the fields the comparison reads.
std::string describe(const CalibrationCase& c) {
    verrin_test::SimulationTruth truth;
    truth.probe = BallValues{0.5, -1.25, 120.0 + c.seed, 1.5};
    std::vector<ReadingRecord> readings =
        verrin_test::recordedReadings(VERRIN_READINGS_FILE, truth, c.count, c.noise, c.seed);
    std::vector<ReadingNode> nodes = verrin_test::asList(readings);
    const double e = c.startOffset;
    const BallValues probe{truth.probe.x + e, truth.probe.y - e, truth.probe.z + e, truth.probe.r};
    const BallValues sphere{truth.sphere.x - e, truth.sphere.y + e, truth.sphere.z - e,
                            truth.sphere.r};

    verrin_test::ScratchFolder folder("whole");
    const std::string probeLog = folder.file("probe.log");
    const std::string sphereLog = folder.file("sphere.log");
    KovaSetProbeLogFileName(c.logs ? probeLog.c_str() : "");
    KovaSetSphereLogFileName(c.logs ? sphereLog.c_str() : "");
    KovaSetTargetAccuracy(c.target);

    SolveTrail trail;
    const verrin::CalibrationInput input =
        c.form == Form::array
            ? verrin::CalibrationInput{nullptr, readings.data(), static_cast<int>(readings.size()),
                                       probe, sphere}
            : verrin::CalibrationInput{nodes.data(), nullptr, 0, probe, sphere};
    verrin::HostSolveEnvironment environment(nullptr, verrin::logFiles(), &trail);
    const verrin::CalibrationRunSummary run =
        verrin::runCalibration(verrin::calibrationContext(), input, environment);
    KovaSetProbeLogFileName("");
    KovaSetSphereLogFileName("");
    KovaSetTargetAccuracy(0.005);
    EXPECT_GT(run.passes, 0);

    const Results r = verrin_test::readResults();
    std::ostringstream out;
    const double values[] = {r.probe[0],       r.probe[1],       r.probe[2],      r.sphere[0],
                             r.sphere[1],      r.sphere[2],      r.probeTwoSigma, r.sphereTwoSigma,
                             r.probeMaxError,  r.sphereMaxError, r.probeMinError, r.sphereMinError,
                             r.probeMaxAdjust, r.sphereMaxAdjust};
    for (const double v : values) out << bitsOf(v) << ' ';
    for (const std::string& log : {probeLog, sphereLog}) {
        const std::string text = verrin_test::readText(log);
        Digest digest;
        digest.add(text);
        out << text.size() << ':' << hex(digest.value()) << ' ';
    }
    out << trail.solves << ':' << hex(trail.digest.value());
    return out.str();
}

class WholeCalibration : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(WholeCalibration, MatchesRecordedResultsAndLogs) {
    const CalibrationCase& c = GetParam();
    const std::string actual = describe(c);
    if (const char* record = std::getenv("VERRIN_RECORD_GOLDEN"); record != nullptr) {
        std::ofstream(record, std::ios::app) << c.name << ' ' << actual << '\n';
        return;
    }
    static const std::map<std::string, std::string> goldens = readGoldens();
    const auto golden = goldens.find(c.name);
    ASSERT_NE(golden, goldens.end()) << "no golden for " << c.name << " in " << goldenPath();
    // Fields: 14 getters as bits, probe log size:hash, sphere log size:hash,
    // solves:hash of every solve's result, its model's getters and trace.
    EXPECT_EQ(actual, golden->second);
}

INSTANTIATE_TEST_SUITE_P(Table, WholeCalibration, ::testing::ValuesIn(cases),
                         verrin_test::CaseName());

}  // namespace
