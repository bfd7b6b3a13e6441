// The cone-seat solves of the analysis library (verrin_analysis.h) in the
// shapes the reports and the programs work with: the C records with their
// per-reading arrays gathered into lists of indices.
#pragma once

#include <limits>
#include <vector>

#include "geometry/geometry.h"
#include "verrin/verrin_analysis.h"

namespace verrin::tools {

inline constexpr int pivotUnknownCount = 6;
inline constexpr int pivotSolvableReadings = VERRIN_PIVOT_SOLVABLE_READINGS;
inline constexpr int pivotMinimumReadings = VERRIN_PIVOT_MINIMUM_READINGS;
inline constexpr int articulationMinimumReadings = VERRIN_ARTICULATION_MINIMUM_READINGS;
inline constexpr int coneSeatMinimumDegreesOfFreedom = VERRIN_CONE_SEAT_MINIMUM_DEGREES_OF_FREEDOM;
inline constexpr double pivotMaximumConditionNumber = VERRIN_PIVOT_MAXIMUM_CONDITION_NUMBER;
inline constexpr double ransacDefaultThreshold = VERRIN_PIVOT_DEFAULT_THRESHOLD;
inline constexpr double coneSeatMaximumRms = VERRIN_CONE_SEAT_MAXIMUM_RMS;

enum ConeSeatReason : unsigned {
    reasonInvalidInput = VERRIN_CONE_SEAT_INVALID_INPUT,
    reasonTooFewReadings = VERRIN_CONE_SEAT_TOO_FEW_READINGS,
    reasonRankDeficient = VERRIN_CONE_SEAT_RANK_DEFICIENT,
    reasonIllConditioned = VERRIN_CONE_SEAT_ILL_CONDITIONED,
    reasonOutliers = VERRIN_CONE_SEAT_OUTLIERS,
    reasonNoConsensus = VERRIN_CONE_SEAT_NO_CONSENSUS,
    reasonNotOnePoint = VERRIN_CONE_SEAT_NOT_ONE_POINT,
    reasonScatterTooLarge = VERRIN_CONE_SEAT_SCATTER_TOO_LARGE,
};
// The set bits of reasons, lowest first.
std::vector<unsigned> coneSeatReasonBits(unsigned reasons);

struct Deviation {
    int index = 0;  // 0-based, in the readings passed in
    double distance = 0.0;
};

// No limit given: the figures are reported and nothing is decided.
inline constexpr double noLimit = std::numeric_limits<double>::quiet_NaN();

struct PivotResult {
    VerrinPivotResult c{};
    std::vector<double> deviations;   // of every reading, when worked out (c.deviationCount)
    std::vector<Deviation> outliers;  // ascending index
    std::vector<int> kept;            // RANSAC only, ascending
    std::vector<int> dropped;
    VerrinConeSeatShell shell{};        // of the readings solved on
    VerrinConeSeatDecision decision{};  // of c.rms against the limit
    // No reason against the recording: the figures can be used. Whether they
    // are good enough is the decision's to say.
    bool sound() const { return c.reasons == 0; }
};

struct ArticulationResult {
    VerrinArticulationResult c{};
    std::vector<double> deviations;
    std::vector<Deviation> outliers;
    VerrinConeSeatShell shell{};
    VerrinConeSeatDecision decision{};  // of c.twoRms against the limit
    bool sound() const { return c.reasons == 0; }
};

struct PivotOptions {
    bool robust = false;
    double ransacThreshold = ransacDefaultThreshold;
    double limit = noLimit;  // the arm's maximum permissible error for the pivot's rms
};

PivotResult solvePivot(const std::vector<ReadingRecord>& readings,
                       const PivotOptions& options = {});
// limit: the arm's maximum permissible error for twoRms, or noLimit.
ArticulationResult articulationTest(const std::vector<ReadingRecord>& readings, Vec3 probe,
                                    double limit = noLimit);

inline Vec3 vec3(const double (&v)[3]) { return {v[0], v[1], v[2]}; }

}  // namespace verrin::tools
