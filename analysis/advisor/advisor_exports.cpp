// The C functions of the advisor (verrin_analysis.h). Nothing may leave them
// by exception: anything thrown gives advice that says the input could not be
// used.
#include <cstring>
#include <exception>

#include "advisor/advisor.h"
#include "advisor/tessellation.h"

namespace {

struct Name {
    unsigned bit;
    const char* code;
};

// The array's size is fixed by the count. If the count grows without a new row, the last entry
// gets bit 0 and a null code, and VerrinAdviceReasonCode(0) would then return null instead of "".
constexpr Name reasonNames[VERRIN_ADVISOR_REASON_COUNT] = {
    {VERRIN_ADVISOR_INVALID_INPUT, "invalid-input"},
    {VERRIN_ADVISOR_OPENING, "opening"},
    {VERRIN_ADVISOR_TARGET_NOT_REACHED, "target-not-reached"},
    {VERRIN_ADVISOR_COVERAGE, "coverage"},
    {VERRIN_ADVISOR_OUTLIERS, "outliers"},
    {VERRIN_ADVISOR_NO_REACHABLE_CELL, "no-reachable-cell"},
    {VERRIN_ADVISOR_ONE_DIRECTION, "one-direction"},
    {VERRIN_ADVISOR_DUPLICATES, "duplicates"},
    {VERRIN_ADVISOR_TOO_FEW_READINGS, "too-few-readings"},
    {VERRIN_ADVISOR_TARGET_TOO_LOOSE, "target-too-loose"},
    {VERRIN_ADVISOR_NO_NOISE, "no-noise"},
};

// Clearing comes first, as it would wipe the reason and the words. It also zeroes the buffer, so
// copying at most size - 1 characters leaves a terminator in place.
void invalid(VerrinAdvice* advice, const char* words) {
    if (advice == nullptr) return;
    verrin::advisor::clear(*advice);
    advice->reasons = VERRIN_ADVISOR_INVALID_INPUT;
    std::strncpy(advice->missing, words, sizeof advice->missing - 1);
}

}  // namespace

extern "C" {

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL
VerrinAdvisorDefaultOptions(VerrinAdvisorOptions* options) {
    if (options == nullptr) return -1;
    verrin::advisor::defaultOptions(*options);
    return 0;
}

// Goes through the longer function with no spread, so both give the same advice and return codes.
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinAdvise(const VerrinAdvisorInput* input,
                                                          const VerrinAdvisorOptions* options,
                                                          VerrinAdvice* advice) {
    return VerrinAdviseSpread(input, options, advice, nullptr);
}

// Returns -1 for missing input or advice, or for readings that do not match their count, and -2
// for refused options. Anything else returns 0, even when advise rejects the readings or throws,
// so a caller has to look at reasons too. The spread is cleared before any test and holds NaN
// after a failure.
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinAdviseSpread(const VerrinAdvisorInput* input,
                                                                const VerrinAdvisorOptions* options,
                                                                VerrinAdvice* advice,
                                                                VerrinAdviceSpread* spread) {
    if (spread != nullptr) verrin::advisor::clear(*spread);
    // A null readings pointer is accepted with a count of 0; that is how a caller asks for the
    // first touches.
    if (input == nullptr || advice == nullptr || input->count < 0 ||
        (input->readings == nullptr && input->count > 0)) {
        invalid(advice, "no readings given");
        return -1;
    }
    VerrinAdvisorOptions defaults;
    verrin::advisor::defaultOptions(defaults);
    const VerrinAdvisorOptions& o = options != nullptr ? *options : defaults;
    if (!verrin::advisor::validOptions(o)) {
        invalid(advice, "the options are not usable");
        return -2;
    }
    try {
        verrin::advisor::advise(*input, o, *advice, spread);
        return 0;
    } catch (...) {
        // The exception may have come when the advice was half filled; invalid clears it, and the
        // spread is cleared again for the same reason.
        invalid(advice, "the advice could not be worked out");
        if (spread != nullptr) verrin::advisor::clear(*spread);
        return 0;
    }
}

// Expects one bit at a time: 0 or several bits combined match no row and give "". The returned
// text is static and must not be freed.
VERRIN_ANALYSIS_API const char* VERRIN_ANALYSIS_CALL VerrinAdviceReasonCode(unsigned reason) {
    for (const Name& n : reasonNames) {
        if (n.bit == reason) return n.code;
    }
    return "";
}

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinAdvisorCellDirection(int cell,
                                                                        double direction[3]) {
    if (direction == nullptr || cell < 0 || cell >= verrin::advisor::cellCount) return -1;
    // The tessellation is fetched inside the try, so an exception from it becomes -1 as well.
    try {
        const Eigen::Vector3d& c =
            verrin::advisor::tessellation().centres[static_cast<std::size_t>(cell)];
        for (int k = 0; k < 3; ++k) direction[k] = c(k);
        return 0;
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
