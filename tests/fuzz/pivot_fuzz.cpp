// Fuzz target: the cone-seat solves on whatever a recording could hold. The
// input is read as:
//
//   flags (1 byte)   bit 0: robust (RANSAC); bit 1: run the articulation test
//   threshold        one raw double, the RANSAC threshold (bit 0)
//   probe            three raw doubles, the offset for the articulation test
//   readings         the rest, six raw doubles each (NaN, infinities, huge,
//                    identical readings all included)
//
// Whatever the numbers, the solves must end with a result whose indices lie
// among the readings and whose verdict agrees with its reasons, and no result
// with a reason may conform to any limit (the threshold's double is the limit
// too).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "verrin/verrin_analysis.h"

namespace {

using Input = verrin_test::FuzzInput;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "pivot fuzz: %s\n", what);
    std::abort();
}

bool indexIn(int index, std::size_t count) {
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t flags = in.byte();
    VerrinPivotOptions options;
    VerrinPivotDefaultOptions(&options);
    options.robust = (flags & 1u) != 0 ? 1 : 0;
    const double threshold = in.number();
    if (options.robust != 0 && threshold > 0.0) options.threshold = threshold;
    const double probe[3] = {in.number(), in.number(), in.number()};
    // A recording of at most a few thousand readings keeps each run short.
    std::vector<ReadingRecord> readings;
    while (in.left() >= 6 * sizeof(double) && readings.size() < 4000) {
        readings.push_back(ReadingRecord{in.number(), in.number(), in.number(), in.number(),
                                         in.number(), in.number()});
    }
    const int count = static_cast<int>(readings.size());
    std::vector<VerrinConeSeatReading> perReading(readings.size());

    VerrinPivotResult pivot;
    require(VerrinPivotSolve(readings.data(), count, &options, &pivot, perReading.data()) == 1,
            "pivot refused readings it was given");
    require(pivot.readings == count, "readings miscounted");
    require(pivot.used >= 0 && pivot.used <= pivot.readings, "more readings used than given");
    require(pivot.good == (pivot.reasons == 0 ? 1 : 0), "verdict and reasons disagree");
    require(pivot.maxDeviationIndex == -1 || indexIn(pivot.maxDeviationIndex, readings.size()),
            "largest deviation of no reading");
    require(pivot.deviationCount == 0 || pivot.deviationCount == count, "a deviation per reading");
    int outliers = 0;
    int kept = 0;
    for (const VerrinConeSeatReading& r : perReading) {
        outliers += r.outlier;
        kept += r.used;
        require(r.used == 1 || r.outlier == 0, "outlier among readings not used");
    }
    require(outliers == pivot.outlierCount, "outliers miscounted");
    if (pivot.keptCount + pivot.droppedCount > 0) {
        require(kept == pivot.keptCount && pivot.keptCount + pivot.droppedCount == count,
                "kept and dropped are not the readings");
    }

    VerrinConeSeatDecision decision;
    require(VerrinPivotDecide(&pivot, threshold, &decision) == 1, "pivot decision refused");
    require(decision.decision >= VERRIN_NO_LIMIT && decision.decision <= VERRIN_UNDECIDED,
            "no such decision");
    require(pivot.reasons == 0 || decision.decision != VERRIN_CONFORMS, "a poor pivot conforms");
    require(decision.decision != VERRIN_CONFORMS ||
                decision.figure + decision.expandedUncertainty <= decision.limit,
            "conforms beyond the limit");

    if ((flags & 2u) != 0) {
        VerrinArticulationResult test;
        require(
            VerrinArticulationTest(readings.data(), count, probe, &test, perReading.data()) == 1,
            "articulation refused readings it was given");
        require(test.readings == count, "readings miscounted");
        require(test.deviationCount == count || readings.empty() || test.reasons != 0,
                "a deviation per reading");
        require(test.maxDeviationIndex == -1 || indexIn(test.maxDeviationIndex, readings.size()),
                "largest deviation of no reading");
        outliers = 0;
        for (const VerrinConeSeatReading& r : perReading) outliers += r.outlier;
        require(outliers == test.outlierCount, "outliers miscounted");
        require(VerrinArticulationDecide(&test, threshold, &decision) == 1,
                "articulation decision refused");
        require(test.reasons == 0 || decision.decision != VERRIN_CONFORMS,
                "a poor articulation test conforms");
        VerrinConeSeatShell shell;
        require(VerrinConeSeatShellFit(readings.data(), count, probe, &shell) == 1,
                "sphere fit refused readings it was given");
        require(shell.fitted == 1 || shell.notOnePoint == 0, "not one point without a fit");
        require(((test.reasons & VERRIN_CONE_SEAT_NOT_ONE_POINT) != 0) == (shell.notOnePoint == 1),
                "the sphere fit and the articulation test disagree");
    }
    return 0;
}
