// Whole calibrations through the exports, as a host runs them: simulated
// readings with small noise, logs off and on (in a temporary folder).
#include <benchmark/benchmark.h>

#include "support/calibration_runner.h"
#include "support/readings.h"

namespace {

// Times complete calibrations of one fixed set of readings, prepared with the log names before the
// loop so that only calibrateArray is measured. The log names are library-wide settings, so they
// are reset after the loop, while the scratch folder still exists, and later benchmarks do not
// inherit them.
void BM_Calibration(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool logs = state.range(1) != 0;
    const verrin_test::SimulationTruth truth;
    const auto readings = verrin_test::spreadReadings(truth, count, 0.002, 31);
    const BallValues probe = verrin_test::startProbe(truth);
    const BallValues sphere = verrin_test::startSphere(truth);
    verrin_test::ScratchFolder folder("bench");
    const std::string probeLog = folder.file("probe.log");
    const std::string sphereLog = folder.file("sphere.log");
    KovaSetProbeLogFileName(logs ? probeLog.c_str() : "");
    KovaSetSphereLogFileName(logs ? sphereLog.c_str() : "");
    for (auto _ : state) {
        if (!verrin_test::calibrateArray(readings, probe, sphere)) {
            state.SkipWithError("calibration did not finish");
            break;
        }
    }
    // Read once after the loop, so it describes the last calibration.
    state.counters["probe2Sigma"] = KovaGetCurrentProbe2Sigma();
    KovaSetProbeLogFileName("");
    KovaSetSphereLogFileName("");
}
// Wall-clock time is used because the calling thread's CPU time leaves out any time it spends
// waiting for the calibration.
BENCHMARK(BM_Calibration)
    ->ArgNames({"readings", "logs"})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Args({120, 0})
    ->Args({120, 1})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
