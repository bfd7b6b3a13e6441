// The C functions of verrin_analysis.h over the C++ of the cone-seat solves
// and the pose conversion. Nothing may leave them by exception: an allocation
// that fails, or anything else thrown, gives a poor verdict or no conversion.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "api/record_layout.h"
#include "cone_seat/cone_seat.h"
#include "decision/conformity.h"
#include "geometry/pose_conversion.h"

namespace {

using namespace verrin::analysis;
using verrin::tools::ConvertedPoses;
using verrin::tools::convertPoses;
using verrin::tools::EulerAngles;
using verrin::tools::PoseFormat;
using verrin::tools::Rotation;
using verrin::tools::Vec3;
using verrin::tools::zxzAngles;

// Stands for a figure that is not known, where a zero could be taken for a measured value.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The C constants and the C++ values are declared separately, but verdicts and reason bits cross
// between them as plain numbers without translation. These checks stop the build as soon as one
// side is changed alone.
static_assert(VERRIN_NO_LIMIT == static_cast<int>(Conformity::noLimit));
static_assert(VERRIN_CONFORMS == static_cast<int>(Conformity::conforms));
static_assert(VERRIN_DOES_NOT_CONFORM == static_cast<int>(Conformity::doesNotConform));
static_assert(VERRIN_UNDECIDED == static_cast<int>(Conformity::undecided));
static_assert(VERRIN_CONE_SEAT_INVALID_INPUT == reasonInvalidInput);
static_assert(VERRIN_CONE_SEAT_TOO_FEW_READINGS == reasonTooFewReadings);
static_assert(VERRIN_CONE_SEAT_RANK_DEFICIENT == reasonRankDeficient);
static_assert(VERRIN_CONE_SEAT_ILL_CONDITIONED == reasonIllConditioned);
static_assert(VERRIN_CONE_SEAT_OUTLIERS == reasonOutliers);
static_assert(VERRIN_CONE_SEAT_NO_CONSENSUS == reasonNoConsensus);
static_assert(VERRIN_CONE_SEAT_NOT_ONE_POINT == reasonNotOnePoint);
static_assert(VERRIN_CONE_SEAT_SCATTER_TOO_LARGE == reasonScatterTooLarge);
// VerrinConeSeatReasonCode builds its mask of known bits from this count, so a new reason has to
// raise it on both sides.
static_assert(VERRIN_CONE_SEAT_REASON_COUNT == coneSeatReasonCount);
static_assert(VERRIN_CONE_SEAT_SHELL_FACTOR == shellScatterFactor);
static_assert(VERRIN_CONE_SEAT_MAXIMUM_RMS == coneSeatMaximumRms);
static_assert(VERRIN_PIVOT_SOLVABLE_READINGS == pivotSolvableReadings);
static_assert(VERRIN_PIVOT_MINIMUM_READINGS == pivotMinimumReadings);
static_assert(VERRIN_ARTICULATION_MINIMUM_READINGS == articulationMinimumReadings);
static_assert(VERRIN_CONE_SEAT_MINIMUM_DEGREES_OF_FREEDOM == coneSeatMinimumDegreesOfFreedom);
static_assert(VERRIN_PIVOT_MAXIMUM_CONDITION_NUMBER == pivotMaximumConditionNumber);
static_assert(VERRIN_PIVOT_DEFAULT_THRESHOLD == ransacDefaultThreshold);
static_assert(VERRIN_PIVOT_DEFAULT_SEED == ransacSeed);

void copy(Vec3 v, double (&out)[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

void fillNaN(double* values, int n) { std::fill(values, values + n, notANumber); }

// Puts a result into its failed state: flags and counts zero, figures NaN, the given reason bits
// set. The zeroing has to come first, since it would wipe the rest. A null result is accepted, so
// callers can hand over the very pointer they have just rejected.
void poorPivot(VerrinPivotResult* result, unsigned reasons) {
    if (result == nullptr) return;
    std::memset(result, 0, sizeof *result);
    result->reasons = reasons;
    // Zero would name the first reading, so -1 says that there is none.
    result->maxDeviationIndex = -1;
    fillNaN(result->probe, 3);
    fillNaN(result->seat, 3);
    result->rms = result->rmsComponents = result->maxDeviation = notANumber;
    fillNaN(result->singularValues, 6);
    result->conditionNumber = result->outlierThreshold = notANumber;
    fillNaN(result->probeStandardError, 3);
    fillNaN(result->seatStandardError, 3);
}

void poorArticulation(VerrinArticulationResult* result, unsigned reasons) {
    if (result == nullptr) return;
    std::memset(result, 0, sizeof *result);
    result->reasons = reasons;
    result->maxDeviationIndex = -1;
    fillNaN(result->probe, 3);
    fillNaN(result->mean, 3);
    result->maxDeviation = result->twoRms = result->outlierThreshold = notANumber;
    fillNaN(result->range, 3);
}

// The per-reading records: deviations where known, flags of use and outliers.
// used: the indices solved on, or null for all of them.
void fillReadings(VerrinConeSeatReading* perReading, int count,
                  const std::vector<double>& deviations, const std::vector<int>* used,
                  const std::vector<Deviation>& outliers) {
    // The per-reading array is optional. When it is given, it must have room for count records,
    // and the indices in used and outliers must lie below count.
    if (perReading == nullptr) return;
    for (int i = 0; i < count; ++i) {
        VerrinConeSeatReading& r = perReading[i];
        const auto k = static_cast<std::size_t>(i);
        // The deviations may be fewer than the readings, or absent when the solve stopped early;
        // the readings beyond them get NaN.
        r.deviation = k < deviations.size() ? deviations[k] : notANumber;
        r.used = used == nullptr ? 1 : 0;
        r.outlier = 0;
    }
    if (used != nullptr) {
        // With five readings and used holding 0, 2 and 3, the flags come out as 1, 0, 1, 1, 0. The
        // loop above has already set them all to 0 in this case.
        for (int i : *used) perReading[i].used = 1;
    }
    // Independent of the used flag: a reading can be marked both as used and as an outlier.
    for (const Deviation& d : outliers) perReading[d.index].outlier = 1;
}

void undecided(VerrinConeSeatDecision* decision) {
    if (decision == nullptr) return;
    std::memset(decision, 0, sizeof *decision);
    decision->decision = VERRIN_UNDECIDED;
    decision->figure = decision->expandedUncertainty = decision->limit = notANumber;
}

// Expects a non-null out; both callers have checked it. Negative degrees of freedom, which arise
// when there are fewer data than unknowns, are reported as 0.
void copyDecision(const ScatterDecision& d, VerrinConeSeatDecision* out) {
    std::memset(out, 0, sizeof *out);
    out->decision = d.decision;
    out->degreesOfFreedom = std::max(d.degreesOfFreedom, 0);
    out->figure = d.figure;
    out->expandedUncertainty = d.expandedUncertainty;
    out->limit = d.limit;
}

// Serves both as the failed state and as the blank that VerrinConeSeatShellFit fills in after a
// fit, so a field not set there reads as zero or NaN.
void unfitted(VerrinConeSeatShell* shell) {
    if (shell == nullptr) return;
    std::memset(shell, 0, sizeof *shell);
    shell->radius = shell->rms = shell->scatter = notANumber;
    fillNaN(shell->centre, 3);
    fillNaN(shell->probe, 3);
}

void copyReason(const std::string& reason, char (&out)[VERRIN_POSE_REASON_SIZE]) {
    // out is a reference to the array, so sizeof gives its full size and not that of a pointer.
    // One byte is kept back for the terminator, and a longer reason is cut to fit.
    const std::size_t n = std::min(reason.size(), sizeof out - 1);
    std::memcpy(out, reason.data(), n);
    out[n] = '\0';
}

}  // namespace

extern "C" {

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinAnalysisVersion(void) {
    return VERRIN_ANALYSIS_VERSION;
}

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinDecideConformity(double figure,
                                                                    double expandedUncertainty,
                                                                    double limit) {
    return static_cast<int>(decideConformity(figure, expandedUncertainty, limit));
}

// An unknown code gives an empty string and not null, so the result can be printed unchecked. The
// range test also has to precede the cast to Conformity. The text has static storage and must not
// be freed by the caller.
VERRIN_ANALYSIS_API const char* VERRIN_ANALYSIS_CALL VerrinConformityText(int decision) {
    // The texts are string literals, so their views end in a zero.
    if (decision < VERRIN_NO_LIMIT || decision > VERRIN_UNDECIDED) return "";
    return conformityText(static_cast<Conformity>(decision)).data();
}

// A caller who wants to change one option should start from here: VerrinPivotSolve takes over all
// three fields as they stand, so a field left at zero is passed on as zero.
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL
VerrinPivotDefaultOptions(VerrinPivotOptions* options) {
    if (options == nullptr) return 0;
    std::memset(options, 0, sizeof *options);
    options->threshold = VERRIN_PIVOT_DEFAULT_THRESHOLD;
    options->seed = VERRIN_PIVOT_DEFAULT_SEED;
    options->robust = 0;
    return 1;
}

// A return of 1 means that the solve ran, not that the pivot is good; that is in result->good and
// result->reasons. On 0 the result is in its failed state where it is not null, and perReading has
// not been written.
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinPivotSolve(const ReadingRecord* readings,
                                                              int count,
                                                              const VerrinPivotOptions* options,
                                                              VerrinPivotResult* result,
                                                              VerrinConeSeatReading* perReading) {
    // A null readings pointer is accepted together with a count of 0; the solver then gets an
    // empty list and gives its own verdict on it.
    if (result == nullptr || count < 0 || (readings == nullptr && count > 0)) {
        poorPivot(result, VERRIN_CONE_SEAT_INVALID_INPUT);
        return 0;
    }
    try {
        // With null options the solver's own defaults in PivotOptions apply.
        PivotOptions solve;
        if (options != nullptr) {
            solve.robust = options->robust != 0;
            solve.ransacThreshold = options->threshold;
            solve.seed = options->seed;
        }
        // Inside the try because copying the readings allocates; a failure there ends in the
        // handler below like one in the solver.
        const PivotResult r =
            solvePivot(std::vector<ReadingRecord>(readings, readings + count), solve);
        std::memset(result, 0, sizeof *result);
        result->good = r.good() ? 1 : 0;
        result->reasons = r.reasons;
        result->readings = r.readings;
        result->used = r.used;
        result->solved = r.solved ? 1 : 0;
        result->rank = r.rank;
        copy(r.probe, result->probe);
        copy(r.seat, result->seat);
        result->rms = r.rms;
        result->rmsComponents = r.rmsComponents;
        result->maxDeviation = r.maxDeviation;
        result->maxDeviationIndex = r.maxDeviationIndex;
        result->deviationCount = static_cast<int>(r.deviations.size());
        // Copies the whole source array, so its length must match the destination's; std::copy
        // does not check that.
        std::copy(std::begin(r.singularValues), std::end(r.singularValues), result->singularValues);
        result->conditionNumber = r.conditionNumber;
        copy(r.probeStandardError, result->probeStandardError);
        copy(r.seatStandardError, result->seatStandardError);
        result->outlierThreshold = r.outlierThreshold;
        result->outlierCount = static_cast<int>(r.outliers.size());
        result->robust = r.robust ? 1 : 0;
        result->ransacThreshold = r.ransacThreshold;
        result->ransacTrials = r.ransacTrials;
        result->keptCount = static_cast<int>(r.kept.size());
        result->droppedCount = static_cast<int>(r.dropped.size());
        // A solve that stopped before the least squares (values not finite,
        // fewer than three readings) used none, whatever it was asked to do:
        // the flags must count what result->used counts.
        const std::vector<int> none;
        // Three cases: nothing used flags no reading, a robust solve flags those in kept, and a
        // plain solve passes null, which flags them all. With ten readings of which a robust solve
        // kept eight, eight flags are set. The empty vector is a named local because the pointer
        // must stay valid through the call below.
        const std::vector<int>* used = r.used == 0 ? &none : r.robust ? &r.kept : nullptr;
        fillReadings(perReading, count, r.deviations, used, r.outliers);
        return 1;
    } catch (...) {
        poorPivot(result, VERRIN_CONE_SEAT_INVALID_INPUT);
        return 0;
    }
}

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL
VerrinArticulationTest(const ReadingRecord* readings, int count, const double probe[3],
                       VerrinArticulationResult* result, VerrinConeSeatReading* perReading) {
    // The probe offset is required here, unlike in VerrinConeSeatShellFit, where null is a valid
    // choice.
    if (result == nullptr || probe == nullptr || count < 0 || (readings == nullptr && count > 0)) {
        poorArticulation(result, VERRIN_CONE_SEAT_INVALID_INPUT);
        return 0;
    }
    try {
        const ArticulationResult r =
            articulationTest(std::vector<ReadingRecord>(readings, readings + count),
                             Vec3{probe[0], probe[1], probe[2]});
        std::memset(result, 0, sizeof *result);
        result->good = r.good() ? 1 : 0;
        result->reasons = r.reasons;
        result->readings = r.readings;
        result->maxDeviationIndex = r.maxDeviationIndex;
        copy(r.probe, result->probe);
        copy(r.mean, result->mean);
        result->maxDeviation = r.maxDeviation;
        result->twoRms = r.twoRms;
        copy(r.range, result->range);
        result->outlierThreshold = r.outlierThreshold;
        result->outlierCount = static_cast<int>(r.outliers.size());
        result->deviationCount = static_cast<int>(r.deviations.size());
        // This test has no kept subset, so null is passed and each reading is flagged as used;
        // only the outlier flags tell them apart.
        fillReadings(perReading, count, r.deviations, nullptr, r.outliers);
        return 1;
    } catch (...) {
        poorArticulation(result, VERRIN_CONE_SEAT_INVALID_INPUT);
        return 0;
    }
}

VERRIN_ANALYSIS_API const char* VERRIN_ANALYSIS_CALL VerrinConeSeatReasonCode(unsigned reason) {
    const unsigned known = (1u << VERRIN_CONE_SEAT_REASON_COUNT) - 1u;
    // Accepts exactly one known bit. 4 & 3 is 0, so 4 passes this test; 6 & 5 is 4, so the
    // combination 6 gives an empty string. A caller with several reasons set must ask for them bit
    // by bit.
    if (reason == 0 || (reason & (reason - 1)) != 0 || (reason & ~known) != 0) return "";
    return reasonCode(reason);
}

// Needs only the reasons, used and rms of an earlier result, so the same solve can be judged
// against several limits without running it again. The return value says whether a decision was
// made; the verdict itself is in decision->decision.
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinPivotDecide(const VerrinPivotResult* result,
                                                               double limit,
                                                               VerrinConeSeatDecision* decision) {
    if (result == nullptr || decision == nullptr) {
        // Either pointer may be the null one; when decision is given, it is left undecided and not
        // with old contents.
        undecided(decision);
        return 0;
    }
    try {
        // Fewer than three readings leave nothing to decide: used is then 0.
        copyDecision(decidePivot(result->reasons, result->used, result->rms, limit), decision);
        return 1;
    } catch (...) {
        undecided(decision);
        return 0;
    }
}

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinArticulationDecide(
    const VerrinArticulationResult* result, double limit, VerrinConeSeatDecision* decision) {
    if (result == nullptr || decision == nullptr) {
        undecided(decision);
        return 0;
    }
    try {
        // Judges by the number of readings and twoRms, where VerrinPivotDecide takes the used
        // count and rms: the articulation result has no separate used count.
        copyDecision(decideArticulation(result->reasons, result->readings, result->twoRms, limit),
                     decision);
        return 1;
    } catch (...) {
        undecided(decision);
        return 0;
    }
}

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinConeSeatShellFit(const ReadingRecord* readings,
                                                                    int count,
                                                                    const double probe[3],
                                                                    VerrinConeSeatShell* shell) {
    if (shell == nullptr || count < 0 || (readings == nullptr && count > 0)) {
        unfitted(shell);
        return 0;
    }
    try {
        const std::vector<ReadingRecord> all(readings, readings + count);
        // Declared outside the if because fitShell receives its address; it must live until that
        // call returns. A null probe is passed on as null, not as a zero offset.
        Vec3 offset;
        if (probe != nullptr) offset = Vec3{probe[0], probe[1], probe[2]};
        const ShellFit fit = fitShell(all, probe != nullptr ? &offset : nullptr);
        unfitted(shell);
        // Set whether or not a shell was fitted. A return of 1 can therefore come with fitted 0,
        // where radius, centre, probe and rms stay NaN but the scatter and degrees of freedom are
        // those fitShell reported.
        shell->degreesOfFreedom = std::max(fit.degreesOfFreedom, 0);
        shell->scatter = fit.scatter;
        if (fit.fitted) {
            shell->fitted = 1;
            shell->notOnePoint = fit.notOnePoint ? 1 : 0;
            shell->radius = fit.radius;
            copy(fit.centre, shell->centre);
            copy(fit.probe, shell->probe);
            shell->rms = fit.rms;
        }
        return 1;
    } catch (...) {
        unfitted(shell);
        return 0;
    }
}

// out is both input and output: the caller sets the buffers and their capacities before the call,
// and must set lines to null or to an array with room for readingCapacity entries.
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinConvertPoses(const char* text, size_t length,
                                                                int format,
                                                                VerrinPoseConversion* out) {
    if (out == nullptr) return 0;
    // Negative capacities have to be refused here, because the casts to size_t further down would
    // turn -1 into a huge limit. A null buffer is fine with a capacity of 0.
    const bool badBuffers = out->readingCapacity < 0 || out->errorCapacity < 0 ||
                            (out->readingCapacity > 0 && out->readings == nullptr) ||
                            (out->errorCapacity > 0 && out->errors == nullptr);
    // Cleared before the remaining checks, so that a refused call does not leave the counts of an
    // earlier one.
    out->readingCount = 0;
    out->errorCount = 0;
    if ((text == nullptr && length > 0) || badBuffers ||
        (format != VERRIN_POSE_MATRIX && format != VERRIN_POSE_QUATERNION)) {
        return 0;
    }
    try {
        const ConvertedPoses poses = convertPoses(
            std::string_view(text == nullptr ? "" : text, length),
            format == VERRIN_POSE_MATRIX ? PoseFormat::matrix : PoseFormat::quaternion);
        const std::size_t readings =
            std::min(poses.readings.size(), static_cast<std::size_t>(out->readingCapacity));
        for (std::size_t i = 0; i < readings; ++i) {
            out->readings[i] = poses.readings[i];
            if (out->lines != nullptr) out->lines[i] = poses.lineNumbers[i];
        }
        const std::size_t errors =
            std::min(poses.errors.size(), static_cast<std::size_t>(out->errorCapacity));
        for (std::size_t i = 0; i < errors; ++i) {
            out->errors[i].line = poses.errors[i].line;
            copyReason(poses.errors[i].reason, out->errors[i].reason);
        }
        // The counts are the totals found, not the numbers written. With room for 100 readings and
        // 250 in the text, the first 100 are stored and readingCount is 250, which tells the
        // caller to repeat with larger buffers. Capacities of 0 just count.
        out->readingCount = static_cast<int>(poses.readings.size());
        out->errorCount = static_cast<int>(poses.errors.size());
        return 1;
    } catch (...) {
        out->readingCount = 0;
        out->errorCount = 0;
        return 0;
    }
}

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinRotationToZxzAngles(const double rotation[9],
                                                                       double angles[3]) {
    // Filled before any check on the rotation, so that each failure leaves NaN in the angles. Only
    // finiteness is tested below; the caller must see to it that the nine values form a rotation.
    if (angles != nullptr) fillNaN(angles, 3);
    if (rotation == nullptr || angles == nullptr) return 0;
    Rotation r;
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(rotation[i])) return 0;
        // The nine values are read row by row: index 5 goes to row 1, column 2.
        r.m[i / 3][i % 3] = rotation[i];
    }
    const EulerAngles a = zxzAngles(r);
    angles[0] = a.first;
    angles[1] = a.second;
    angles[2] = a.third;
    return 1;
}

}  // extern "C"
