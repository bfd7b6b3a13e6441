// How long a calibration takes to end once its abort event is set: a whole
// calibration through the exports, aborted a given time after it was
// accepted; the time measured runs from the abort to the done event. Logs
// off and on, 500 readings: simulated ones spread over the sphere
// (BM_AbortToDone), and readings all alike (BM_AbortToDoneAlike), whose
// nested sphere solves end at a singular first pass. An abort delay of 0 sets
// the event before the calibration starts (the run ends at its first test).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "support/calibration_runner.h"
#include "support/readings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the calibrations of state with logs state.range(1) and the abort
// state.range(2) microseconds after each start.
void abortToDone(benchmark::State& state, const std::vector<ReadingRecord>& readings) {
    const bool logs = state.range(1) != 0;
    const auto delay = std::chrono::microseconds(state.range(2));
    const verrin_test::SimulationTruth truth;
    const BallValues probe = verrin_test::startProbe(truth);
    const BallValues sphere = verrin_test::startSphere(truth);
    verrin_test::ScratchFolder folder("bench");
    const std::string probeLog = folder.file("probe.log");
    const std::string sphereLog = folder.file("sphere.log");
    KovaSetProbeLogFileName(logs ? probeLog.c_str() : "");
    KovaSetSphereLogFileName(logs ? sphereLog.c_str() : "");
    double longest = 0.0;
    double total = 0.0;
    int abortedRuns = 0;
    for (auto _ : state) {
        verrin_test::HostEvent abort(delay.count() == 0);
        verrin_test::HostEvent done;
        const Clock::time_point accepted = Clock::now();
        if (verrin_test::startArray(verrin_test::linkedExports(), abort.handle(), done.handle(),
                                    readings, probe, sphere) != 1) {
            state.SkipWithError("calibration refused");
            break;
        }
        Clock::time_point aborted = accepted;
        bool endedFirst = false;
        if (delay.count() != 0) {
            // Spin rather than sleep: a sleep overshoots by more than the
            // times measured here.
            while (Clock::now() - accepted < delay) {
            }
            aborted = Clock::now();
            endedFirst = done.isSet();
            abort.set();
        }
        if (!done.wait(verrin_test::doneTimeoutMs)) {
            state.SkipWithError("calibration did not end");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - aborted).count();
        if (!endedFirst) {
            total += seconds;
            ++abortedRuns;
            if (seconds > longest) longest = seconds;
        }
        state.SetIterationTime(seconds);
    }
    // Over the runs the abort caught still running.
    state.counters["aborted_runs"] = abortedRuns;
    state.counters["mean_ms"] = abortedRuns > 0 ? total * 1000.0 / abortedRuns : 0.0;
    state.counters["longest_ms"] = longest * 1000.0;
    KovaSetProbeLogFileName("");
    KovaSetSphereLogFileName("");
}

void BM_AbortToDone(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    abortToDone(state,
                verrin_test::spreadReadings(verrin_test::SimulationTruth{}, count, 0.002, 31));
}

// The same reading state.range(0) times: with state.range(3) = 1 all zero, as
// from a host that sends an untouched buffer, else one pose of an arm that
// did not move.
void BM_AbortToDoneAlike(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const ReadingRecord alike = state.range(3) != 0
                                    ? ReadingRecord{}
                                    : ReadingRecord{312.5, 187.25, -96.0, 30.0, 45.0, 60.0};
    abortToDone(state, std::vector<ReadingRecord>(count, alike));
}

// Abort delays across a 500-reading run (about 1.5 ms with logs off and 6 ms
// with logs on on the machine these were chosen for); iterations whose run
// had ended before the abort are left out of the counters.
BENCHMARK(BM_AbortToDone)
    ->ArgNames({"readings", "logs", "abort_us"})
    ->ArgsProduct({{500}, {0}, {0, 200, 500, 800, 1100, 1400}})
    ->ArgsProduct({{500}, {1}, {0, 1000, 2000, 3000, 4000, 5000}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Across the refinement these readings run (about 70 to 160 ms natively
// when every nested solve ran). A fixed count of runs: the short times from
// the abort would otherwise make the library run thousands of them, each
// spinning for its delay.
BENCHMARK(BM_AbortToDoneAlike)
    ->ArgNames({"readings", "logs", "abort_us", "zero"})
    ->ArgsProduct({{500}, {0, 1}, {0, 200, 500, 1000, 2000, 5000, 20000}, {0, 1}})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
