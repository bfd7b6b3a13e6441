// The cone-seat solves of the analysis library (verrin_analysis.h) in the
// shapes the reports and the programs work with: the C records with their
// per-reading arrays gathered into lists of indices.
#pragma once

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

enum ConeSeatReason : unsigned {
    reasonInvalidInput = VERRIN_CONE_SEAT_INVALID_INPUT,
    reasonTooFewReadings = VERRIN_CONE_SEAT_TOO_FEW_READINGS,
    reasonRankDeficient = VERRIN_CONE_SEAT_RANK_DEFICIENT,
    reasonIllConditioned = VERRIN_CONE_SEAT_ILL_CONDITIONED,
    reasonOutliers = VERRIN_CONE_SEAT_OUTLIERS,
    reasonNoConsensus = VERRIN_CONE_SEAT_NO_CONSENSUS,
};
// The set bits of reasons, lowest first.
std::vector<unsigned> coneSeatReasonBits(unsigned reasons);

struct Deviation {
    int index = 0;  // 0-based, in the readings passed in
    double distance = 0.0;
};

struct PivotResult {
    VerrinPivotResult c{};
    std::vector<double> deviations;   // of every reading, when worked out (c.deviationCount)
    std::vector<Deviation> outliers;  // ascending index
    std::vector<int> kept;            // RANSAC only, ascending
    std::vector<int> dropped;
    bool good() const { return c.reasons == 0; }
};

struct ArticulationResult {
    VerrinArticulationResult c{};
    std::vector<double> deviations;
    std::vector<Deviation> outliers;
    bool good() const { return c.reasons == 0; }
};

struct PivotOptions {
    bool robust = false;
    double ransacThreshold = ransacDefaultThreshold;
};

PivotResult solvePivot(const std::vector<ReadingRecord>& readings,
                       const PivotOptions& options = {});
ArticulationResult articulationTest(const std::vector<ReadingRecord>& readings, Vec3 probe);

inline Vec3 vec3(const double (&v)[3]) { return {v[0], v[1], v[2]}; }

}  // namespace verrin::tools
