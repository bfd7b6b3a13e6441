/*
 * Turns readings and the check's result into directions on a sphere and draws them as an SVG of
 * two round half-sphere views with a legend. touchCoverage comes first: it gathers a direction per
 * usable reading, the outlier flags, the empty cone and, from a report, the direction in which the
 * offset is known worst. coveragePlotSvg then takes the cone's shapes from emptyConeDrawing and
 * places touches, cone and markers through the one projection, projectOnto. Points stay on a unit
 * disc with y upward until they become SVG text, where y is flipped. stackedSvg works on finished
 * SVG text alone and puts one document above another.
 */
#include "plots/coverage_plot.h"

#include <fmt/format.h>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "check/empty_cone.h"
#include "plots/svg_plot.h"
#include "reports/uncertainty_report.h"
#include "text/append_format.h"

namespace verrin::tools {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double radiansPerDegree = 0.017453292519943295;
constexpr double degreesPerRadian = 57.29577951308232;

// touchDirections marks an unusable reading with NaN, and this is the test by which touchCoverage
// drops it.
bool finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The unit vectors from the centre to each ball centre, worked out as the
// check works them out (its rotation, its order of operations), so that the
// widest empty cone of these directions is the check's to the last bit. NaN
// for a reading whose ball centre is the sphere centre, which the check
// passes over too.
std::vector<Vec3> touchDirections(const std::vector<ReadingRecord>& readings, const Vec3& offset,
                                  const Vec3& centre) {
    using Eigen::AngleAxisd;
    using Eigen::Vector3d;
    const Vector3d o(offset.x, offset.y, offset.z);
    const Vector3d c(centre.x, centre.y, centre.z);
    std::vector<Vec3> directions;
    directions.reserve(readings.size());
    // One entry is pushed per reading, unusable ones included, so that index i means the same
    // reading here, in the line numbers, in the groups and in the outlier flags.
    for (const ReadingRecord& r : readings) {
        // The angles are in degrees. The rightmost turn acts first: angle3 about Z, then angle2
        // about X, then angle1 about Z.
        const Eigen::Matrix3d rotation =
            (AngleAxisd(r.angle1 * radiansPerDegree, Vector3d::UnitZ()) *
             AngleAxisd(r.angle2 * radiansPerDegree, Vector3d::UnitX()) *
             AngleAxisd(r.angle3 * radiansPerDegree, Vector3d::UnitZ()))
                .toRotationMatrix();
        // The ball centre is the reading's position plus the turned offset. With all angles zero,
        // position (10, 0, 0), offset (0, 0, -5) and sphere centre (10, 0, -25), d is (0, 0, 20)
        // and the direction is +Z. Regrouping the sum could change its last bits.
        const Vector3d d = Vector3d(r.x, r.y, r.z) + rotation * o - c;
        // A NaN length fails this comparison as well, so a reading with a NaN in it takes the same
        // branch as one of zero distance.
        if (d.norm() > 0.0) {
            const Vector3d u = d.normalized();
            directions.push_back(Vec3{u.x(), u.y(), u.z()});
        } else {
            constexpr double none = std::numeric_limits<double>::quiet_NaN();
            directions.push_back(Vec3{none, none, none});
        }
    }
    return directions;
}

// The same Z-X-Z product as in touchDirections, for worstDirectionOf, which needs the turn without
// the position. A change of angle convention has to be made in both places.
Eigen::Matrix3d rotationOf(const ReadingRecord& r) {
    using Eigen::AngleAxisd;
    using Eigen::Vector3d;
    return (AngleAxisd(r.angle1 * radiansPerDegree, Vector3d::UnitZ()) *
            AngleAxisd(r.angle2 * radiansPerDegree, Vector3d::UnitX()) *
            AngleAxisd(r.angle3 * radiansPerDegree, Vector3d::UnitZ()))
        .toRotationMatrix();
}

// The test direction of the check's lattice that lies furthest from every
// touch: the one whose nearest touch is least near, the first of them on a
// tie. The same search as the check's, point by point, so its angle is the
// check's figure.
std::optional<Vec3> emptyConeAxis(const std::vector<Eigen::Vector3d>& directions) {
    // With no touches there is nothing to be far from, so no axis is named. emptyConeDrawing deals
    // with a cone of 180 degrees or more before it asks for an axis.
    if (directions.empty()) return std::nullopt;
    // Nearness is measured as a cosine, so larger means nearer. Starting at 2, above any cosine,
    // lets the first lattice point be taken whatever its value.
    double worstNearest = 2.0;
    std::size_t at = 0;
    const auto& lattice = check::coneLattice();
    for (std::size_t i = 0; i < lattice.size(); ++i) {
        // The lowest possible cosine, so that any touch can raise it. A point with cosines 0.9 and
        // 0.2 to two touches has nearest 0.9; one with 0.5 and 0.4 has 0.5, lies further from its
        // nearest touch and wins.
        double nearest = -1.0;
        for (const Eigen::Vector3d& u : directions) nearest = std::max(nearest, lattice[i].dot(u));
        // Strictly less, so that a later point with an equal value does not replace the first.
        if (nearest < worstNearest) {
            worstNearest = nearest;
            at = i;
        }
    }
    return Vec3{lattice[at].x(), lattice[at].y(), lattice[at].z()};
}

// A point of the cone's boundary circle at angle phi: cos(t) a + sin(t)
// (cos(phi) e1 + sin(phi) e2).
struct Circle {
    // axis, e1 and e2 are unit vectors at right angles to one another, as circleAbout builds them,
    // and cosine and sine belong to the half angle. That is what makes at() return a unit vector,
    // which projectOnto relies on.
    Vec3 axis;
    Vec3 e1;
    Vec3 e2;
    double cosine;
    double sine;
    Vec3 at(double phi) const {
        return cosine * axis + sine * (std::cos(phi) * e1 + std::sin(phi) * e2);
    }
};

// Builds the frame from two cross products. The helper vector switches from Z to X when the axis
// is close to Z, where the cross product with Z would shrink towards zero. For axis (0, 0, 1) and
// 60 degrees, e1 is (0, 1, 0), e2 is (-1, 0, 0) and at(0) is (0, 0.866, 0.5).
Circle circleAbout(const Vec3& axis, double halfAngleDegrees) {
    const Vec3 a = normalized(axis);
    // Any vector not along the axis gives the circle's plane.
    const Vec3 other = std::fabs(a.z) < 0.9 ? Vec3{0.0, 0.0, 1.0} : Vec3{1.0, 0.0, 0.0};
    const Vec3 e1 = normalized(cross(a, other));
    const Vec3 e2 = cross(a, e1);
    const double t = halfAngleDegrees * radiansPerDegree;
    return Circle{a, e1, e2, std::cos(t), std::sin(t)};
}

// Where the circle meets the equator between phi0 (in one half) and phi1 (in
// the other), put on the equator exactly.
Vec3 equatorCrossing(const Circle& circle, double phi0, double phi1) {
    // The half of the starting phi0 is fixed here. Each step keeps phi0 in that half and phi1 in
    // the other, so the crossing stays between them. Fifty halvings take the half-degree gap
    // between two samples below the rounding of a double.
    const bool upper0 = circle.at(phi0).z >= 0.0;
    for (int k = 0; k < 50; ++k) {
        const double middle = 0.5 * (phi0 + phi1);
        if ((circle.at(middle).z >= 0.0) == upper0) {
            phi0 = middle;
        } else {
            phi1 = middle;
        }
    }
    const Vec3 p = circle.at(0.5 * (phi0 + phi1));
    // The bisection leaves a tiny z. Dropping it and scaling x and y to length one puts the point
    // on the rim; the fallback to +X avoids a division by zero.
    const double h = std::hypot(p.x, p.y);
    return h > 0.0 ? Vec3{p.x / h, p.y / h, 0.0} : Vec3{1.0, 0.0, 0.0};
}

// The points of the rim of a half's disc, from equator direction `from` to
// `to`, turning counterclockwise about +Z when ccw, as that half shows them.
std::vector<DiscPoint> rimArc(Half half, const Vec3& from, const Vec3& to, bool ccw) {
    const double start = std::atan2(from.y, from.x);
    // The difference of two atan2 values can have either sign, so the next two lines add or take
    // off a full turn to get the wanted sense. From +X to +Y the span is 90 degrees
    // counterclockwise, or -270 degrees the other way.
    double span = std::atan2(to.y, to.x) - start;
    if (ccw && span < 0.0) span += 2.0 * pi;
    if (!ccw && span > 0.0) span -= 2.0 * pi;
    // About one step for every two degrees, so a quarter turn gets 45, and at least two for a very
    // short arc. The loop includes both ends, so the arc joins the run it closes.
    const int steps = std::max(2, static_cast<int>(std::fabs(span) / (2.0 * pi) * 180.0));
    std::vector<DiscPoint> arc;
    for (int k = 0; k <= steps; ++k) {
        const double angle = start + span * k / steps;
        arc.push_back(projectOnto(half, Vec3{std::cos(angle), std::sin(angle), 0.0}));
    }
    return arc;
}

// The whole equator as a ring that ends where it began, used where a disc is shaded right up to
// its edge.
std::vector<DiscPoint> wholeRim(Half half) {
    constexpr int steps = 180;
    std::vector<DiscPoint> rim;
    for (int k = 0; k <= steps; ++k) {
        const double angle = 2.0 * pi * k / steps;
        rim.push_back(projectOnto(half, Vec3{std::cos(angle), std::sin(angle), 0.0}));
    }
    return rim;
}

// The angle in degrees, from 0 to 180. atan2 of the cross product's length and the dot product
// keeps its precision near 0 and 180, where acos loses digits, and does not need unit vectors.
double angleBetween(const Vec3& a, const Vec3& b) {
    return std::atan2(length(cross(a, b)), dot(a, b)) * degreesPerRadian;
}

// Returns a reference into drawing, so what the caller pushes lands in the drawing itself. It must
// not be kept longer than the drawing lives.
ConePanel& panelOf(ConeDrawing& drawing, Half half) {
    return half == Half::upper ? drawing.upper : drawing.lower;
}

// Two digits per channel with leading zeros, which the SVG colour form needs: 0x00, 0x72, 0xb2
// gives #0072b2.
std::string hex(const Colour& c) {
    return fmt::format("#{:02x}{:02x}{:02x}", c.red, c.green, c.blue);
}

// The points of a line or ring as an SVG points list, on a disc of radius
// `radius` about (cx, cy).
std::string svgPoints(const std::vector<DiscPoint>& points, double cx, double cy, double radius) {
    // y is subtracted because SVG counts it downwards. The point (0, 1) on a disc of radius 135
    // about (170, 228) becomes 170.0,93.0, the top of the disc.
    std::string out;
    for (const DiscPoint& p : points) {
        appendFormat(out, "{}{:.1f},{:.1f}", out.empty() ? "" : " ", cx + radius * p.x,
                     cy - radius * p.y);
    }
    return out;
}

}  // namespace

TouchCoverage touchCoverage(const std::vector<ReadingRecord>& readings,
                            const std::vector<int>& lineNumbers, const VerrinCheckResult& check,
                            const BallValues& probe, const BallValues& sphere,
                            const std::vector<int>& groups) {
    TouchCoverage coverage;
    // The count of readings handed in, not of directions found; touches can be shorter when
    // readings are passed over.
    coverage.readings = static_cast<int>(readings.size());
    // Groups are used for all readings or for none: there must be one for each, and each from 1 to
    // 6. The test for empty readings is needed because all_of is true on an empty range.
    coverage.groupsKnown =
        !readings.empty() && groups.size() == readings.size() &&
        std::all_of(groups.begin(), groups.end(), [](int g) { return g >= 1 && g <= 6; });
    // The check's own choice: its optimum, else the library's answer.
    Vec3 offset = centre(probe);
    Vec3 centreAt = centre(sphere);
    if (check.optimumFound != 0) {
        coverage.atOptimum = true;
        offset = Vec3{check.optimumProbe[0], check.optimumProbe[1], check.optimumProbe[2]};
        centreAt = Vec3{check.optimumSphere[0], check.optimumSphere[1], check.optimumSphere[2]};
    }
    // Without finite centres no direction can be worked out, so the result goes back with no
    // touches and no cone axis.
    if (!finite(offset) || !finite(centreAt)) return coverage;

    std::vector<bool> outlier(readings.size(), false);
    // The count is held to the size of the check's array, and an index outside the readings is
    // skipped. An index listed twice just sets the same flag again.
    for (int k = 0; k < std::min(check.outlierCount, VERRIN_CHECK_MAX_OUTLIERS); ++k) {
        const int index = check.outlierIndex[k];
        if (index >= 0 && static_cast<std::size_t>(index) < outlier.size()) {
            outlier[static_cast<std::size_t>(index)] = true;
        }
    }
    const std::vector<Vec3> directions = touchDirections(readings, offset, centreAt);
    std::vector<Eigen::Vector3d> forCone;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        // Touches close up over skipped readings, so a touch's place in the list is not its
        // reading. If reading 1 is skipped, touches[1] holds reading 2; use t.reading to get back
        // to the source.
        if (!finite(directions[i])) continue;
        CoverageTouch t;
        t.reading = static_cast<int>(i);
        // Zero stands for a line that is not known; the plot then labels an outlier by its reading
        // number.
        t.line = i < lineNumbers.size() ? lineNumbers[i] : 0;
        t.group = coverage.groupsKnown ? groups[i] : unknownTouchGroup;
        t.outlier = outlier[i];
        t.direction = directions[i];
        coverage.touches.push_back(t);
        forCone.emplace_back(directions[i].x, directions[i].y, directions[i].z);
    }
    // The figure is the check's; where it has one, the axis is the lattice
    // point it was measured from.
    coverage.emptyCone = check.coverage.largestEmptyCone;
    if (std::isfinite(coverage.emptyCone)) coverage.emptyConeAxis = emptyConeAxis(forCone);
    return coverage;
}

// Turns the probe's axis into each reading's pose and finds the one direction that lies closest to
// all the turned copies, with their RMS angle from it as the spread. Returns nothing when there is
// no reading, the axis is not of unit length or a figure is not finite.
std::optional<WorstDirection> worstDirectionOf(const std::vector<ReadingRecord>& readings,
                                               const Vec3& probeAxis, double expanded,
                                               double semiAxis) {
    const Eigen::Vector3d a(probeAxis.x, probeAxis.y, probeAxis.z);
    // The length test is written as a negated less-than so that a NaN length is refused too.
    if (readings.empty() || !(std::fabs(a.norm() - 1.0) < 1e-6) || !std::isfinite(expanded) ||
        !std::isfinite(semiAxis)) {
        return std::nullopt;
    }
    // The axis has no sign: the principal axis of the turned axes' outer
    // products, not their mean.
    std::vector<Eigen::Vector3d> turned;
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const ReadingRecord& r : readings) {
        const Eigen::Vector3d t = rotationOf(r) * a;
        // One pose that cannot be turned gives up the whole result, as a single NaN would spoil
        // the sum.
        if (!t.allFinite()) return std::nullopt;
        turned.push_back(t);
        // An axis and its opposite give the same product. Turned copies +Z and -Z would average to
        // zero, but here they add up to 2 in the Z-Z entry, and Z comes out as the principal axis.
        scatter += t * t.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    if (solver.info() != Eigen::Success) return std::nullopt;
    // The solver sorts eigenvalues in increasing order, so column 2 belongs to the largest one.
    Eigen::Vector3d d = solver.eigenvectors().col(2).normalized();
    // The sign of an eigenvector is arbitrary. Taking the end with z not negative gives a steady
    // answer, except on the equator, where the solver's sign stays.
    if (d.z() < 0.0) d = -d;
    double sum = 0.0;
    for (const Eigen::Vector3d& t : turned) {
        // The absolute value measures to the nearer end of the axis, so the angle is at most 90
        // degrees. Rounding can lift the cosine of two unit vectors just above 1, where acos would
        // give NaN, hence the min.
        const double angle = std::acos(std::min(1.0, std::fabs(d.dot(t))));
        sum += angle * angle;
    }
    WorstDirection w;
    w.direction = Vec3{d.x(), d.y(), d.z()};
    w.probeAxis = probeAxis;
    w.expanded = expanded;
    w.semiAxis = semiAxis;
    // Root mean square, in degrees: angles of 3 and 4 give the square root of 25 / 2, about 3.5.
    w.spreadDegrees = std::sqrt(sum / static_cast<double>(turned.size())) * degreesPerRadian;
    return w;
}

// Takes the check, line numbers and fitted values from the report, hands them to the other
// overload and then adds the worst direction when the uncertainty was computed.
TouchCoverage touchCoverage(const CalibrationReport& report,
                            const std::vector<ReadingRecord>& readings,
                            const std::vector<int>& groups) {
    // Without a check there is no figure for the cone and no outliers, so just the number of
    // readings is filled in.
    if (!report.check) {
        TouchCoverage none;
        none.readings = static_cast<int>(readings.size());
        return none;
    }
    TouchCoverage coverage = touchCoverage(readings, report.lineNumbers, *report.check,
                                           report.fittedProbe(), report.fittedSphere(), groups);
    if (report.uncertaintyOutcome && report.uncertaintyOutcome->result.computed != 0) {
        const UncertaintyOutcome& u = *report.uncertaintyOutcome;
        // A Monte Carlo region is preferred over the linearised one whenever it was run, even in
        // part; the partial flag set below lets the legend say so.
        const bool mc = u.result.monteCarloRun != 0;
        const VerrinUncertaintyRegion& region =
            mc ? u.result.monteCarloProbe : u.result.linearisedProbe;
        // The first three numbers of axes are the direction and semiAxes[0] is the length that
        // goes with it, so these indices must be changed together.
        coverage.worst =
            worstDirectionOf(readings, Vec3{region.axes[0], region.axes[1], region.axes[2]},
                             region.expandedUncertainty, region.semiAxes[0]);
        // worstDirectionOf may refuse the region, and it does not know which calculation the
        // region came from, so both flags are set here and only on a result.
        if (coverage.worst) {
            coverage.worst->monteCarlo = mc;
            coverage.worst->partial = u.partial();
        }
    }
    return coverage;
}

// The equator itself counts as upper. emptyConeDrawing and equatorCrossing use the same test on z,
// and a different one here would put points in the wrong panel.
Half halfOf(const Vec3& direction) { return direction.z >= 0.0 ? Half::upper : Half::lower; }

// Expects a unit vector. The lower half is seen from below, so x is mirrored and +X points left.
// At 30 degrees of elevation, (0.866, 0, 0.5) is scaled by 0.816 and lands at x = 0.707; its
// mirror image below the equator lands at -0.707.
DiscPoint projectOnto(Half half, const Vec3& u) {
    // Lambert: a point at angle t from the pole lies sqrt(2) sin(t / 2) from
    // the centre; scaled so that the equator is the unit circle, that is
    // |xy| / sqrt(1 + |z|).
    const double scale = 1.0 / std::sqrt(1.0 + std::fabs(u.z));
    if (half == Half::upper) return DiscPoint{u.x * scale, u.y * scale};
    return DiscPoint{-u.x * scale, u.y * scale};
}

// Samples the cone's boundary circle and splits it between the panels. The outlines are lines to
// be dashed; the fills are rings meant for the even-odd rule, under which a ring inside another
// cuts a hole. A cone that is not finite, or has no axis below 180 degrees, leaves the drawing
// empty.
ConeDrawing emptyConeDrawing(const TouchCoverage& coverage) {
    ConeDrawing drawing;
    if (!std::isfinite(coverage.emptyCone)) return drawing;
    // A cone this wide covers the sphere and has no border, so both discs are shaded and no
    // outline is made.
    if (coverage.emptyCone >= 180.0) {
        drawing.upper.fill.push_back(wholeRim(Half::upper));
        drawing.lower.fill.push_back(wholeRim(Half::lower));
        return drawing;
    }
    if (!coverage.emptyConeAxis) return drawing;
    // The figure is measured from the axis to the border, so a cone of 90 degrees covers half the
    // sphere.
    const Circle circle = circleAbout(*coverage.emptyConeAxis, coverage.emptyCone);
    auto inside = [&](const Vec3& u) { return angleBetween(u, circle.axis) < coverage.emptyCone; };

    constexpr int samples = 720;
    std::array<double, samples> phi{};
    std::array<bool, samples> upper{};
    for (int k = 0; k < samples; ++k) {
        phi[k] = 2.0 * pi * k / samples;
        upper[k] = circle.at(phi[k]).z >= 0.0;
    }
    int start = -1;  // a sample just after the circle crossed the equator
    for (int k = 0; k < samples && start < 0; ++k) {
        // Adding samples - 1 before the remainder makes sample 0 compare with the last one.
        // Beginning at a crossing keeps a run from being split where the array wraps round.
        if (upper[k] != upper[(k + samples - 1) % samples]) start = k;
    }

    if (start < 0) {
        // The whole circle in one half: there it is a closed ring; the rim,
        // and with it all of the other half, is inside the cone or not.
        const Half half = upper[0] ? Half::upper : Half::lower;
        const Half other = half == Half::upper ? Half::lower : Half::upper;
        std::vector<DiscPoint> ring;
        for (int k = 0; k <= samples; ++k) {
            // The remainder brings the first point back at the end and so closes the outline.
            ring.push_back(projectOnto(half, circle.at(phi[k % samples])));
        }
        // As no crossing was found, one point of the rim answers for the whole rim.
        const bool rimInside = inside(Vec3{1.0, 0.0, 0.0});
        panelOf(drawing, half).outline.push_back(ring);
        // With axis +Z and a cone of 120 degrees the circle lies in the lower half at z = -0.5 and
        // the rim is inside. The lower disc is then shaded between rim and ring, and the upper
        // disc entirely. With 60 degrees the circle is in the upper half and its ring alone is
        // shaded.
        if (rimInside) panelOf(drawing, half).fill.push_back(wholeRim(half));
        panelOf(drawing, half).fill.push_back(ring);
        if (rimInside) panelOf(drawing, other).fill.push_back(wholeRim(other));
        return drawing;
    }

    // Runs of the circle within one half, each from the equator to the
    // equator; a circle crosses the equator at two points, so each half has
    // one run.
    struct Run {
        Half half;
        Vec3 from;
        Vec3 to;
        std::vector<DiscPoint> points;
    };
    std::vector<Run> runs;
    for (int n = 0; n < samples; ++n) {
        const int k = (start + n) % samples;
        const int previous = (k + samples - 1) % samples;
        const Half half = upper[k] ? Half::upper : Half::lower;
        if (n == 0 || upper[k] != upper[previous]) {
            // Sample 0 follows the last sample, whose angle is 359.5 degrees. Taking off a full
            // turn makes that -0.5, so the bisection searches half a degree and not almost the
            // whole circle.
            const double before = phi[previous] - (previous > k ? 2.0 * pi : 0.0);
            const Vec3 crossing = equatorCrossing(circle, before, phi[k]);
            // The crossing point ends one run and begins the next, so the outline reaches the rim
            // in both panels.
            if (!runs.empty()) {
                runs.back().to = crossing;
                runs.back().points.push_back(projectOnto(runs.back().half, crossing));
            }
            runs.push_back(Run{half, crossing, crossing, {projectOnto(half, crossing)}});
        }
        runs.back().points.push_back(projectOnto(half, circle.at(phi[k])));
    }
    // The last run ends where the first began.
    runs.back().to = runs.front().from;
    runs.back().points.push_back(projectOnto(runs.back().half, runs.front().from));

    int upperRuns = 0;
    for (const Run& r : runs) upperRuns += r.half == Half::upper ? 1 : 0;
    // Closing along a single rim arc works only for one run in each half. For any other split the
    // outlines are still drawn, but without shading.
    const bool oneRunEach = runs.size() == 2 && upperRuns == 1;
    for (const Run& r : runs) {
        ConePanel& panel = panelOf(drawing, r.half);
        panel.outline.push_back(r.points);
        if (!oneRunEach) continue;
        // Closed along the rim the way that lies inside the cone.
        const double a0 = std::atan2(r.to.y, r.to.x);
        // The counterclockwise way from the run's end back to its start, brought into 0 to 360
        // degrees. Its middle decides the way. For axis +X and 60 degrees, the run ending at -60
        // has its middle at 0, inside the cone, so it goes counterclockwise; the run ending at 60
        // has it at 180, outside, so it goes clockwise.
        double span = std::atan2(r.from.y, r.from.x) - a0;
        if (span < 0.0) span += 2.0 * pi;
        const double middle = a0 + span / 2.0;
        const bool ccw = inside(Vec3{std::cos(middle), std::sin(middle), 0.0});
        std::vector<DiscPoint> ring = r.points;
        // The arc begins at the run's end and finishes at its start, so appending it gives a
        // closed ring in the right order.
        const std::vector<DiscPoint> arc = rimArc(r.half, r.to, r.from, ccw);
        ring.insert(ring.end(), arc.begin(), arc.end());
        panel.fill.push_back(ring);
    }
    return drawing;
}

Colour touchGroupColour(int group) {
    // Told apart also by readers who see red and green alike (Okabe and
    // Ito's palette); red is kept for the outliers.
    static constexpr std::array<Colour, 6> groupColours = {{
        {0x00, 0x72, 0xb2},  // blue
        {0xe6, 0x9f, 0x00},  // orange
        {0x00, 0x9e, 0x73},  // bluish green
        {0x56, 0xb4, 0xe9},  // sky blue
        {0xcc, 0x79, 0xa7},  // reddish purple
        {0x7a, 0x5c, 0x10},  // brown
    }};
    // Covers touches without a known group, and keeps the index below within the array.
    if (group < 1 || group > 6) return Colour{0x20, 0x60, 0xb0};
    return groupColours[static_cast<std::size_t>(group - 1)];
}

// The names are in the order of the colours in touchGroupColour; the legend pairs the two by group
// number.
std::string touchGroupName(int group) {
    static constexpr std::array<const char*, 6> names = {
        "1 top",           "2 down the sides", "3 left and right", "4 front and back",
        "5 perpendicular", "6 bottom"};
    if (group < 1 || group > 6) return "touches";
    return names[static_cast<std::size_t>(group - 1)];
}

// The projection's distance for a given elevation: cos(e) / sqrt(1 + sin(e)) comes down to sqrt(1
// - sin(e)). It gives 1 at the equator, 0.707 at 30 degrees, 0.366 at 60 and 0 at the pole, so the
// rings fit the points of projectOnto.
double elevationRingRadius(double elevationDegrees) {
    return std::sqrt(1.0 - std::sin(elevationDegrees * radiansPerDegree));
}

// Appends the elements in painting order, as SVG draws later ones over earlier ones: disc, shaded
// cone, rings and axes, cone outline, worst direction, then touches. The legend and the two
// explaining lines follow the panels.
std::string coveragePlotSvg(const TouchCoverage& coverage, const std::string& title) {
    constexpr double width = 900.0;
    constexpr double height = 440.0;
    constexpr double radius = 135.0;
    constexpr double centreY = 228.0;
    // With a radius of 135 the discs span x from 35 to 305 and from 375 to 645, which leaves room
    // for the axis labels between them and for the legend from 688.
    constexpr std::array<double, 2> centreX = {170.0, 510.0};
    constexpr std::array<Half, 2> halves = {Half::upper, Half::lower};
    const ConeDrawing cone = emptyConeDrawing(coverage);

    std::string out;
    appendFormat(out,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
                 "viewBox=\"0 0 {0} {1}\" font-family=\"sans-serif\" font-size=\"12\">\n",
                 width, height);
    appendFormat(out, "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n");
    // The title comes from the caller, so it is escaped; a bare ampersand or less-than sign would
    // break the XML.
    appendFormat(out, "<text x=\"{}\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">{}</text>\n",
                 width / 2, svgEscaped(title));
    const std::string coneText =
        std::isfinite(coverage.emptyCone)
            ? fmt::format("widest untouched cone {:.0f} degrees (shaded)", coverage.emptyCone)
            : std::string("widest untouched cone: not known");
    appendFormat(out,
                 "<text x=\"{}\" y=\"42\" text-anchor=\"middle\">{} touch direction{} at the {}; "
                 "{}</text>\n",
                 width / 2, coverage.touches.size(), coverage.touches.size() == 1 ? "" : "s",
                 coverage.atOptimum ? "check's optimum" : "library's answer", coneText);

    // Counted by halfOf, the test that also picks the panel, in the order of halves, so each
    // heading agrees with the touches drawn under it.
    std::array<int, 2> counts = {0, 0};
    for (const CoverageTouch& t : coverage.touches)
        ++counts[halfOf(t.direction) == Half::upper ? 0 : 1];

    for (std::size_t p = 0; p < 2; ++p) {
        const Half half = halves[p];
        const double cx = centreX[p];
        const bool upper = half == Half::upper;
        appendFormat(out, "<g class=\"panel\" id=\"{}-half\">\n", upper ? "upper" : "lower");
        appendFormat(out,
                     "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\" font-size=\"13\">{} "
                     "half ({}), seen from {}: {} touch{}</text>\n",
                     cx, centreY - radius - 22, upper ? "Upper" : "Lower",
                     upper ? "Z &#8805; 0" : "Z &lt; 0", upper ? "above" : "below", counts[p],
                     counts[p] == 1 ? "" : "es");
        appendFormat(out,
                     "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"{:.1f}\" fill=\"#fafafa\" "
                     "stroke=\"#888\"/>\n",
                     cx, centreY, radius);
        // The untouched cone under everything else.
        const ConePanel& panel = upper ? cone.upper : cone.lower;
        if (!panel.fill.empty()) {
            std::string d;
            // The rings go into one path because the even-odd rule works within a path. As
            // separate paths, a rim and the ring inside it would both be shaded and the hole would
            // be lost.
            for (const std::vector<DiscPoint>& ring : panel.fill) {
                appendFormat(d, "{}M {} Z", d.empty() ? "" : " ",
                             svgPoints(ring, cx, centreY, radius));
            }
            appendFormat(out,
                         "<path class=\"empty-cone-area\" d=\"{}\" fill=\"{}\" "
                         "fill-opacity=\"0.18\" fill-rule=\"evenodd\" stroke=\"none\"/>\n",
                         d, hex(coneColour));
        }
        // Rings of elevation and the axes.
        for (double e : elevationRings) {
            const double r = radius * elevationRingRadius(e);
            appendFormat(out,
                         "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"{:.1f}\" fill=\"none\" "
                         "stroke=\"#ddd\"/>\n",
                         cx, centreY, r);
            // 0.72 is a little over the cosine of 45 degrees, so the label sits just outside its
            // ring, to the lower right.
            appendFormat(out,
                         "<text x=\"{:.1f}\" y=\"{:.1f}\" fill=\"#999\" font-size=\"10\">{}{:.0f}"
                         "&#176;</text>\n",
                         cx + r * 0.72 + 2, centreY + r * 0.72 + 10, upper ? "+" : "&#8722;", e);
        }
        // Follows the mirrored x of projectOnto: the +X label goes to the left of the lower disc.
        const double xSign = upper ? 1.0 : -1.0;
        appendFormat(out,
                     "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" "
                     "stroke=\"#bbb\"/>\n",
                     cx - radius, centreY, cx + radius, centreY);
        appendFormat(out,
                     "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" "
                     "stroke=\"#bbb\"/>\n",
                     cx, centreY - radius, cx, centreY + radius);
        appendFormat(out,
                     "<text class=\"axis\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\" "
                     "font-weight=\"bold\">+X</text>\n",
                     cx + xSign * (radius + 16), centreY + 4);
        appendFormat(out,
                     "<text class=\"axis\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\" "
                     "font-weight=\"bold\">+Y</text>\n",
                     cx, centreY - radius - 6);
        appendFormat(out,
                     "<text class=\"axis\" x=\"{:.1f}\" y=\"{:.1f}\" font-weight=\"bold\">{}"
                     "</text>\n",
                     cx + 4, centreY + 14, upper ? "+Z (top)" : "&#8722;Z (bottom)");

        for (const std::vector<DiscPoint>& line : panel.outline) {
            appendFormat(out,
                         "<polyline class=\"empty-cone\" points=\"{}\" fill=\"none\" stroke=\"{}\" "
                         "stroke-width=\"1.5\" stroke-dasharray=\"5 3\"/>\n",
                         svgPoints(line, cx, centreY, radius), hex(coneColour));
        }
        if (coverage.emptyConeAxis && halfOf(*coverage.emptyConeAxis) == half) {
            const DiscPoint a = projectOnto(half, *coverage.emptyConeAxis);
            const double x = cx + radius * a.x;
            const double y = centreY - radius * a.y;
            appendFormat(out,
                         "<path class=\"empty-cone-axis\" d=\"M {:.1f} {:.1f} L {:.1f} {:.1f} M "
                         "{:.1f} {:.1f} L {:.1f} {:.1f}\" stroke=\"{}\" stroke-width=\"2\"/>\n",
                         x - 5, y - 5, x + 5, y + 5, x - 5, y + 5, x + 5, y - 5, hex(coneColour));
        }

        // The offset's worst direction: both ends of the axis, over the touches.
        if (coverage.worst) {
            const Vec3 d = coverage.worst->direction;
            // The two ends normally fall in different panels. For an axis on the equator both are
            // drawn in the upper one, since -0.0 also passes the test of not being below zero.
            for (const Vec3& end : {d, -1.0 * d}) {
                if (halfOf(end) != half) continue;
                const DiscPoint a = projectOnto(half, end);
                const double x = cx + radius * a.x;
                const double y = centreY - radius * a.y;
                appendFormat(out,
                             "<path class=\"worst-direction\" data-x=\"{:.6f}\" "
                             "data-y=\"{:.6f}\" data-z=\"{:.6f}\" d=\"M {:.1f} {:.1f} L {:.1f} "
                             "{:.1f} L {:.1f} {:.1f} L {:.1f} {:.1f} Z\" fill=\"{}\" "
                             "stroke=\"white\" stroke-width=\"1.5\"/>\n",
                             end.x, end.y, end.z, x, y - 8, x + 8, y, x, y + 8, x - 8, y,
                             hex(worstDirectionColour));
                appendFormat(out,
                             "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\" fill=\"{}\" "
                             "font-size=\"11\" font-weight=\"bold\">U {:.4f}</text>\n",
                             x, y - 11, hex(worstDirectionColour), coverage.worst->expanded);
            }
        }

        // The touches, outliers last so that none hides them.
        for (int pass = 0; pass < 2; ++pass) {
            for (const CoverageTouch& t : coverage.touches) {
                // Pass 0 draws the ordinary touches and pass 1 the outliers, each only in the
                // panel of its own half.
                if (halfOf(t.direction) != half || t.outlier != (pass == 1)) continue;
                const DiscPoint q = projectOnto(half, t.direction);
                const double x = cx + radius * q.x;
                const double y = centreY - radius * q.y;
                // data-reading counts from 1, while t.reading counts from 0.
                appendFormat(out,
                             "<circle class=\"touch{}\" data-reading=\"{}\" cx=\"{:.1f}\" "
                             "cy=\"{:.1f}\" r=\"4\" fill=\"{}\" stroke=\"white\" "
                             "stroke-width=\"0.8\"/>\n",
                             t.outlier ? " outlier" : "", t.reading + 1, x, y,
                             hex(touchGroupColour(t.group)));
                if (!t.outlier) continue;
                appendFormat(out,
                             "<circle class=\"outlier-mark\" cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"8\" "
                             "fill=\"none\" stroke=\"{}\" stroke-width=\"2\"/>\n",
                             x, y, hex(outlierColour));
                appendFormat(out,
                             "<text x=\"{:.1f}\" y=\"{:.1f}\" fill=\"{}\" font-size=\"11\">{}"
                             "</text>\n",
                             x + 10, y - 8, hex(outlierColour),
                             t.line > 0 ? fmt::format("line {}", t.line)
                                        : fmt::format("reading {}", t.reading + 1));
            }
        }
        appendFormat(out, "</g>\n");
    }

    // The legend.
    double y = 80.0;
    // y is the text baseline of the current legend entry. It is moved on by hand between entries,
    // so adding or dropping one shifts those below it.
    const double lx = 688.0;
    appendFormat(out, "<g class=\"legend\">\n");
    if (coverage.groupsKnown) {
        appendFormat(out, "<text x=\"{}\" y=\"{}\" font-weight=\"bold\">Instruction group</text>\n",
                     lx, y);
        y += 20;
        for (int g = 1; g <= 6; ++g) {
            int n = 0;
            // Counts the touches drawn, so the groups can add up to less than the number of
            // readings.
            for (const CoverageTouch& t : coverage.touches) n += t.group == g ? 1 : 0;
            appendFormat(out,
                         "<circle cx=\"{}\" cy=\"{}\" r=\"5\" fill=\"{}\"/><text x=\"{}\" "
                         "y=\"{}\">{} ({})</text>\n",
                         lx + 6, y - 4, hex(touchGroupColour(g)), lx + 18, y, touchGroupName(g), n);
            y += 18;
        }
    } else {
        appendFormat(out,
                     "<circle cx=\"{}\" cy=\"{}\" r=\"5\" fill=\"{}\"/><text x=\"{}\" y=\"{}\">a "
                     "touch</text>\n",
                     lx + 6, y - 4, hex(touchGroupColour(unknownTouchGroup)), lx + 18, y);
        y += 16;
        appendFormat(out,
                     "<text class=\"groups-unknown\" x=\"{}\" y=\"{}\" fill=\"#666\" "
                     "font-size=\"11\">(instruction groups not known</text>\n",
                     lx + 18, y);
        y += 14;
        appendFormat(out,
                     "<text x=\"{}\" y=\"{}\" fill=\"#666\" font-size=\"11\">for these readings: "
                     "one colour)</text>\n",
                     lx + 18, y);
        y += 18;
    }
    y += 6;
    appendFormat(out,
                 "<circle cx=\"{}\" cy=\"{}\" r=\"7\" fill=\"none\" stroke=\"{}\" "
                 "stroke-width=\"2\"/><text x=\"{}\" y=\"{}\">outlier: take again</text>\n",
                 lx + 6, y - 4, hex(outlierColour), lx + 18, y);
    y += 20;
    appendFormat(out,
                 "<rect x=\"{}\" y=\"{}\" width=\"12\" height=\"10\" fill=\"{}\" "
                 "fill-opacity=\"0.18\" stroke=\"{}\" stroke-dasharray=\"3 2\"/><text x=\"{}\" "
                 "y=\"{}\">widest untouched cone</text>\n",
                 lx, y - 9, hex(coneColour), hex(coneColour), lx + 18, y);
    y += 18;
    appendFormat(out,
                 "<path d=\"M {0} {1} L {2} {3} M {0} {3} L {2} {1}\" stroke=\"{4}\" "
                 "stroke-width=\"2\"/><text x=\"{5}\" y=\"{6}\">its axis</text>\n",
                 lx + 2, y - 8, lx + 10, y, hex(coneColour), lx + 18, y);
    if (coverage.worst) {
        const WorstDirection& w = *coverage.worst;
        y += 22;
        // A diamond with corners at top, right, bottom and left; the numbered places let the
        // shared x and y values be given once.
        appendFormat(out,
                     "<path d=\"M {0} {1} L {2} {3} L {0} {4} L {5} {3} Z\" fill=\"{6}\"/>"
                     "<text class=\"worst-direction-legend\" x=\"{7}\" y=\"{8}\">where the offset "
                     "is known worst</text>\n",
                     lx + 6, y - 11, lx + 12, y - 5, y + 1, lx, hex(worstDirectionColour), lx + 18,
                     y);
        y += 15;
        // k = 2 is fixed text, so expanded has to be an uncertainty with that coverage factor.
        appendFormat(out,
                     "<text class=\"worst-direction-u\" x=\"{}\" y=\"{}\">U = {:.4f} (k = 2) "
                     "along it</text>\n",
                     lx + 18, y, w.expanded);
        y += 15;
        appendFormat(out,
                     "<text x=\"{}\" y=\"{}\" fill=\"#555\" font-size=\"11\">95 % semi-axis "
                     "{:.4f}</text>\n",
                     lx + 18, y, w.semiAxis);
        y += 14;
        appendFormat(out,
                     "<text x=\"{}\" y=\"{}\" fill=\"#555\" font-size=\"11\">of the {} "
                     "ellipsoid</text>\n",
                     lx + 18, y, w.monteCarlo ? "Monte Carlo" : "linearised");
        if (w.partial) {
            y += 15;
            appendFormat(out,
                         "<text x=\"{}\" y=\"{}\" fill=\"{}\" font-size=\"11\" "
                         "font-weight=\"bold\">PARTIAL Monte Carlo: not final</text>\n",
                         lx + 18, y, hex(outlierColour));
        }
        y += 15;
        appendFormat(out,
                     "<text x=\"{}\" y=\"{}\" fill=\"#555\" font-size=\"11\">a touch there pins "
                     "it down best</text>\n",
                     lx + 18, y);
        y += 14;
        appendFormat(out,
                     "<text x=\"{}\" y=\"{}\" fill=\"#555\" font-size=\"11\">(the poses turn it "
                     "by &#177;{:.0f}&#176; RMS)</text>\n",
                     lx + 18, y, w.spreadDegrees);
    }
    appendFormat(out, "</g>\n");
    // The longest legend, with six groups and the partial note, ends at y = 362, clear of these
    // lines at 410 and 425. More entries need a taller drawing.
    appendFormat(out,
                 "<text x=\"{}\" y=\"{}\" text-anchor=\"middle\" fill=\"#555\" font-size=\"11\">"
                 "A touch's direction runs from the sphere centre to its probe-ball centre. Each "
                 "half in an equal-area (Lambert) view, +Z up;</text>\n",
                 width / 2, height - 30);
    appendFormat(out,
                 "<text x=\"{}\" y=\"{}\" text-anchor=\"middle\" fill=\"#555\" font-size=\"11\">"
                 "the rims are the equator, the rings the elevations &#177;30&#176; and "
                 "&#177;60&#176;.</text>\n",
                 width / 2, height - 15);
    appendFormat(out, "</svg>\n");
    return out;
}

namespace {

// A document the plots write, taken apart: the size of its root, the root's
// other attributes (its fonts) and what the root holds.
struct SvgParts {
    // Sizes stay zero and the texts empty when the document cannot be taken apart.
    double width = 0.0;
    double height = 0.0;
    std::string attributes;
    std::string body;
};

// Finds the root by plain text search, which suits the plots' own output and is no general XML
// reader: the first closing bracket after the root's name is taken as the end of its tag.
SvgParts partsOf(const std::string& svg) {
    SvgParts parts;
    const std::size_t open = svg.find("<svg");
    const std::size_t end = svg.find('>', open);
    const std::size_t close = svg.rfind("</svg>");
    // Returning empty parts makes stackedSvg give such a document no room and an empty group,
    // while the other one is still shown.
    if (open == std::string::npos || end == std::string::npos || close == std::string::npos ||
        close < end) {
        return parts;
    }
    // name="value" pairs: the plots' own, quoted with " and holding none.
    std::size_t at = open + 4;
    while (at < end) {
        // Each turn takes one pair and moves on past its closing quote. A pair reaching beyond the
        // root's tag ends the loop, so attributes of inner elements are not picked up.
        const std::size_t equals = svg.find("=\"", at);
        if (equals == std::string::npos || equals > end) break;
        const std::size_t valueEnd = svg.find('"', equals + 2);
        if (valueEnd == std::string::npos || valueEnd > end) break;
        std::string name = svg.substr(at, equals - at);
        name.erase(0, name.find_first_not_of(' '));
        const std::string value = svg.substr(equals + 2, valueEnd - equals - 2);
        if (name == "width") {
            parts.width = std::atof(value.c_str());
        } else if (name == "height") {
            parts.height = std::atof(value.c_str());
        } else if (name != "xmlns" && name != "viewBox") {
            appendFormat(parts.attributes, " {}=\"{}\"", name, value);
        }
        at = valueEnd + 1;
    }
    parts.body = svg.substr(end + 1, close - end - 1);
    return parts;
}

}  // namespace

// The new root is as wide as the wider document and as high as both together: 900 by 440 over 900
// by 300 gives 900 by 740. A narrower one stays at the left edge.
std::string stackedSvg(const std::string& top, const std::string& bottom) {
    const SvgParts upper = partsOf(top);
    const SvgParts lower = partsOf(bottom);
    const double width = std::max(upper.width, lower.width);
    const double height = upper.height + lower.height;
    std::string out;
    appendFormat(out,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
                 "viewBox=\"0 0 {0} {1}\">\n",
                 width, height);
    // The old root's attributes move to a group around its content, so each document keeps its own
    // fonts and does not pass them to the other.
    appendFormat(out, "<g class=\"stacked\"{}>{}</g>\n", upper.attributes, upper.body);
    // Moved down by the height of the upper document, so the lower one's coordinates need no
    // rewriting.
    appendFormat(out, "<g class=\"stacked\" transform=\"translate(0 {})\"{}>{}</g>\n", upper.height,
                 lower.attributes, lower.body);
    appendFormat(out, "</svg>\n");
    return out;
}

}  // namespace verrin::tools
