// The C functions of verrin_check.h. Nothing may leave them by exception: an
// allocation that fails, or anything else thrown, gives a poor verdict.
#include <cstring>
#include <exception>
#include <limits>

#include "check/calibration_check.h"

namespace {

struct ReasonName {
    unsigned bit;
    const char* code;
};

// The bound is fixed, so a row left out would be filled with zeros, and VerrinCheckReasonCode(0)
// would then return its null code instead of an empty string. A new reason needs its row here.
constexpr ReasonName reasonNames[VERRIN_CHECK_REASON_COUNT] = {
    {VERRIN_CHECK_INVALID_INPUT, "invalid-input"},
    {VERRIN_CHECK_TOO_FEW_READINGS, "too-few-readings"},
    {VERRIN_CHECK_ILL_CONDITIONED, "ill-conditioned"},
    {VERRIN_CHECK_POOR_COVERAGE, "poor-coverage"},
    {VERRIN_CHECK_OUTLIERS, "outliers"},
    {VERRIN_CHECK_AWAY_FROM_OPTIMUM, "away-from-optimum"},
    {VERRIN_CHECK_UNCERTAINTY_ABOVE_TARGET, "uncertainty-above-target"},
    {VERRIN_CHECK_TWO_SIGMA_ABOVE_TARGET, "two-sigma-above-target"},
    {VERRIN_CHECK_NO_OPTIMUM, "no-optimum"},
    {VERRIN_CHECK_TIME_LIMIT_REACHED, "time-limit-reached"},
    {VERRIN_CHECK_TARGET_TOO_LOOSE, "target-too-loose"},
    {VERRIN_CHECK_DIVERGED, "diverged"},
};

// Clears the whole structure first, so whatever a check wrote before it threw cannot be read as
// part of an answer. A null result is allowed, because checkCalibration calls this for null
// arguments too.
void poor(VerrinCheckResult* result, unsigned reasons) {
    if (result == nullptr) return;
    std::memset(result, 0, sizeof *result);
    result->reasons = reasons;
    // Stays filled even in a poor verdict: 6 unknowns + 13 degrees of freedom = 19 readings.
    result->minimumReadings = verrin::check::unknownCount + verrin::check::minimumDegreesOfFreedom;
}

// NaN rather than 0, since a zero could be taken for a figure that was worked out.
void unjudged(VerrinCheckFindings& f) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    f = VerrinCheckFindings{nan, nan, nan, VERRIN_CHECK_ANSWER_UNJUDGED, 0, nan};
}

}  // namespace

namespace verrin::check {

// Returns 0 only when input or result is null. A check that throws still returns 1, so callers
// must read the reasons in the result and not rely on the return value alone.
int checkCalibration(const VerrinCheckInput* input, const VerrinCheckOptions* options,
                     VerrinCheckResult* result, VerrinCheckFindings* findings, ReadingsMemo* memo,
                     Extent extent) {
    VerrinCheckFindings own;
    // Callers may leave findings out; a local one then takes the writes, so the code below needs
    // no null tests.
    VerrinCheckFindings& f = findings != nullptr ? *findings : own;
    if (input == nullptr || result == nullptr) {
        poor(result, VERRIN_CHECK_INVALID_INPUT);
        unjudged(f);
        return 0;
    }
    try {
        Options o;
        // Without options armSigma keeps its 0, which means not stated.
        if (options != nullptr) o.armSigma = options->armSigma;
        judge(*input, o, *result, f, memo, extent);
        return 1;
    } catch (...) {
        poor(result, VERRIN_CHECK_NO_OPTIMUM);
        unjudged(f);
        return 1;
    }
}

// Returns 0 alike for null output arrays, for no starting values and for an exception, so probe
// and sphere are to be read only after a 1.
int checkStartingValues(const ReadingRecord* readings, int count, double probeRadius,
                        double sphereRadius, double probe[3], double sphere[3],
                        ReadingsMemo* memo) {
    if (probe == nullptr || sphere == nullptr) return 0;
    try {
        return startingValues(readings, count, probeRadius, sphereRadius, probe, sphere, memo) ? 1
                                                                                               : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace verrin::check

extern "C" {

VERRIN_CHECK_API int VERRIN_CHECK_CALL VerrinCheckVersion(void) { return VERRIN_CHECK_VERSION; }

VERRIN_CHECK_API int VERRIN_CHECK_CALL
VerrinCheckCalibrationWithOptions(const VerrinCheckInput* input, const VerrinCheckOptions* options,
                                  VerrinCheckResult* result, VerrinCheckFindings* findings) {
    return verrin::check::checkCalibration(input, options, result, findings, nullptr);
}

VERRIN_CHECK_API int VERRIN_CHECK_CALL VerrinCheckCalibration(const VerrinCheckInput* input,
                                                              VerrinCheckResult* result) {
    return VerrinCheckCalibrationWithOptions(input, nullptr, result, nullptr);
}

VERRIN_CHECK_API int VERRIN_CHECK_CALL VerrinCheckStartingValues(const ReadingRecord* readings,
                                                                 int count, double probeRadius,
                                                                 double sphereRadius,
                                                                 double probe[3],
                                                                 double sphere[3]) {
    return verrin::check::checkStartingValues(readings, count, probeRadius, sphereRadius, probe,
                                              sphere, nullptr);
}

// Compares the whole value, so a mask of several reasons matches no row and gives an empty string;
// callers pass one bit at a time. The strings are literals and must not be freed.
VERRIN_CHECK_API const char* VERRIN_CHECK_CALL VerrinCheckReasonCode(unsigned reason) {
    for (const ReasonName& r : reasonNames) {
        if (r.bit == reason) return r.code;
    }
    return "";
}

}  // extern "C"
