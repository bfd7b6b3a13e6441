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
// among the readings and whose verdict agrees with its reasons.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cone_seat/cone_seat.h"
#include "fuzz_input.h"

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
    using namespace verrin::tools;
    Input in(data, size);
    const std::uint8_t flags = in.byte();
    PivotOptions options;
    options.robust = (flags & 1u) != 0;
    const double threshold = in.number();
    if (options.robust && threshold > 0.0) options.ransacThreshold = threshold;
    const Vec3 probe{in.number(), in.number(), in.number()};
    // A recording of at most a few thousand readings keeps each run short.
    std::vector<ReadingRecord> readings;
    while (in.left() >= 6 * sizeof(double) && readings.size() < 4000) {
        readings.push_back(ReadingRecord{in.number(), in.number(), in.number(), in.number(),
                                         in.number(), in.number()});
    }

    const PivotResult pivot = solvePivot(readings, options);
    require(pivot.readings == static_cast<int>(readings.size()), "readings miscounted");
    require(pivot.used >= 0 && pivot.used <= pivot.readings, "more readings used than given");
    require(pivot.good() == (pivot.reasons == 0), "verdict and reasons disagree");
    require(pivot.maxDeviationIndex == -1 || indexIn(pivot.maxDeviationIndex, readings.size()),
            "largest deviation of no reading");
    for (const Deviation& d : pivot.outliers)
        require(indexIn(d.index, readings.size()), "outlier of no reading");
    for (const int i : pivot.kept) require(indexIn(i, readings.size()), "kept no reading");
    for (const int i : pivot.dropped) require(indexIn(i, readings.size()), "dropped no reading");

    if ((flags & 2u) != 0) {
        const ArticulationResult test = articulationTest(readings, probe);
        require(test.readings == static_cast<int>(readings.size()), "readings miscounted");
        require(test.deviations.size() == readings.size() || readings.empty() || test.reasons != 0,
                "a deviation per reading");
        require(test.maxDeviationIndex == -1 || indexIn(test.maxDeviationIndex, readings.size()),
                "largest deviation of no reading");
        for (const Deviation& d : test.outliers)
            require(indexIn(d.index, readings.size()), "outlier of no reading");
    }
    return 0;
}
