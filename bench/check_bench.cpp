// The calibration check (verrin_check.h) on simulated readings, as a host runs
// it after each calibration: from an answer near the optimum, and the
// starting values of a calibration that has none.
#include <benchmark/benchmark.h>

#include "support/readings.h"
#include "verrin/verrin_check.h"

namespace {

// Times the two check functions on the same simulated readings, with data and inputs built outside
// the loops. The input struct only points at the readings, so that vector has to outlive the
// calls.
void BM_Check(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const verrin_test::SimulationTruth truth;
    const auto readings = verrin_test::spreadReadings(truth, count, 0.002, 31);
    VerrinCheckInput input{};
    input.readings = readings.data();
    input.count = count;
    input.probeRadius = truth.probe.r;
    input.sphereRadius = truth.sphere.r;
    // Each probe coordinate is shifted by 0.001, about 0.0017 in all, to stand for an answer close
    // to the truth but not on it; the sphere centre is exact.
    for (int k = 0; k < 3; ++k) {
        input.probe[k] = verrin_test::coordinate(truth.probe, k) + 0.001;
        input.sphere[k] = verrin_test::coordinate(truth.sphere, k);
    }
    input.probeTwoSigma = 0.004;
    input.target = 0.005;
    VerrinCheckResult result;
    for (auto _ : state) {
        VerrinCheckCalibration(&input, &result);
        // Keeps the compiler from treating the result as unused and dropping the work.
        benchmark::DoNotOptimize(result);
    }
    state.counters["expandedUncertainty"] = result.probeExpandedUncertainty;
}
BENCHMARK(BM_Check)
    ->ArgName("readings")
    ->Arg(60)
    ->Arg(120)
    ->Arg(500)
    ->Unit(benchmark::kMicrosecond);

// Passes only the readings and the two radii, since this function has to find both positions
// itself and write them to the arrays.
void BM_CheckStartingValues(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const verrin_test::SimulationTruth truth;
    const auto readings = verrin_test::spreadReadings(truth, count, 0.002, 31);
    double probe[3];
    double sphere[3];
    for (auto _ : state) {
        benchmark::DoNotOptimize(VerrinCheckStartingValues(readings.data(), count, truth.probe.r,
                                                           truth.sphere.r, probe, sphere));
    }
}
BENCHMARK(BM_CheckStartingValues)
    ->ArgName("readings")
    ->Arg(60)
    ->Arg(120)
    ->Arg(500)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
