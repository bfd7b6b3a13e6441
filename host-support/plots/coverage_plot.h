// Where the touches of a calibration came from: each reading's touch
// direction (the unit vector from the sphere centre to its probe-ball centre,
// at the calibration check's optimum) on the two halves of the sphere in
// Lambert's equal-area projection, coloured by instruction group, with the
// check's outliers and its widest untouched cone. The verrin command draws it
// as SVG; the Windows host draws the same figure with GDI from the same data.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "reports/calibration_report.h"
#include "verrin/verrin.h"
#include "verrin/verrin_check.h"

namespace verrin::tools {

// A reading whose instruction group is not known.
inline constexpr int unknownTouchGroup = 0;

struct CoverageTouch {
    int reading = 0;                // 0-based index among the readings used
    int line = 0;                   // its line in the readings file, 0 when none
    int group = unknownTouchGroup;  // 1 to 6
    bool outlier = false;           // one of the check's outliers
    Vec3 direction;                 // unit vector, sphere centre to ball centre
};

// The direction in which the probe offset is known worst: the longest axis
// of its 95 % coverage ellipsoid, which lies in the probe's frame, turned into
// the arm's frame by the readings' rotations. A touch's residual moves with
// the offset along R^T n (n its touch direction, R its rotation), so a touch
// whose direction lies along R a pins the offset's component along a down
// best; either end of the axis does.
struct WorstDirection {
    Vec3 direction;              // unit, the arm's frame, z >= 0 (its opposite as well)
    Vec3 probeAxis;              // unit, the probe's frame: the ellipsoid's longest axis
    double expanded = 0.0;       // U along it, k = 2
    double semiAxis = 0.0;       // the 95 % ellipsoid's longest semi-axis
    double spreadDegrees = 0.0;  // RMS angle of the readings' turned axes from direction
    bool monteCarlo = false;     // Monte Carlo's ellipsoid, else the linearised one
    bool partial = false;        // of a Monte Carlo that was stopped
};

// The arm-frame direction of probeAxis (unit, the probe's frame) over the
// readings' rotations: the principal axis of the turned axes R_i a, with the
// RMS angle of them about it; expanded and semiAxis as given. None without
// readings or for an axis that is not a unit vector.
std::optional<WorstDirection> worstDirectionOf(const std::vector<ReadingRecord>& readings,
                                               const Vec3& probeAxis, double expanded,
                                               double semiAxis);

struct TouchCoverage {
    // The readings that have a direction (a ball centre away from the sphere
    // centre), in their order.
    std::vector<CoverageTouch> touches;
    int readings = 0;          // the readings used, with a direction or not
    bool groupsKnown = false;  // every reading has its instruction group
    bool atOptimum = false;    // at the check's optimum; else at the library's answer
    // The check's widest untouched cone: its half-angle in degrees (NaN when
    // the check could not tell) and the test direction it opens about (none
    // when there is no touch to open it).
    double emptyCone = std::numeric_limits<double>::quiet_NaN();
    std::optional<Vec3> emptyConeAxis;
    // Where the uncertainty was worked out: the offset's worst direction.
    std::optional<WorstDirection> worst;
};

// The touch directions of the readings a check judged: at the check's
// optimum, or at the library's answer (probe, sphere) where the check found
// none, as the check itself does. groups: the instruction group (1 to 6) of
// each reading where the order they were taken in tells it, else empty.
// lineNumbers: the file line of each reading, or empty.
TouchCoverage touchCoverage(const std::vector<ReadingRecord>& readings,
                            const std::vector<int>& lineNumbers, const VerrinCheckResult& check,
                            const BallValues& probe, const BallValues& sphere,
                            const std::vector<int>& groups = {});
// The same for a finished run: its readings, its check and its answer (no
// touches without a check), with the offset's worst direction when the run's
// uncertainty was worked out (Monte Carlo's ellipsoid where it ran).
TouchCoverage touchCoverage(const CalibrationReport& report,
                            const std::vector<ReadingRecord>& readings,
                            const std::vector<int>& groups = {});

// A point of a panel: x to the right, y up the page, on the disc of radius 1
// whose rim is the equator.
struct DiscPoint {
    double x = 0.0;
    double y = 0.0;
};

enum class Half { upper, lower };

// Upper half (z >= 0): seen from above, +Z at the centre, X to the right, Y
// up. Lower half (z < 0): seen from below, -Z at the centre, Y up, X to the
// left. Lambert's azimuthal projection about the half's pole: equal areas of
// the sphere are equal areas of the disc.
Half halfOf(const Vec3& direction);
DiscPoint projectOnto(Half half, const Vec3& direction);

// The widest untouched cone on one panel: its boundary as lines, and the
// region inside it as rings filled even-odd (a ring that is the rim fills the
// whole disc).
struct ConePanel {
    std::vector<std::vector<DiscPoint>> outline;
    std::vector<std::vector<DiscPoint>> fill;
};
struct ConeDrawing {
    ConePanel upper;
    ConePanel lower;
};
// Empty panels when the coverage has no cone axis; the whole sphere when the
// cone is 180 degrees.
ConeDrawing emptyConeDrawing(const TouchCoverage& coverage);

// The colours the figure uses, as both renderers draw them.
struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};
Colour touchGroupColour(int group);  // unknownTouchGroup: the one colour of all touches
inline constexpr Colour outlierColour{0xd0, 0x10, 0x10};
inline constexpr Colour coneColour{0x55, 0x55, 0x55};
inline constexpr Colour worstDirectionColour{0x11, 0x11, 0x11};
// "1 top", ... "6 bottom"; "touches" for an unknown group.
std::string touchGroupName(int group);

// Elevations in degrees of the rings drawn inside each disc, and their radius
// on the disc.
inline constexpr double elevationRings[] = {30.0, 60.0};
double elevationRingRadius(double elevationDegrees);

// The figure as an SVG of its own: title (escaped), the two panels, legend.
std::string coveragePlotSvg(const TouchCoverage& coverage, const std::string& title);

// Two SVG documents as one, the first above the second.
std::string stackedSvg(const std::string& top, const std::string& bottom);

}  // namespace verrin::tools
