// The C functions of the verification tests (verrin_analysis.h): plain
// records in, plain records out, nothing thrown across.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "verification/verification.h"
#include "verrin/verrin_analysis.h"

namespace {

using namespace verrin::analysis;

// Turns the plain arrays of a C caller into vectors, runs one of three verification tests on them
// and flattens the answer into the caller's structs. Each verify function takes the same path:
// badArguments, the test inside a try block, emptyResult to reset the record, finish and the field
// copies, then as many groups as fit. A return of 1 says only that the test ran; its verdict is in
// good, reasons and the decisions. A return of 0 means bad arguments or an exception, and a
// non-null result then carries VERRIN_VERIFY_INVALID_INPUT and no figures.
static_assert(sizeof(VerrinVerificationGroup) == 4 * sizeof(int) + 11 * sizeof(double),
              "VerrinVerificationGroup must have no padding");
// An even number of ints keeps the doubles aligned without a gap. With 4-byte ints and 8-byte
// aligned doubles, figure sits at 24; a seventh int would end at 28, the compiler would pad to 32,
// and this check would stop the build.
static_assert(offsetof(VerrinVerificationResult, figure) == 6 * sizeof(int),
              "VerrinVerificationResult's doubles must start after its six ints");

// The reasons go out as the tests set them.
static_assert(VERRIN_VERIFY_INVALID_INPUT == verificationInvalidInput &&
                  VERRIN_VERIFY_TOO_FEW_POINTS == verificationTooFewPoints &&
                  VERRIN_VERIFY_TOO_FEW_GROUPS == verificationTooFewGroups &&
                  VERRIN_VERIFY_ARTEFACT_CONTRADICTS == verificationArtefactContradicts &&
                  VERRIN_VERIFY_NO_FIT == verificationNoFit &&
                  VERRIN_VERIFY_MISSING_END == verificationMissingEnd &&
                  VERRIN_VERIFY_POOR_COVERAGE == verificationPoorCoverage,
              "the reason bits of the C API and of the tests must agree");

// Marks a figure that was not computed, since 0 could be a real result. It compares unequal even
// to itself, so readers must test for it with isnan.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// There is no default label, so a compiler that warns about unhandled enumerators can point here
// when Conformity grows. Until it is given a case, a new value would go out as VERRIN_NO_LIMIT.
int decisionOf(Conformity c) {
    switch (c) {
        case Conformity::conforms:
            return VERRIN_CONFORMS;
        case Conformity::doesNotConform:
            return VERRIN_DOES_NOT_CONFORM;
        case Conformity::undecided:
            return VERRIN_UNDECIDED;
        case Conformity::noLimit:
            break;
    }
    return VERRIN_NO_LIMIT;
}

void copy(Vec3 v, double (&out)[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Taking the array by reference makes sizeof out the whole buffer rather than the size of a
// pointer. Text that does not fit is cut to leave room for the terminator: 5 characters put it at
// out[5], while a text as long as the buffer loses its last byte.
void copyText(const std::string& text, char (&out)[VERRIN_VERIFY_DESIGNATION_SIZE]) {
    const std::size_t n = std::min(text.size(), sizeof out - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The memset must come first: it zeroes the ints and any field a test leaves alone, and run later
// it would wipe the NaNs. The two centres and the five figures make up the eleven doubles counted
// in the size check above, so a new double needs a line here too.
VerrinVerificationGroup emptyGroup() {
    VerrinVerificationGroup g;
    std::memset(&g, 0, sizeof g);
    for (double& v : g.centre) v = notANumber;
    for (double& v : g.centre2) v = notANumber;
    g.value = g.error = g.uncertainty = g.form = g.formUncertainty = notANumber;
    return g;
}

// Accepts null because a null result is itself one of the bad arguments reported through here. The
// decisions start as undecided, so a failed call cannot be read as conforming, and the memset
// leaves both designations as empty strings.
void emptyResult(VerrinVerificationResult* result, unsigned reasons) {
    if (result == nullptr) return;
    std::memset(result, 0, sizeof *result);
    result->reasons = reasons;
    result->worst = result->worstForm = -1;
    result->figure = result->uncertainty = result->form = result->formUncertainty = notANumber;
    for (double& v : result->mean) v = notANumber;
    for (double& v : result->range) v = notANumber;
    result->largestSeparation = notANumber;
    result->decision = result->formDecision = VERRIN_UNDECIDED;
}

// Null readings and groups are allowed when count is 0, and a null perGroup when groupCapacity is
// 0, for a host that wants the summary alone. The probe comes as void* because callers pass arrays
// of three or four doubles. Array lengths cannot be checked, so the caller must supply count
// entries in each.
bool badArguments(const ReadingRecord* readings, const int* groups, int count, const void* probe,
                  const VerrinVerificationResult* result, const VerrinVerificationGroup* perGroup,
                  int groupCapacity) {
    return result == nullptr || probe == nullptr || count < 0 || groupCapacity < 0 ||
           (count > 0 && (readings == nullptr || groups == nullptr)) ||
           (perGroup == nullptr && groupCapacity > 0);
}

// A single reason bit is enough to make good 0. The groups value counts what the test found, not
// what was copied to perGroup.
void finish(VerrinVerificationResult* result, unsigned reasons, int readings, int groups) {
    result->good = reasons == 0 ? 1 : 0;
    result->reasons = reasons;
    result->readings = readings;
    result->groups = groups;
}

}  // namespace

extern "C" {

// The first three probe values become a vector and the fourth is handed to the test separately.
// This is the one export that fills the form figures and the form decision from its test.
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinVerifyProbingSizeForm(
    const ReadingRecord* readings, const int* groups, int count, const double probe[4],
    double diameter, double diameterUncertainty, double sizeLimit, double formLimit,
    VerrinVerificationResult* result, VerrinVerificationGroup* perGroup, int groupCapacity) {
    if (badArguments(readings, groups, count, probe, result, perGroup, groupCapacity)) {
        emptyResult(result, VERRIN_VERIFY_INVALID_INPUT);
        return 0;
    }
    // The vector copies can throw as well as the test, for instance when memory runs out, so they
    // are built inside the try block. No exception may unwind into a C caller.
    try {
        const ProbingResult r = probingSizeForm(
            std::vector<ReadingRecord>(readings, readings + count),
            std::vector<int>(groups, groups + count), Vec3{probe[0], probe[1], probe[2]}, probe[3],
            diameter, diameterUncertainty, sizeLimit, formLimit);
        // Resetting has to come before finish and the copies, which it would otherwise erase. It
        // also gives the fields this test has no value for, such as mean and range, their NaN.
        emptyResult(result, 0);
        finish(result, r.reasons, r.readings, static_cast<int>(r.positions.size()));
        result->pointsPerGroup = r.pointsPerPosition;
        result->worst = r.worstSize;
        result->worstForm = r.worstForm;
        result->figure = r.sizeError;
        result->uncertainty = r.sizeUncertainty;
        result->decision = decisionOf(r.sizeDecision);
        result->form = r.formError;
        result->formUncertainty = r.formUncertainty;
        result->formDecision = decisionOf(r.formDecision);
        copyText(r.sizeDesignation, result->designation);
        copyText(r.formDesignation, result->formDesignation);
        // Stops at whichever is smaller, the positions found or the room given: 5 positions with a
        // capacity of 3 write three entries while result->groups says 5, which tells the host that
        // two are missing. Entries beyond those written keep their old content. The cast is sound
        // because negative capacities were refused earlier.
        for (std::size_t k = 0;
             k < r.positions.size() && k < static_cast<std::size_t>(groupCapacity); ++k) {
            const ProbingPosition& p = r.positions[k];
            VerrinVerificationGroup g = emptyGroup();
            g.label = p.label;
            g.points = p.points;
            copy(p.centre, g.centre);
            g.value = p.diameter;
            g.error = p.sizeError;
            g.uncertainty = p.sizeUncertainty;
            g.form = p.formError;
            g.formUncertainty = p.formUncertainty;
            perGroup[k] = g;
        }
        return 1;
    } catch (...) {
        // Clears whatever was filled in before the exception, so the host never sees half a
        // result.
        emptyResult(result, VERRIN_VERIFY_INVALID_INPUT);
        return 0;
    }
}

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL
VerrinVerifyLocation(const ReadingRecord* readings, const int* groups, int count,
                     const double probe[3], double limit, VerrinVerificationResult* result,
                     VerrinVerificationGroup* perGroup, int groupCapacity) {
    if (badArguments(readings, groups, count, probe, result, perGroup, groupCapacity)) {
        emptyResult(result, VERRIN_VERIFY_INVALID_INPUT);
        return 0;
    }
    try {
        const LocationResult r = articulatedLocation(
            std::vector<ReadingRecord>(readings, readings + count),
            std::vector<int>(groups, groups + count), Vec3{probe[0], probe[1], probe[2]}, limit);
        emptyResult(result, 0);
        finish(result, r.reasons, r.readings, static_cast<int>(r.articulations.size()));
        result->pointsPerGroup = r.pointsPerArticulation;
        result->worst = r.worst;
        result->figure = r.figure;
        result->uncertainty = r.uncertainty;
        result->decision = decisionOf(r.decision);
        // Replaces the undecided value set by emptyResult, which would suggest a form verdict was
        // attempted; this test takes no form limit.
        result->formDecision = VERRIN_NO_LIMIT;
        copy(r.mean, result->mean);
        copy(r.range, result->range);
        result->largestSeparation = r.largestSeparation;
        copyText(r.designation, result->designation);
        for (std::size_t k = 0;
             k < r.articulations.size() && k < static_cast<std::size_t>(groupCapacity); ++k) {
            const LocationGroup& a = r.articulations[k];
            VerrinVerificationGroup g = emptyGroup();
            g.label = a.label;
            g.points = a.points;
            g.seat = a.seat ? 1 : 0;
            copy(a.centre, g.centre);
            // The distance goes into both fields, so a host can read either one. The second centre
            // and the form figures stay NaN.
            g.value = g.error = a.distance;
            g.uncertainty = a.distanceUncertainty;
            perGroup[k] = g;
        }
        return 1;
    } catch (...) {
        emptyResult(result, VERRIN_VERIFY_INVALID_INPUT);
        return 0;
    }
}

// Needs a third array parallel to readings, giving the end for each one. badArguments does not
// know about ends, so its null check is made here, again only when count is above 0.
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinVerifyLength(
    const ReadingRecord* readings, const int* groups, const int* ends, int count,
    const double probe[3], double calibratedLength, double lengthUncertainty, double limit,
    VerrinVerificationResult* result, VerrinVerificationGroup* perGroup, int groupCapacity) {
    if (badArguments(readings, groups, count, probe, result, perGroup, groupCapacity) ||
        (count > 0 && ends == nullptr)) {
        emptyResult(result, VERRIN_VERIFY_INVALID_INPUT);
        return 0;
    }
    try {
        const LengthResult r = lengthError(
            std::vector<ReadingRecord>(readings, readings + count),
            std::vector<int>(groups, groups + count), std::vector<int>(ends, ends + count),
            Vec3{probe[0], probe[1], probe[2]}, calibratedLength, lengthUncertainty, limit);
        emptyResult(result, 0);
        finish(result, r.reasons, r.readings, static_cast<int>(r.positions.size()));
        // Finds the smallest point count over both ends of each position. The start value -1 means
        // nothing seen yet, which 0 could not, being a possible count: ends with 5 and 4, then 3
        // and 5 points give 5, 4, 3, 3. With no positions it stays -1 and is reported as 0.
        int fewest = -1;
        for (const LengthPosition& p : r.positions) {
            for (int n : p.points) fewest = fewest < 0 ? n : std::min(fewest, n);
        }
        result->pointsPerGroup = std::max(fewest, 0);
        result->worst = r.worst;
        result->figure = r.error;
        result->uncertainty = r.uncertainty;
        result->decision = decisionOf(r.decision);
        result->formDecision = VERRIN_NO_LIMIT;
        copyText(r.designation, result->designation);
        for (std::size_t k = 0;
             k < r.positions.size() && k < static_cast<std::size_t>(groupCapacity); ++k) {
            const LengthPosition& p = r.positions[k];
            VerrinVerificationGroup g = emptyGroup();
            g.label = p.label;
            // Index 0 of points and ends goes to points and centre, index 1 to points2 and
            // centre2, so each count stays with its own end.
            g.points = p.points[0];
            g.points2 = p.points[1];
            copy(p.ends[0], g.centre);
            copy(p.ends[1], g.centre2);
            g.value = p.length;
            g.error = p.error;
            g.uncertainty = p.uncertainty;
            perGroup[k] = g;
        }
        return 1;
    } catch (...) {
        emptyResult(result, VERRIN_VERIFY_INVALID_INPUT);
        return 0;
    }
}

// The number needs no translation, because the static_assert on the reason bits keeps both sides
// equal.
VERRIN_ANALYSIS_API const char* VERRIN_ANALYSIS_CALL VerrinVerificationReasonCode(unsigned reason) {
    return verificationReasonCode(reason);
}

}  // extern "C"
