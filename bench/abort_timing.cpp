// BM_AbortToDoneAlike's rows (abort_bench.cpp) without Google Benchmark, for
// the Windows build under Wine, where MinGW has no Google Benchmark: 500
// readings all alike and all zero, logs off and on, the abort 0 to 20 ms into
// the run, 30 runs a row (or the count given as the first argument). Prints
// one line a row with the benchmark's counters: the runs the abort caught
// still running, and their mean and longest time from the abort to done.
// Not a test: it prints figures and fails only when a run is refused or does
// not end.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "abort_runs.h"

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: verrin_abort_timing [RUNS]\n");
        return 2;
    }
    constexpr int readingCount = 500;
    const long delaysUs[] = {0, 200, 500, 1000, 2000, 5000, 20000};
    for (const auto kind :
         {verrin_bench::AbortReadings::alike, verrin_bench::AbortReadings::zero}) {
        const auto readings = verrin_bench::abortReadings(kind, readingCount);
        for (const long delayUs : delaysUs) {
            for (const bool logs : {false, true}) {
                const verrin_bench::AbortRunLogs named(logs);
                verrin_bench::AbortFigures figures;
                for (int i = 0; i < runs; ++i) {
                    const verrin_bench::AbortedRun run =
                        verrin_bench::abortedRun(readings, std::chrono::microseconds(delayUs));
                    if (!run.started || !run.ended) {
                        std::fprintf(stderr, "calibration %s\n",
                                     run.started ? "did not end" : "refused");
                        return 1;
                    }
                    figures.add(run);
                }
                std::printf(
                    "AbortToDoneAlike/readings:%d/logs:%d/abort_us:%ld/zero:%d runs=%d "
                    "aborted_runs=%d mean_ms=%.3f longest_ms=%.3f\n",
                    readingCount, logs ? 1 : 0, delayUs,
                    kind == verrin_bench::AbortReadings::zero ? 1 : 0, runs, figures.abortedRuns,
                    figures.meanMs(), figures.longestMs());
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
