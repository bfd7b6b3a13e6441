// The C functions of the uncertainty (verrin_analysis.h). Nothing may leave
// them by exception: an allocation that fails, or a thread that cannot be
// started, gives a result that says nothing was worked out.
#include <cmath>
#include <cstring>
#include <exception>

#include "uncertainty/uncertainty.h"

namespace {

struct Name {
    unsigned bit;
    const char* code;
};

// The size comes from VERRIN_UNCERTAINTY_REASON_COUNT, not from the entries: if the count grows
// without a new entry, the rest is zero-filled, and looking up 0 would return a null pointer
// instead of an empty string.
constexpr Name reasonNames[VERRIN_UNCERTAINTY_REASON_COUNT] = {
    {VERRIN_UNCERTAINTY_INVALID_INPUT, "invalid-input"},
    {VERRIN_UNCERTAINTY_TOO_FEW_READINGS, "too-few-readings"},
    {VERRIN_UNCERTAINTY_NO_OPTIMUM, "no-optimum"},
    {VERRIN_UNCERTAINTY_SINGULAR, "singular"},
    {VERRIN_UNCERTAINTY_NOT_LINEAR, "uncertainty-not-linear"},
    {VERRIN_UNCERTAINTY_DIAMETER_CONTRADICTED, "sphere-diameter-contradicted"},
    {VERRIN_UNCERTAINTY_NOT_FIT_FOR_PURPOSE, "not-fit-for-purpose"},
    {VERRIN_UNCERTAINTY_PARTIAL, "monte-carlo-partial"},
    {VERRIN_UNCERTAINTY_NOT_STABILISED, "monte-carlo-not-stabilised"},
    {VERRIN_UNCERTAINTY_FIT_UNDECIDED, "fit-for-purpose-undecided"},
};

// The position in the array is the source number, so an entry moved here changes the name that
// callers get for that number.
constexpr const char* sourceNames[VERRIN_SOURCE_COUNT] = {
    "readings' scatter",   "arm repeatability",  "sphere diameter",
    "probe ball diameter", "sphere temperature", "sphere expansion coefficient",
};

// Clears before it sets the reasons, so that no figure of an evaluation that stopped halfway
// stands beside them. A null result is accepted, because the argument check of
// VerrinUncertaintyEvaluate can come here with one.
void invalid(VerrinUncertaintyResult* result, unsigned reasons) {
    if (result == nullptr) return;
    verrin::uncertainty::clear(*result);
    result->reasons = reasons;
}

}  // namespace

extern "C" {

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL
VerrinUncertaintyDefaultOptions(VerrinUncertaintyOptions* options) {
    if (options == nullptr) return 0;
    verrin::uncertainty::defaultOptions(*options);
    return 1;
}

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinUncertaintyEvaluate(
    const VerrinUncertaintyInput* input, const VerrinUncertaintyOptions* options,
    VerrinUncertaintyResult* result, VerrinLeaveOneOut* perReading, VerrinCancelCallback cancel,
    void* cancelContext) {
    // A count of 0 passes even with null readings; only a positive count needs the array.
    if (input == nullptr || result == nullptr || input->count < 0 ||
        (input->readings == nullptr && input->count > 0)) {
        invalid(result, VERRIN_UNCERTAINTY_INVALID_INPUT);
        return 0;
    }
    try {
        VerrinUncertaintyOptions defaults;
        verrin::uncertainty::defaultOptions(defaults);
        verrin::uncertainty::CancelPoll poll;
        // Without a callback, poll stays an empty std::function, which throws when called, so
        // evaluate has to test it first.
        if (cancel != nullptr)
            poll = [cancel, cancelContext] { return cancel(cancelContext) != 0; };
        verrin::uncertainty::evaluate(*input, options != nullptr ? *options : defaults, *result,
                                      perReading, poll);
        return 1;
    } catch (...) {
        // The call still returns 1, since the arguments were usable: callers learn of the failure
        // from the reasons.
        invalid(result, VERRIN_UNCERTAINTY_NO_OPTIMUM);
        return 1;
    }
}

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL
VerrinUncertaintyRegionContains(const VerrinUncertaintyRegion* region, const double point[3]) {
    if (region == nullptr || point == nullptr) return -1;
    // Along each axis of the ellipsoid, the point's distance from the centre
    // over that semi-axis; in when the squares sum to at most 1.
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double semi = region->semiAxes[a];
        double along = 0.0;
        for (int b = 0; b < 3; ++b)
            along += region->axes[3 * a + b] * (point[b] - region->centre[b]);
        // The form !(semi >= 0.0) refuses a NaN semi-axis together with a negative one.
        if (!std::isfinite(along) || !(semi >= 0.0) || !std::isfinite(semi)) return -1;
        // A semi-axis of 0 makes the region flat: a point off that plane is out, and one on it
        // would give 0 / 0 below.
        if (semi == 0.0) {
            if (along != 0.0) return 0;
            continue;
        }
        // With semi-axes 2, 1 and 1 and distances 1, 0.5 and 0, the sum is 0.25 + 0.25 = 0.5:
        // inside.
        sum += (along / semi) * (along / semi);
    }
    return sum <= 1.0 ? 1 : 0;
}

VERRIN_ANALYSIS_API const char* VERRIN_ANALYSIS_CALL VerrinUncertaintyReasonCode(unsigned reason) {
    for (const Name& n : reasonNames) {
        // Only an exact match counts, so a mask of several reasons gives an empty string; callers
        // look up one bit at a time.
        if (n.bit == reason) return n.code;
    }
    return "";
}

VERRIN_ANALYSIS_API const char* VERRIN_ANALYSIS_CALL VerrinUncertaintySourceName(int source) {
    if (source < 0 || source >= VERRIN_SOURCE_COUNT) return "";
    return sourceNames[source];
}

}  // extern "C"
