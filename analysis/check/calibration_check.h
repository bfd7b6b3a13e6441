// The calibration check behind verrin_check.h, in C++: the thresholds of its
// verdict and the two operations the C functions wrap.
#pragma once

#include <memory>

#include "verrin/verrin_check.h"

namespace verrin::check {

// Unknowns: probe offset X, Y, Z and sphere centre X, Y, Z.
inline constexpr int unknownCount = 6;

// The estimate of sigma from the residuals has a relative standard error of
// about 1 / sqrt(2 dof); 13 degrees of freedom keep it within 20 %, so the
// uncertainty reported is itself good to a fifth. Fewer, and a low RMS says
// little (6 readings fit 6 unknowns exactly and leave an RMS of 0).
inline constexpr int minimumDegreesOfFreedom = 13;

// J's columns are dimensionless (unit directions and their rotations), so its
// condition number compares directly how well the best- and the worst-
// determined combinations of the unknowns are known. Touches from all six
// instruction groups give about 2; group 2, 3, 4, 5 or 6 alone gives 15 to 45
// (the perpendicular group 5, which confounds the probe's length with the
// radii, the most). Beyond 10 some combination is known five times worse
// than with a full procedure.
inline constexpr double maximumConditionNumber = 10.0;

// Touch directions spread over the whole sphere have a scatter of 1/3 in
// every direction, a full procedure about 0.2. Below 0.02 (a spread of about
// 8 degrees out of one plane) every touch lies near one circle of the sphere
// and the centre is not fixed across it: the horizontal groups 3 and 4 alone
// give about 0.005.
inline constexpr double minimumDirectionScatter = 0.02;

// A cone of half-angle 90 degrees is a hemisphere: every touch came from one
// side. The stem keeps the bottom free, which leaves about 50 degrees empty
// in a full procedure.
inline constexpr double maximumEmptyCone = 90.0;

// Without turning the last link the offset cannot be told from the centre
// (tip = position + R offset, with R constant). A full procedure turns the
// probe's axis through about 75 degrees RMS, group 2 alone (always pointing
// down) through about 4; below 10 the offset is barely seen.
inline constexpr double minimumOrientationSpread = 10.0;

// Outliers: a residual more than this many robust standard deviations
// (1.4826 x MAD, confirmed by the spread of the residuals inside that band)
// from the median. With Gaussian noise five gives a false alarm in about 3 of
// 10 000 calibrations of 500 readings, and still flags a touch five times the
// noise off. The confirmation keeps a MAD that came out low by chance in a
// small set from flagging ordinary noise.
inline constexpr double outlierFactor = 5.0;
// Noise-free readings have a MAD of almost 0, and the threshold needs a floor
// that is a property of the readings, never of the target (a loose target
// would hide a touch millimetres off). 1e-9 of the largest coordinate (plus
// the radii): far above the rounding of the arithmetic (1e-16 relative, some
// 1e-13 after a solve) and about the rounding of six decimals on coordinates
// of a few hundred millimetres, far below the noise of any arm.
inline constexpr double noiseFloorOfScale = 1e-9;

// The readings' robust spread is known to within 20 % from 13 degrees of
// freedom on; a stated repeatability of the arm above three times it does not
// describe these readings (arms often do better than stated, rarely three
// times better), and counts only up to there: an arm stated far worse than
// its readings show would otherwise raise the threshold over gross errors.
inline constexpr double statedNoiseOfSpread = 3.0;

// A target this many times the readings' noise judges nothing: a probe two
// sigma of about 2.5 noise meets it whatever the touches were, and so does a
// fit with one gross touch among sixty.
inline constexpr double loosestTargetToNoise = VERRIN_CHECK_LOOSEST_TARGET_TO_NOISE;

// The library's answer is no fit of the readings (the solve diverged) when its
// offset is longer than this many times the size of the cloud of link
// positions plus the radii (a probe is never a hundred times longer than the
// region its link moved through while touching one sphere), or when the RMS
// of its residuals exceeds that size itself (the fitted sphere is nowhere
// near the ball centres).
inline constexpr double divergedOffsetOfExtent = 100.0;

// The library's offset is away from the optimum when it is more than three
// standard errors from it (outside where the optimum's own noise puts it
// with 99.7 % probability on one axis)...
inline constexpr double awayStandardErrors = 3.0;
// ... and further than ten times the library's convergence threshold on its
// adjustments (1e-5): closer than that, the two answers agree within the
// library's own stopping rule.
inline constexpr double awayFloor = 1e-4;

// The expanded uncertainty's coverage factor.
inline constexpr double coverageFactor = 2.0;

struct Options {
    double armSigma = 0.0;  // not stated: 0
};

// What the check works out from the readings and the radii alone, whatever
// answer it judges: each reading's pose and the joint optimum from the
// closed-form start. A host that judges the same readings more than once (a
// screening from the starting values before a run, the run's answer after it,
// the starting values themselves) keeps one memo across those calls and each
// works this out once. The memo holds a copy of the readings it was worked out
// from and is used only where the readings and radii are the same to the bit,
// so the results are those of calls without it. One thread at a time.
class ReadingsMemo {
public:
    ReadingsMemo();
    ~ReadingsMemo();
    ReadingsMemo(const ReadingsMemo&) = delete;
    ReadingsMemo& operator=(const ReadingsMemo&) = delete;

    struct State;
    State& state() { return *state_; }
    // How many times the poses and the closed-form optimum were worked out
    // rather than taken from the memo.
    int posesWorkedOut() const;
    int optimaWorkedOut() const;

private:
    std::unique_ptr<State> state_;
};

// How much of the check a call works out.
enum class Extent {
    whole,
    // The joint optimum, its RMS and the outliers at it (or at the answer
    // without one) only: no covariance, coverage or distance from the
    // optimum, and no verdict (good and reasons are not to be read).
    optimumAndOutliers,
};

void judge(const VerrinCheckInput& input, const Options& options, VerrinCheckResult& result,
           VerrinCheckFindings& findings, ReadingsMemo* memo = nullptr,
           Extent extent = Extent::whole);

bool startingValues(const ReadingRecord* readings, int count, double probeRadius,
                    double sphereRadius, double probe[3], double sphere[3],
                    ReadingsMemo* memo = nullptr);

// VerrinCheckCalibrationWithOptions and VerrinCheckStartingValues with a memo
// (may be null) and, for the first, an extent: the same results, and nothing
// thrown.
int checkCalibration(const VerrinCheckInput* input, const VerrinCheckOptions* options,
                     VerrinCheckResult* result, VerrinCheckFindings* findings, ReadingsMemo* memo,
                     Extent extent = Extent::whole);
int checkStartingValues(const ReadingRecord* readings, int count, double probeRadius,
                        double sphereRadius, double probe[3], double sphere[3], ReadingsMemo* memo);

}  // namespace verrin::check
