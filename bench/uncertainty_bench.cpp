// The uncertainty of a calibration (VerrinUncertaintyEvaluate) on readings
// spread over the sphere with noise of 0.01: the linearised budget with
// leave-one-out alone, and with the adaptive Monte Carlo (one thread per
// processor, and one thread).
#include <benchmark/benchmark.h>

#include "support/readings.h"
#include "verrin/verrin_analysis.h"

namespace {

// Truth, readings, input and options are built before the timing loop, so the loop times the
// evaluation alone. The callers below pass trials as -1 for the linearised budget and 0 for the
// adaptive Monte Carlo, and threads as 0 for one per processor.
void run(benchmark::State& state, int trials, int threads) {
    const int count = static_cast<int>(state.range(0));
    const verrin_test::SimulationTruth truth;
    const auto readings = verrin_test::spreadReadings(truth, count, 0.01, 41);
    VerrinUncertaintyInput input{};
    input.readings = readings.data();
    input.count = count;
    input.probeRadius = truth.probe.r;
    input.sphereRadius = truth.sphere.r;
    // The simulated truth itself serves as the calibrated result, so no solver runs here.
    for (int k = 0; k < 3; ++k) {
        input.probe[k] = verrin_test::coordinate(truth.probe, k);
        input.sphere[k] = verrin_test::coordinate(truth.sphere, k);
    }
    VerrinUncertaintyOptions options;
    // The defaults come first, because filling them in later would overwrite the fields set below.
    VerrinUncertaintyDefaultOptions(&options);
    options.given = VERRIN_GIVEN_SPHERE_DIAMETER | VERRIN_GIVEN_PROBE_DIAMETER;
    options.sphereDiameter = 2.0 * truth.sphere.r;
    options.sphereDiameterU = 0.002;
    options.probeDiameterU = 0.003;
    options.trials = trials;
    options.threads = threads;
    // One record per reading: the call gets this buffer without a length, so its size must follow
    // the readings.
    std::vector<VerrinLeaveOneOut> perReading(readings.size());
    VerrinUncertaintyResult result;
    for (auto _ : state) {
        VerrinUncertaintyEvaluate(&input, &options, &result, perReading.data(), nullptr, nullptr);
        benchmark::DoNotOptimize(result);
    }
    // The counters describe the last iteration's result, so they are read after the loop.
    state.counters["trials"] = result.trials;
    state.counters["threads"] = result.threadsUsed;
    // U comes from the Monte Carlo when it ran and from the linearised budget otherwise, so the
    // runs can be compared under one name.
    state.counters["U"] = result.monteCarloRun ? result.monteCarloProbe.expandedUncertainty
                                               : result.linearisedProbe.expandedUncertainty;
}

void BM_UncertaintyLinearised(benchmark::State& state) { run(state, -1, 0); }
BENCHMARK(BM_UncertaintyLinearised)
    ->ArgName("readings")
    ->Arg(60)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond);

void BM_UncertaintyLinearisedOneThread(benchmark::State& state) { run(state, -1, 1); }
BENCHMARK(BM_UncertaintyLinearisedOneThread)
    ->ArgName("readings")
    ->Arg(60)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond);

void BM_UncertaintyAdaptiveMonteCarlo(benchmark::State& state) { run(state, 0, 0); }
// Real time is measured because the main thread's CPU time would leave out work done on other
// threads.
BENCHMARK(BM_UncertaintyAdaptiveMonteCarlo)
    ->ArgName("readings")
    ->Arg(60)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_UncertaintyAdaptiveMonteCarloOneThread(benchmark::State& state) { run(state, 0, 1); }
// Real time here too, so that the figures compare directly with the run on all processors.
BENCHMARK(BM_UncertaintyAdaptiveMonteCarloOneThread)
    ->ArgName("readings")
    ->Arg(60)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
