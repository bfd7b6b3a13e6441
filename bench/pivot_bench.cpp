// The pivot calibration of cone-seat recordings: the least-squares solve of
// every reading (QR and SVD), and with RANSAC first.
#include <benchmark/benchmark.h>

#include "reports/cone_seat_results.h"
#include "simulation/seat_simulator.h"

namespace {

// Times pivot solves and the articulation test on simulated seat recordings. The seed is fixed, so
// BM_Pivot and BM_PivotRobust work on the same settings at equal counts and their times can be
// compared directly.
std::vector<ReadingRecord> recording(int count) {
    verrin::tools::SeatSimulationSettings settings;
    settings.count = count;
    settings.seed = 10;
    return verrin::tools::simulateSeat(settings).readings;
}

void BM_Pivot(benchmark::State& state) {
    const auto readings = recording(static_cast<int>(state.range(0)));
    // Declared outside the loop so that the counter below can read the last solve.
    verrin::tools::PivotResult result;
    for (auto _ : state) {
        result = verrin::tools::solvePivot(readings);
        benchmark::DoNotOptimize(result);
    }
    state.counters["conditionNumber"] = result.c.conditionNumber;
}
BENCHMARK(BM_Pivot)->ArgName("readings")->Arg(60)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PivotRobust(benchmark::State& state) {
    const auto readings = recording(static_cast<int>(state.range(0)));
    verrin::tools::PivotOptions options;
    // The only option changed from its default, so the difference from BM_Pivot is the cost of the
    // robust path.
    options.robust = true;
    verrin::tools::PivotResult result;
    for (auto _ : state) {
        result = verrin::tools::solvePivot(readings, options);
        benchmark::DoNotOptimize(result);
    }
    // Shows how many trials the last solve ran, which helps explain its time.
    state.counters["trials"] = result.c.ransacTrials;
}
BENCHMARK(BM_PivotRobust)->ArgName("readings")->Arg(60)->Arg(10000)->Unit(benchmark::kMillisecond);

// Passes a constant vector rather than one from solvePivot, so no solve is included in the time.
void BM_Articulation(benchmark::State& state) {
    const auto readings = recording(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto result = verrin::tools::articulationTest(readings, {0.0, 0.0, 150.0});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_Articulation)->ArgName("readings")->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
