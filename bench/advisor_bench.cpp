// The touch advisor (VerrinAdvise) on readings spread over the sphere with
// noise of 0.01: the estimate, the check's coverage and outliers, the mask
// and the ranking of every reachable cell's touches with the two-touch
// lookahead, as a host asks after each touch.
#include <benchmark/benchmark.h>

#include "support/readings.h"
#include "verrin/verrin_analysis.h"

namespace {

void BM_Advise(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const verrin_test::SimulationTruth truth;
    const auto readings = verrin_test::spreadReadings(truth, count, 0.01, 41);
    VerrinAdvisorInput input{};
    input.readings = readings.data();
    input.count = count;
    input.probeRadius = truth.probe.r;
    input.sphereRadius = truth.sphere.r;
    VerrinAdvisorOptions options;
    VerrinAdvisorDefaultOptions(&options);
    options.given |= VERRIN_ADVISOR_GIVEN_ARM_SIGMA;
    options.armSigma = 0.01;
    options.targetU = 0.008;
    VerrinAdvice advice;
    for (auto _ : state) {
        VerrinAdvise(&input, &options, &advice);
        benchmark::DoNotOptimize(advice);
    }
    state.counters["U"] = advice.predictedU;
    state.counters["suggestions"] = advice.suggestionCount;
}
BENCHMARK(BM_Advise)->ArgName("readings")->Arg(60)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
