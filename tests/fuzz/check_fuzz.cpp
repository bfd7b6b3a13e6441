// Fuzz target: the calibration check on whatever a host could hand it. The
// input is read as:
//
//   flags (1 byte)      bit 0: null readings; bit 1: a run that reached a time
//                       limit; bit 2: also ask for starting values; bit 3:
//                       judge with the options of 1.2, the arm's
//                       repeatability the eleventh value
//   count (2 bytes)     readings claimed, at most what the input holds
//   values              eleven raw doubles: probe radius, sphere radius, the
//                       library's probe offset and sphere centre, its probe
//                       two sigma, the target and the arm's repeatability
//   readings            the rest, six raw doubles each
//
// Whatever the numbers (NaN, infinities, zero radii, identical readings), the
// check must return a verdict, never crash, and keep its result sane: the
// verdict good exactly when no reason is set, the outliers within bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "verrin/verrin_check.h"

namespace {

using Input = verrin_test::FuzzInput;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "check fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t flags = in.byte();
    const int claimed = in.byte() | (in.byte() << 8);
    double values[11];
    for (double& v : values) v = in.number();
    const int available = static_cast<int>(in.left() / (6 * sizeof(double)));
    const int count = claimed < available ? claimed : available;
    std::vector<ReadingRecord> readings(static_cast<std::size_t>(count));
    for (ReadingRecord& r : readings) {
        r = ReadingRecord{in.number(), in.number(), in.number(),
                          in.number(), in.number(), in.number()};
    }

    VerrinCheckInput input{};
    input.readings = (flags & 1u) != 0 ? nullptr : readings.data();
    input.count = count;
    input.probeRadius = values[0];
    input.sphereRadius = values[1];
    for (int k = 0; k < 3; ++k) {
        input.probe[k] = values[2 + k];
        input.sphere[k] = values[5 + k];
    }
    input.probeTwoSigma = values[8];
    input.target = values[9];
    input.timeLimitReached = (flags & 2u) != 0 ? 1 : 0;

    static VerrinCheckResult result;
    if ((flags & 8u) != 0) {
        const VerrinCheckOptions options{values[10]};
        VerrinCheckFindings findings;
        require(VerrinCheckCalibrationWithOptions(&input, &options, &result, &findings) == 1,
                "no verdict");
        require(findings.answer >= VERRIN_CHECK_ANSWER_AGREES &&
                    findings.answer <= VERRIN_CHECK_ANSWER_UNJUDGED,
                "no such answer");
        // The threshold is five times the noise judged by, which is never
        // below the readings' own spread.
        if (std::isfinite(result.outlierThreshold)) {
            require(result.outlierThreshold == 5.0 * findings.noise, "threshold not of the noise");
            require(findings.noise >= result.residualSpread, "noise below the readings' spread");
        }
    } else {
        require(VerrinCheckCalibration(&input, &result) == 1, "no verdict");
    }
    require(result.good == (result.reasons == 0 ? 1 : 0), "verdict and reasons disagree");
    require(result.outlierCount >= 0 && result.outlierCount <= count, "outlier count out of range");
    const int listed = result.outlierCount < VERRIN_CHECK_MAX_OUTLIERS ? result.outlierCount
                                                                       : VERRIN_CHECK_MAX_OUTLIERS;
    for (int k = 0; k < listed; ++k) {
        require(result.outlierIndex[k] >= 0 && result.outlierIndex[k] < count,
                "outlier index out of range");
    }
    if (input.timeLimitReached != 0) {
        require((result.reasons & VERRIN_CHECK_TIME_LIMIT_REACHED) != 0, "time limit not named");
    }

    if ((flags & 4u) != 0) {
        double probe[3];
        double sphere[3];
        if (VerrinCheckStartingValues(input.readings, count, input.probeRadius, input.sphereRadius,
                                      probe, sphere) == 1) {
            for (int k = 0; k < 3; ++k) {
                require(std::isfinite(probe[k]) && std::isfinite(sphere[k]),
                        "starting values that are not numbers");
            }
        }
    }
    return 0;
}
