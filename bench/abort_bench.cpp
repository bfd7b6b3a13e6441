// How long a calibration takes to end once its abort event is set: a whole
// calibration through the exports, aborted a given time after it was
// accepted; the time measured runs from the abort to the done event. Logs
// off and on, 500 readings: simulated ones spread over the sphere
// (BM_AbortToDone), and readings all alike (BM_AbortToDoneAlike), whose
// nested sphere solves end at a singular first pass. An abort delay of 0 sets
// the event before the calibration starts (the run ends at its first test).
// abort_timing.cpp runs the same rows without Google Benchmark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "abort_runs.h"

namespace {

// Runs the calibrations of state with logs state.range(1) and the abort
// state.range(2) microseconds after each start.
void abortToDone(benchmark::State& state, const std::vector<ReadingRecord>& readings) {
    const verrin_bench::AbortRunLogs logs(state.range(1) != 0);
    const auto delay = std::chrono::microseconds(state.range(2));
    verrin_bench::AbortFigures figures;
    for (auto _ : state) {
        const verrin_bench::AbortedRun run = verrin_bench::abortedRun(readings, delay);
        if (!run.started) {
            state.SkipWithError("calibration refused");
            break;
        }
        if (!run.ended) {
            state.SkipWithError("calibration did not end");
            break;
        }
        figures.add(run);
        state.SetIterationTime(run.seconds);
    }
    // Over the runs the abort caught still running.
    state.counters["aborted_runs"] = figures.abortedRuns;
    state.counters["mean_ms"] = figures.meanMs();
    state.counters["longest_ms"] = figures.longestMs();
}

void BM_AbortToDone(benchmark::State& state) {
    abortToDone(state, verrin_bench::abortReadings(verrin_bench::AbortReadings::spread,
                                                   static_cast<int>(state.range(0))));
}

// The same reading state.range(0) times: with state.range(3) = 1 all zero, as
// from a host that sends an untouched buffer, else one pose of an arm that
// did not move.
void BM_AbortToDoneAlike(benchmark::State& state) {
    abortToDone(
        state, verrin_bench::abortReadings(state.range(3) != 0 ? verrin_bench::AbortReadings::zero
                                                               : verrin_bench::AbortReadings::alike,
                                           static_cast<int>(state.range(0))));
}

// Abort delays across a 500-reading run (about 1.5 ms with logs off and 6 ms
// with logs on on the machine these were chosen for); iterations whose run
// had ended before the abort are left out of the counters. A fixed count of
// runs, as below: a run that ends before its abort adds next to nothing to
// the manual time, so on a faster library the delays past its end made
// Google Benchmark run thousands of them, each spinning for its delay.
BENCHMARK(BM_AbortToDone)
    ->ArgNames({"readings", "logs", "abort_us"})
    ->ArgsProduct({{500}, {0}, {0, 200, 500, 800, 1100, 1400}})
    ->ArgsProduct({{500}, {1}, {0, 1000, 2000, 3000, 4000, 5000}})
    ->Iterations(30)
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
