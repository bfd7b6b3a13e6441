// Re-verification of an arm with its calibrated probe: probing size and form
// on a calibrated test sphere, articulated location, and length error on a
// calibrated bar (the tests of ISO 10360-12 and ASME B89.4.22).
//
// Every test starts from the ball centres R_i p + t_i of its readings, split
// into groups: the positions of the test sphere, the articulations of the
// arm, or the two ends of the bar in each of its positions. A group is a
// sphere touched from outside (a least-squares sphere of its ball centres) or,
// when its ball centres all lie together, a cone seat (their mean).
//
// Each figure comes with its expanded uncertainty (k = 2) and is decided
// against the user's maximum permissible error by decideConformity. A
// recording that cannot support a test (too few points or groups, a
// certificate that contradicts the points) is judged poor with its reasons,
// and is never reported as conforming.
#pragma once

#include <string>
#include <vector>

#include "decision/conformity.h"
#include "geometry/geometry.h"
#include "verrin/verrin.h"

namespace verrin::analysis {

using tools::Vec3;

// The reasons a verification recording is poor (bits).
inline constexpr unsigned verificationInvalidInput = 1u << 0;         // not finite, or a bad radius
inline constexpr unsigned verificationTooFewPoints = 1u << 1;         // a group below the minimum
inline constexpr unsigned verificationTooFewGroups = 1u << 2;         // positions or articulations
inline constexpr unsigned verificationArtefactContradicts = 1u << 3;  // certificate vs points
inline constexpr unsigned verificationNoFit = 1u << 4;                // a group's fit did not end
inline constexpr unsigned verificationMissingEnd = 1u << 5;           // a bar position with one end
inline constexpr unsigned verificationPoorCoverage = 1u << 6;         // touches on a small cap

// "invalid-input", "too-few-points", "too-few-positions", "artefact-contradicts",
// "no-fit", "missing-end", "poor-coverage"; "" for other bits.
const char* verificationReasonCode(unsigned bit);

// A sphere needs four points; ten per group keep the radius's standard error
// from the residuals within about 25 % (6 degrees of freedom). The standard's
// pattern has 25.
inline constexpr int verificationMinimumPoints = 10;
// Ball centres whose RMS distance from their mean is below this (mm) are a
// cone seat, not a sphere: a test sphere of 10 mm or more, touched by a ball
// of 1 mm or more, keeps its ball centres at least 5 mm from their mean, while
// a seated ball repeats to a few hundredths.
inline constexpr double seatSpread = 1.0;
// The certificate contradicts the points when the measured diameter differs
// from it by more than this (mm): arms are specified to a few hundredths, so
// a difference of half a millimetre is another sphere or another probe ball.
inline constexpr double diameterContradiction = 0.5;
// A position's touches must reach this far (degrees) from their mean
// direction about the fitted centre: the standard's pattern reaches 90 (a
// hemisphere), its first ten points about 60. Touches on a smaller cap fit a
// sphere whose size is mostly the noise's, and whose form says nothing of
// the rest of the sphere.
inline constexpr double verificationMinimumCoverage = 45.0;
// The same for a calibrated length: 1 mm, or 1e-3 of the length when longer.
inline constexpr double lengthContradiction = 1.0;
inline constexpr double lengthContradictionRelative = 1e-3;

// The least-squares sphere of points: centre and radius minimising the sum of
// squared distances |x_i - c| - r, by Gauss-Newton from the algebraic fit.
struct SphereFit {
    bool ok = false;
    Vec3 centre;
    double radius = 0.0;
    double rms = 0.0;  // of the radial deviations
    // sigma^2 (J^T J)^-1, sigma^2 = sum of squares / (n - 4); order x, y, z, r.
    double covariance[4][4] = {};
    std::vector<double> deviations;  // |x_i - c| - r, in the points' order
    int iterations = 0;
};
SphereFit fitSphere(const std::vector<Vec3>& points);

// Where a group of ball centres puts its artefact: a sphere's centre, or a
// seat's mean, with the covariance of that point.
struct GroupCentre {
    bool ok = false;
    bool seat = false;
    Vec3 centre;
    double covariance[3][3] = {};
    double degreesOfFreedom = 0.0;  // of the covariance's sigma
    SphereFit fit;                  // of a sphere
};
GroupCentre groupCentre(const std::vector<Vec3>& ballCentres);

// ---- Probing size and form ------------------------------------------------

struct ProbingPosition {
    int label = 0;
    int points = 0;
    Vec3 centre;
    double diameter = 0.0;   // of the sphere's surface: 2 (r_fit - ball radius)
    double sizeError = 0.0;  // diameter minus the certificate's
    double sizeUncertainty = 0.0;
    double formError = 0.0;  // range of the radial deviations
    double formUncertainty = 0.0;
    double rms = 0.0;
    std::vector<int> indices;  // of the readings
    std::vector<double> deviations;
};

struct ProbingResult {
    unsigned reasons = 0;
    int readings = 0;
    int pointsPerPosition = 0;  // the fewest of any position
    std::vector<ProbingPosition> positions;
    int worstSize = -1;  // index into positions
    int worstForm = -1;
    double sizeError = 0.0;
    double sizeUncertainty = 0.0;
    double formError = 0.0;
    double formUncertainty = 0.0;
    Conformity sizeDecision = Conformity::noLimit;
    Conformity formDecision = Conformity::noLimit;
    std::string sizeDesignation;
    std::string formDesignation;
    bool good() const { return reasons == 0; }
};

// groups: the group label of each reading (a position of the test sphere).
// diameter and its expanded uncertainty from the certificate; limits NaN for
// none.
ProbingResult probingSizeForm(const std::vector<ReadingRecord>& readings,
                              const std::vector<int>& groups, Vec3 probe, double ballRadius,
                              double diameter, double diameterUncertainty, double sizeLimit,
                              double formLimit);

// ---- Articulated location -------------------------------------------------

struct LocationGroup {
    int label = 0;
    int points = 0;
    bool seat = false;
    Vec3 centre;
    double distance = 0.0;  // from the mean of the centres
    double distanceUncertainty = 0.0;
    std::vector<int> indices;
    std::vector<double> deviations;  // radial deviations of a sphere, distances of a seat
};

struct LocationResult {
    unsigned reasons = 0;
    int readings = 0;
    int pointsPerArticulation = 0;
    std::vector<LocationGroup> articulations;
    Vec3 mean;
    int worst = -1;
    double maxDistance = 0.0;        // largest distance of a centre from the mean
    double figure = 0.0;             // 2 maxDistance: the diameter about the mean
    double uncertainty = 0.0;        // of the figure
    Vec3 range;                      // of the centres along X, Y, Z
    double largestSeparation = 0.0;  // of two centres
    Conformity decision = Conformity::noLimit;
    std::string designation;
    bool good() const { return reasons == 0; }
};

inline constexpr int locationMinimumArticulations = 3;

LocationResult articulatedLocation(const std::vector<ReadingRecord>& readings,
                                   const std::vector<int>& groups, Vec3 probe, double limit);

// ---- Length error ---------------------------------------------------------

struct LengthPosition {
    int label = 0;
    int points[2] = {0, 0};
    Vec3 ends[2];
    double length = 0.0;
    double error = 0.0;  // measured minus calibrated
    double uncertainty = 0.0;
    std::vector<int> indices[2];
};

struct LengthResult {
    unsigned reasons = 0;
    int readings = 0;
    std::vector<LengthPosition> positions;
    int worst = -1;
    double error = 0.0;  // the largest in magnitude, with its sign
    double uncertainty = 0.0;
    Conformity decision = Conformity::noLimit;
    std::string designation;
    bool good() const { return reasons == 0; }
};

// ends: 1 or 2 for each reading, the end of the bar it touched; groups its
// position.
LengthResult lengthError(const std::vector<ReadingRecord>& readings, const std::vector<int>& groups,
                         const std::vector<int>& ends, Vec3 probe, double calibratedLength,
                         double lengthUncertainty, double limit);

}  // namespace verrin::analysis
