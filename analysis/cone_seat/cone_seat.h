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

// Not one point: readings that are not of a ball held in one seat, such as
// touches around a sphere, put the ball centres on a sphere (of the sphere's
// radius plus the ball's) instead of scattering them about one point. Fitting
// that sphere (centre, radius, and for the pivot the offset too) then leaves
// residuals far smaller than the scatter about the one point. Under noise
// alone no sphere does much better than the point: the ball centres are a
// cloud, their RMS distance from the point about 1.6 sigma and from the best
// sphere through the cloud about 0.7 sigma, a ratio near 2.5 (simulated
// seats of 20 to 500 readings, any cone, stay below 3.5 ; touches around a
// sphere give hundreds). The recording is not of one point when the scatter is
// above this many times the sphere's residual RMS, with at least
// coneSeatMinimumDegreesOfFreedom left to the sphere (7 unknowns for the
// pivot, 4 for the articulation test) so that its RMS is known to 20 %.
inline constexpr double shellScatterFactor = 10.0;
inline constexpr double shellRadiusToScatter = 3.0;
// Far above any arm's noise: arms repeat a seated point to 0.01 to 0.2 mm
// (2 RMS); an RMS distance from the common point above 1 mm (2 RMS above
// 2 mm, ten times the loosest arm) is no seated ball, however few the
// readings (the sphere test above needs 20 or 17).
inline constexpr double coneSeatMaximumRms = 1.0;

// Reason bits of a verdict, each with its code (reasonCode).
enum ConeSeatReason : unsigned {
    reasonInvalidInput = 1u << 0,     // "invalid-input": a value not finite
    reasonTooFewReadings = 1u << 1,   // "too-few-readings"
    reasonRankDeficient = 1u << 2,    // "rank-deficient": orientations too alike, rank below 6
    reasonIllConditioned = 1u << 3,   // "ill-conditioned": condition number above the limit
    reasonOutliers = 1u << 4,         // "outliers": readings beyond the outlier threshold
    reasonNoConsensus = 1u << 5,      // "no-consensus": RANSAC found no solvable set
    reasonNotOnePoint = 1u << 6,      // "not-one-point": the ball centres lie on a sphere
    reasonScatterTooLarge = 1u << 7,  // "scatter-too-large": RMS above coneSeatMaximumRms
};
inline constexpr int coneSeatReasonCount = 8;
const char* reasonCode(unsigned bit);
std::vector<unsigned> coneSeatReasonBits(unsigned reasons);

struct Deviation {
    int index = 0;  // 0-based, in the readings passed in
    double distance = 0.0;
};

// The sphere the ball centres of a recording lie on best, by Levenberg-
// Marquardt on the radial residuals |R_i p + t_i - c| - radius (the offset p
// adjusted too when none is given), from the one-point solution and the
// closed-form sphere through its ball centres.
struct ShellFit {
    bool fitted = false;       // the fit converged to finite values
    int degreesOfFreedom = 0;  // readings - 7 (offset free) or readings - 4
    double radius = 0.0;
    Vec3 centre{};
    Vec3 probe{};          // the fit's offset (the one given, when given)
    double rms = 0.0;      // sqrt(sum of squared radial residuals / degreesOfFreedom)
    double scatter = 0.0;  // RMS distance of the ball centres from the one point
    bool notOnePoint = false;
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
    ShellFit shell;            // of the readings solved on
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
    ShellFit shell;
    unsigned reasons = 0;
    bool good() const { return reasons == 0; }
};

ArticulationResult articulationTest(const std::vector<ReadingRecord>& readings, Vec3 probe);

// The outlier threshold of a set of distances from a common point (see
// coneSeatOutlierFactor); NaN for none.
double coneSeatOutlierThreshold(const std::vector<double>& distances);

// The sphere of the ball centres of readings: probe null fits the offset as
// well (the pivot's question), otherwise the offset given is kept (the
// articulation test's). Not fitted for non-finite values, fewer readings than
// unknowns, or orientations that do not determine the offset.
ShellFit fitShell(const std::vector<ReadingRecord>& readings, const Vec3* probe);

// A figure decided against a limit, with what the decision rests on.
struct ScatterDecision {
    double figure = 0.0;               // the pivot's rms, the articulation test's twoRms
    double expandedUncertainty = 0.0;  // k = 2 (scatter_uncertainty.h); NaN unknown
    int degreesOfFreedom = 0;
    double limit = 0.0;  // NaN: none
    int decision = 0;    // Conformity as int
};

// The guard-band decision of a result's figure against limit (NaN or not
// positive: no limit). A recording with reasons never conforms: where the
// figure and U would, the decision is undecided.
ScatterDecision decidePivot(unsigned reasons, int used, double rms, double limit);
ScatterDecision decideArticulation(unsigned reasons, int readings, double twoRms, double limit);

}  // namespace verrin::analysis
