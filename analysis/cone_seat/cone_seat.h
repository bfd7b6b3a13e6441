// Cone-seat procedures: the probe ball sits in a kinematic seat while the arm
// turns through many articulations, so the ball centre R_i p + t_i of every
// reading is the same point.
//
// Pivot calibration solves R_i p - c = -t_i, 3N rows in the six unknowns
// (offset p in the last link's frame, seat point c in the arm's frame), by
// Householder QR and an SVD of its triangular factor; optionally RANSAC first
// picks the readings that agree. The articulation test takes a known offset
// and reports how far the ball centres scatter about their mean.
//
// Nothing here throws or crashes on what a readings file can hold: readings
// that are not finite, too few, identical or all alike give a poor verdict
// with reasons and values that are NaN where they cannot be told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "verrin/verrin.h"

namespace verrin::analysis {

using tools::Vec3;

// Unknowns: offset X, Y, Z and seat X, Y, Z.
inline constexpr int pivotUnknownCount = 6;

// Two readings give six equations but never six independent ones: the
// difference of their rows, (R_1 - R_2) p = t_2 - t_1, loses the component
// along the axis of the relative turn. Three readings turned about two
// different axes determine everything.
inline constexpr int pivotSolvableReadings = 3;

// Same reasoning as the calibration check's minimum: sigma from the residuals
// has a relative standard error of about 1 / sqrt(2 dof), and 13 degrees of
// freedom keep it within 20 %. The pivot has 3N - 6 of them, so 7 readings
// (15); the articulation test 3N - 3 (the mean takes three), so 6 (15).
inline constexpr int coneSeatMinimumDegreesOfFreedom = 13;
inline constexpr int pivotMinimumReadings = 7;
inline constexpr int articulationMinimumReadings = 6;

// Singular values below this fraction of the largest count as zero (rank).
// Rounding leaves about 1e-15 of the largest in a rank-deficient system of
// 3N rows; a recording turned through even 0.01 degree keeps about 1e-4.
// 1e-10 is far from both.
inline constexpr double pivotRankTolerance = 1e-10;

// The system's columns are dimensionless (rotation entries and -I), so its
// condition number says how much worse the worst-determined combination of
// offset and seat is known than the best. Recordings of simulate --seat with
// free roll and the probe's axis within a cone of 45 degrees give about 3.5,
// within 20 degrees about 8, within 10 degrees about 16; within 3 degrees
// with a roll of +-3 about 55 (the reference recordings of tests/analysis/cone_seat
// agree). Beyond 15 the worst combination is known more than four times
// worse than with a good spread: tilt and roll the arm further round the
// seat.
inline constexpr double pivotMaximumConditionNumber = 15.0;

// Outliers: the distance of a ball centre from the seat, under Gaussian noise
// of sigma per coordinate, is sigma times a chi variable of three degrees of
// freedom, whose median is 1.5382 sigma. A distance beyond 5 robust sigmas
// (median / 1.5382) has a chance of 1.4e-5 under pure noise: a false alarm in
// about one of 1000 recordings of 60 readings; a slip of the ball in the seat
// by five times the noise is still seen.
inline constexpr double chi3MedianToSigma = 1.5382;
inline constexpr double coneSeatOutlierFactor = 5.0;
// No reading within this distance (the readings' length unit, mm for arm
// data) of the common point is an outlier, however small the spread: arms
// repeat a point to 0.01 to 0.05 mm, and noise-free data has a spread of 0.
inline constexpr double coneSeatOutlierFloor = 0.001;

// RANSAC: a reading agrees with a trial fit when its ball centre is within
// this distance of the trial seat (mm). An arm repeats a seated point to
// 0.01 to 0.05 mm (2 RMS), so sound readings lie well within 0.25 mm of a
// fit made from three other sound readings that are turned apart; a ball
// that slipped out of the seat or a reading taken in flight is millimetres
// off. Recordings noisier than that need a larger --threshold.
inline constexpr double ransacDefaultThreshold = 0.25;
// Fixed seed: the same file always keeps the same readings.
inline constexpr std::uint64_t ransacSeed = 14;
// Enough trials that, with half the readings bad, a minimal set of three
// good readings is drawn with probability 1 - 1e-4 (log 1e-4 / log(1 -
// 0.125) = 69), adaptive on the best consensus found so far, capped at 2000.
inline constexpr double ransacConfidence = 0.9999;
inline constexpr int ransacMinimumTrials = 69;
inline constexpr int ransacMaximumTrials = 2000;

// Reason bits of a verdict, each with its code (reasonCode).
enum ConeSeatReason : unsigned {
    reasonInvalidInput = 1u << 0,    // "invalid-input": a value not finite
    reasonTooFewReadings = 1u << 1,  // "too-few-readings"
    reasonRankDeficient = 1u << 2,   // "rank-deficient": orientations too alike, rank below 6
    reasonIllConditioned = 1u << 3,  // "ill-conditioned": condition number above the limit
    reasonOutliers = 1u << 4,        // "outliers": readings beyond the outlier threshold
    reasonNoConsensus = 1u << 5,     // "no-consensus": RANSAC found no solvable set
};
const char* reasonCode(unsigned bit);
std::vector<unsigned> coneSeatReasonBits(unsigned reasons);

struct Deviation {
    int index = 0;  // 0-based, in the readings passed in
    double distance = 0.0;
};

struct PivotResult {
    int readings = 0;  // the readings passed in
    int used = 0;      // the readings solved on (all, or RANSAC's kept)
    bool solved = false;
    Vec3 probe{};  // offset in the last link's frame; NaN when not solved
    Vec3 seat{};
    double rms = 0.0;            // of the distances |R_i p + t_i - c|
    double rmsComponents = 0.0;  // over the 3N coordinates: rms / sqrt(3)
    double maxDeviation = 0.0;
    int maxDeviationIndex = -1;
    std::vector<double> deviations;  // of every reading passed in, from the seat
    double singularValues[pivotUnknownCount] = {};
    int rank = 0;
    double conditionNumber = 0.0;  // infinite when rank deficient
    Vec3 probeStandardError{};     // NaN when the residuals cannot tell
    Vec3 seatStandardError{};
    double outlierThreshold = 0.0;
    std::vector<Deviation> outliers;  // among the readings solved on
    // RANSAC only.
    bool robust = false;
    double ransacThreshold = 0.0;
    int ransacTrials = 0;
    std::vector<int> kept;     // 0-based indices
    std::vector<int> dropped;  // 0-based indices
    unsigned reasons = 0;
    bool good() const { return reasons == 0; }
};

struct PivotOptions {
    bool robust = false;
    double ransacThreshold = ransacDefaultThreshold;
    std::uint64_t seed = ransacSeed;
};

PivotResult solvePivot(const std::vector<ReadingRecord>& readings,
                       const PivotOptions& options = {});

struct ArticulationResult {
    int readings = 0;
    Vec3 probe{};
    Vec3 mean{};
    std::vector<double> deviations;  // |R_i p + t_i - mean| of every reading
    double maxDeviation = 0.0;
    int maxDeviationIndex = -1;
    double twoRms = 0.0;  // 2 sqrt(mean of the squared deviations)
    Vec3 range{};         // largest minus smallest coordinate of the ball centres
    double outlierThreshold = 0.0;
    std::vector<Deviation> outliers;
    unsigned reasons = 0;
    bool good() const { return reasons == 0; }
};

ArticulationResult articulationTest(const std::vector<ReadingRecord>& readings, Vec3 probe);

// The outlier threshold of a set of distances from a common point (see
// coneSeatOutlierFactor); NaN for none.
double coneSeatOutlierThreshold(const std::vector<double>& distances);

}  // namespace verrin::analysis
