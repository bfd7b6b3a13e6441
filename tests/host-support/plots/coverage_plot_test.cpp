/*
 * Checks the plot of touch directions: the equal-area projection, the widest untouched cone, the
 * touch marks and the worst direction of the probe's offset. Helpers undo the projection and test
 * for points inside filled rings, so that drawn shapes can be held against directions worked out
 * separately. Where readings are needed, they are simulated from fixed settings, judged at the
 * simulated truth and turned into a coverage; the SVG made from it is parsed back and searched.
 * One index per touch ties a mark in the SVG to its simulated normal. The search helpers return
 * pointers into the parsed tree, so the tree must outlive them unchanged.
 */
#include "plots/coverage_plot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plots/residual_plot.h"
#include "reports/calibration_report.h"
#include "reports/check_report.h"
#include "reports/residuals.h"
#include "simulation/simulator.h"
#include "support/xml_document.h"

namespace verrin::tools {
namespace {

using verrin_test::XmlElement;

// 180 / pi: multiplying turns radians into degrees, dividing turns degrees into radians.
constexpr double degreesPerRadian = 57.29577951308232;

// The arc tangent of sine over cosine keeps its precision near 0 and 180 degrees, where an arc
// cosine loses digits; the limits of 1e-9 degrees below depend on that. The lengths of a and b
// cancel, so neither has to be a unit vector.
double angleBetween(const Vec3& a, const Vec3& b) {
    return std::atan2(length(cross(a, b)), dot(a, b)) * degreesPerRadian;
}

// A unit vector: azimuth turns from +X towards +Y, elevation rises from the XY plane towards +Z.
// Azimuth 90 with elevation 0 gives (0, 1, 0), up to rounding.
Vec3 fromAngles(double azimuthDegrees, double elevationDegrees) {
    const double a = azimuthDegrees / degreesPerRadian;
    const double e = elevationDegrees / degreesPerRadian;
    return Vec3{std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}

// The direction a panel's point shows: Lambert's projection undone.
Vec3 unproject(Half half, const DiscPoint& p) {
    // The projection puts a direction at radius sqrt(1 - |z|), so the squared radius gives |z|
    // back. The horizontal length is sqrt(1 - z * z) = sqrt(1 - z) * sqrt(1 + z), the radius times
    // s. For p = (0.5, 0), z is 0.75, s is 1.3229 and x becomes 0.6614; 0.6614 squared plus 0.75
    // squared is 1.
    const double r2 = p.x * p.x + p.y * p.y;
    const double z = 1.0 - r2;  // the distance from the pole's z
    const double s = std::sqrt(std::max(0.0, 1.0 + z));
    // The lower half is seen from below, which mirrors x but not y, so x changes its sign on the
    // way back.
    if (half == Half::upper) return Vec3{p.x * s, p.y * s, z};
    return Vec3{-p.x * s, p.y * s, -z};
}

// Even-odd: inside an odd number of the rings.
bool insideRings(const std::vector<std::vector<DiscPoint>>& rings, const DiscPoint& q) {
    bool inside = false;
    for (const std::vector<DiscPoint>& ring : rings) {
        // j trails i by one and starts at the last point, so the edge that closes the ring is
        // counted too. For an empty ring j wraps round, but the loop body never runs.
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const DiscPoint& a = ring[i];
            const DiscPoint& b = ring[j];
            // Counts the edges that a ray from q towards +x crosses. The first test is true only
            // when the ends lie on different sides of q.y, so a horizontal edge is skipped before
            // the division by b.y - a.y, and a corner at exactly q.y is not counted twice where
            // the ring passes through it.
            if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x) {
                inside = !inside;
            }
        }
    }
    return inside;
}

// Known directions are projected and compared with points worked out by hand, then the radius is
// checked against the area that it must enclose.
TEST(CoveragePlot, ProjectionIsLambertsOnEachHalf) {
    struct Case {
        Vec3 direction;
        Half half;
        DiscPoint expected;
    };
    // sin 30 is 0.5, so the ring lies at sqrt(0.5) = 0.7071 of the disc's radius, not at two
    // thirds as with evenly spaced rings.
    const double s30 = std::sqrt(1.0 - std::sin(30.0 / degreesPerRadian));  // elevation 30
    // The last row lies a hair below the equator on the -X side: it belongs to the lower half,
    // where the mirrored x puts it at +1.
    const Case cases[] = {
        {{0.0, 0.0, 1.0}, Half::upper, {0.0, 0.0}},
        {{0.0, 0.0, -1.0}, Half::lower, {0.0, 0.0}},
        {{1.0, 0.0, 0.0}, Half::upper, {1.0, 0.0}},  // the equator goes with the upper half
        {{0.0, 1.0, 0.0}, Half::upper, {0.0, 1.0}},
        {fromAngles(0.0, 30.0), Half::upper, {s30, 0.0}},
        {fromAngles(90.0, 30.0), Half::upper, {0.0, s30}},
        // Seen from below, +X is to the left.
        {fromAngles(0.0, -30.0), Half::lower, {-s30, 0.0}},
        {fromAngles(90.0, -30.0), Half::lower, {0.0, s30}},
        {fromAngles(180.0, -1e-9), Half::lower, {1.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("({}, {}, {})", c.direction.x, c.direction.y, c.direction.z));
        EXPECT_EQ(halfOf(c.direction), c.half);
        const DiscPoint p = projectOnto(halfOf(c.direction), c.direction);
        EXPECT_NEAR(p.x, c.expected.x, 1e-9);
        EXPECT_NEAR(p.y, c.expected.y, 1e-9);
    }
    EXPECT_NEAR(elevationRingRadius(30.0), s30, 1e-12);
    // Equal area: the band from the pole to elevation e holds (1 - sin e) of
    // the half, and its disc (1 - sin e) of the unit disc's area.
    for (double e : {10.0, 45.0, 80.0}) {
        // At azimuth 0 the point has y = 0, so p.x squared is the whole squared radius.
        const DiscPoint p = projectOnto(Half::upper, fromAngles(0.0, e));
        EXPECT_NEAR(p.x * p.x, 1.0 - std::sin(e / degreesPerRadian), 1e-12);
    }
}

// Draws cones of known axis and angle, takes each outline point back to a direction to measure its
// angle from the axis, and samples the shading on a grid.
TEST(CoveragePlot, ConeIsDrawnAtItsAngleAndShadedInside) {
    struct Case {
        const char* name;
        Vec3 axis;
        double angle;
        std::size_t upperLines;
        std::size_t lowerLines;
    };
    // The line counts follow from where the cone's edge runs. 50 degrees about -Z ends at
    // elevation -40, one line below; 129 degrees ends at +39, one line above. 60 degrees about +X
    // crosses the equator, so each half has an arc. The small cap's axis leans 12.6 degrees from
    // +Z, and 12.6 + 20 stays well short of the equator. The last edge runs between elevations of
    // about -11 and +31, so it shows in both halves.
    const Case cases[] = {
        {"the bottom free", {0.0, 0.0, -1.0}, 50.0, 0, 1},
        {"only the top touched", {0.0, 0.0, -1.0}, 129.0, 1, 0},
        {"one side free", {1.0, 0.0, 0.0}, 60.0, 1, 1},
        {"a small cap on top", normalized(Vec3{0.2, -0.1, 1.0}), 20.0, 1, 0},
        {"tilted, past a hemisphere", normalized(Vec3{0.3, 0.2, -0.93}), 100.0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TouchCoverage coverage;
        coverage.emptyCone = c.angle;
        coverage.emptyConeAxis = c.axis;
        const ConeDrawing drawing = emptyConeDrawing(coverage);
        EXPECT_EQ(drawing.upper.outline.size(), c.upperLines);
        EXPECT_EQ(drawing.lower.outline.size(), c.lowerLines);
        for (Half half : {Half::upper, Half::lower}) {
            const ConePanel& panel = half == Half::upper ? drawing.upper : drawing.lower;
            for (const std::vector<DiscPoint>& line : panel.outline) {
                ASSERT_GE(line.size(), 2u);
                for (const DiscPoint& p : line) {
                    ASSERT_LE(p.x * p.x + p.y * p.y, 1.0 + 1e-9);
                    // A wrong mirroring or a wrong half fails here, since the point would then
                    // come back as another direction.
                    EXPECT_NEAR(angleBetween(unproject(half, p), c.axis), c.angle, 0.01);
                }
            }
            // The shading holds every point inside the cone and none outside,
            // away from its edge.
            int checked = 0;
            // The grid has about 1500 points within the disc, each tested against the angle itself
            // rather than against the outline.
            for (double x = -0.99; x < 1.0; x += 0.045) {
                for (double y = -0.99; y < 1.0; y += 0.045) {
                    // Leaves out the rim beyond a radius of about 0.99, where the filled ring's
                    // straight pieces cut inside the circle.
                    if (x * x + y * y > 0.98) continue;
                    // Negative inside the cone, positive outside. Points within a degree of the
                    // edge are skipped below, because the shading's edge is made of short straight
                    // lines.
                    const double off = angleBetween(unproject(half, {x, y}), c.axis) - c.angle;
                    if (std::fabs(off) < 1.0) continue;
                    ++checked;
                    ASSERT_EQ(insideRings(panel.fill, {x, y}), off < 0.0)
                        << (half == Half::upper ? "upper" : "lower") << " (" << x << ", " << y
                        << ")";
                }
            }
            // Keeps the sampling from passing by skipping nearly all its points.
            EXPECT_GT(checked, 1000);
        }
    }
    // No touch at all: the whole sphere is untouched; no axis: nothing to draw.
    TouchCoverage none;
    none.emptyCone = 180.0;
    const ConeDrawing all = emptyConeDrawing(none);
    EXPECT_TRUE(all.upper.outline.empty());
    EXPECT_TRUE(insideRings(all.upper.fill, {0.5, -0.5}));
    EXPECT_TRUE(insideRings(all.lower.fill, {-0.5, 0.5}));
    none.emptyCone = 40.0;
    EXPECT_TRUE(emptyConeDrawing(none).lower.fill.empty());
}

// A simulated calibration judged at its truth, as the command would judge it.
struct Fixture {
    Simulation simulation;
    // readings, groups and lines run parallel to simulation.touches: index i is the same touch in
    // each of them.
    std::vector<ReadingRecord> readings;
    std::vector<int> groups;
    std::vector<int> lines;
    VerrinCheckResult check{};
};

// No calibration is run: the simulated truth is entered both as the start values and as the
// answer, and checkCalibration then judges it with the readings.
Fixture judged(const SimulationSettings& settings) {
    Fixture f;
    f.simulation = simulate(settings);
    for (std::size_t i = 0; i < f.simulation.touches.size(); ++i) {
        f.readings.push_back(f.simulation.touches[i].reading);
        f.groups.push_back(f.simulation.touches[i].step.group);
        f.lines.push_back(static_cast<int>(i) + 11);
    }
    CalibrationReport report;
    report.target = 0.05;
    report.startProbe = f.simulation.truth.probe;
    report.startSphere = f.simulation.truth.sphere;
    const BallValues& p = f.simulation.truth.probe;
    const BallValues& s = f.simulation.truth.sphere;
    report.values.probe[0] = p.x;
    report.values.probe[1] = p.y;
    report.values.probe[2] = p.z;
    report.values.sphere[0] = s.x;
    report.values.sphere[1] = s.y;
    report.values.sphere[2] = s.z;
    // Set by hand below the target of 0.05, as there is no fit here to supply it.
    report.values.probeFit.twoSigma = 0.02;
    f.check = checkCalibration(report, f.readings);
    return f;
}

// The seed is fixed, so equal arguments describe the same simulation each time. An empty list of
// groups stands for all of them.
SimulationSettings settingsOf(int count, std::vector<int> groups, int outliers = 0) {
    SimulationSettings s;
    s.count = count;
    s.seed = 5;
    s.noise = SimulationNoise{0.002, 0.0005};
    s.groups = std::move(groups);
    s.outliers = outliers;
    s.outlierSize = 0.3;
    return s;
}

// Runs with touches all round and with one group alone, then repeats the comparison with the
// check's optimum taken away.
TEST(CoveragePlot, DirectionsAndConeAreTheChecks) {
    for (const std::vector<int>& groups : {std::vector<int>{}, std::vector<int>{1}}) {
        SCOPED_TRACE(groups.empty() ? "all groups" : "group 1");
        const Fixture f = judged(settingsOf(60, groups));
        ASSERT_EQ(f.check.optimumFound, 1);
        // No groups are passed here, so the touches must come back marked as of unknown group.
        const TouchCoverage c = touchCoverage(f.readings, f.lines, f.check,
                                              f.simulation.truth.probe, f.simulation.truth.sphere);
        EXPECT_TRUE(c.atOptimum);
        EXPECT_FALSE(c.groupsKnown);
        ASSERT_EQ(c.touches.size(), f.readings.size());
        for (const CoverageTouch& t : c.touches) {
            EXPECT_EQ(t.group, unknownTouchGroup);
            EXPECT_EQ(t.line, t.reading + 11);
            // Noise of 0.002 on a radius of 7.85 turns a touch by well under 0.1 degrees.
            EXPECT_LT(angleBetween(
                          t.direction,
                          f.simulation.touches[static_cast<std::size_t>(t.reading)].touch.normal),
                      0.1);
        }
        // The check's figure, and the axis it was measured about: no touch
        // inside, the nearest on its edge.
        EXPECT_EQ(c.emptyCone, f.check.coverage.largestEmptyCone);
        ASSERT_TRUE(c.emptyConeAxis.has_value());
        // Starts at the largest angle possible, so that the first touch replaces it.
        double nearest = 180.0;
        for (const CoverageTouch& t : c.touches) {
            nearest = std::min(nearest, angleBetween(t.direction, *c.emptyConeAxis));
        }
        EXPECT_NEAR(nearest, c.emptyCone, 1e-9);
    }
    // Without an optimum the check's coverage is at the library's answer.
    Fixture f = judged(settingsOf(30, {}));
    // Clearing the flag makes touchCoverage fall back on the probe passed to it. That probe is
    // moved by 0.5 in z, so directions taken from another position would not match the ones
    // expected below.
    f.check.optimumFound = 0;
    BallValues probe = f.simulation.truth.probe;
    probe.z += 0.5;
    const TouchCoverage c =
        touchCoverage(f.readings, {}, f.check, probe, f.simulation.truth.sphere, f.groups);
    EXPECT_FALSE(c.atOptimum);
    EXPECT_TRUE(c.groupsKnown);
    ASSERT_EQ(c.touches.size(), 30u);
    // No line numbers were passed, and 0 stands for an unknown line.
    EXPECT_EQ(c.touches[0].line, 0);
    const Vec3 ball = ballCentre(f.readings[0], centre(probe));
    // The vector from the sphere's centre to the ball's is not scaled to length 1; angleBetween
    // does not need it to be.
    EXPECT_LT(angleBetween(c.touches[0].direction, ball - centre(f.simulation.truth.sphere)), 1e-9);
}

// The panel group of an SVG and the disc it draws the half on.
struct Panel {
    // Points into the tree given to panelOf, and stays null when no group has the id.
    const XmlElement* group = nullptr;
    double cx = 0.0;
    double cy = 0.0;
    double r = 0.0;
};

Panel panelOf(const XmlElement& root, const char* id) {
    Panel p;
    for (const XmlElement* g : root.findAll(
             [&](const XmlElement& e) { return e.name == "g" && e.attribute("id") == id; })) {
        p.group = g;
    }
    if (p.group == nullptr) return p;
    for (const XmlElement& e : p.group->children) {
        // The half's disc is the first circle directly in the group without a class; the touch
        // marks carry one. Its centre and radius are the scale for positions in the panel.
        if (e.name == "circle" && e.attribute("class").empty()) {
            p.cx = std::atof(e.attribute("cx").c_str());
            p.cy = std::atof(e.attribute("cy").c_str());
            p.r = std::atof(e.attribute("r").c_str());
            break;
        }
    }
    return p;
}

// The pointers refer to elements of root, so they must not be used once it is parsed into again.
std::vector<const XmlElement*> withClass(const XmlElement& root, const char* word) {
    return root.findAll([&](const XmlElement& e) { return e.hasClass(word); });
}

// Two lower-case digits for each channel, so 10, 255, 0 gives #0aff00. The fill is compared as
// text, which makes the case and the leading zero matter.
std::string hexOf(const Colour& c) {
    return fmt::format("#{:02x}{:02x}{:02x}", c.red, c.green, c.blue);
}

// Parses the SVG back and follows each mark to its simulated touch through data-reading, then
// checks half, position, colour, outlier class, titles and legend.
TEST(CoveragePlot, SvgShowsEachTouchInItsHalf) {
    struct Case {
        const char* name;
        SimulationSettings settings;
        bool withGroups;
        int upperAtLeast;  // touches expected in each half, from the steps taken
        int lowerAtLeast;
        bool lowerEmpty;
    };
    // Group 1 touches only the upper half and group 6 only the lower, so there the minimum is the
    // full count. With every group, 20 and 10 are lower bounds, and the rest may fall on either
    // side.
    const Case cases[] = {
        {"every group", settingsOf(60, {}), true, 20, 10, false},
        {"the top only", settingsOf(25, {1}), true, 25, 0, true},
        {"the bottom only, groups not known", settingsOf(24, {6}), false, 0, 24, false},
        {"one bad touch", settingsOf(58, {}, 1), false, 20, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture f = judged(c.settings);
        const TouchCoverage coverage =
            touchCoverage(f.readings, f.lines, f.check, f.simulation.truth.probe,
                          f.simulation.truth.sphere, c.withGroups ? f.groups : std::vector<int>{});
        const std::string svg = coveragePlotSvg(coverage, "Touch directions of x.csv");
        XmlElement root;
        std::string error;
        ASSERT_TRUE(verrin_test::parseXml(svg, root, error)) << error;
        EXPECT_EQ(root.name, "svg");

        const Panel upper = panelOf(root, "upper-half");
        const Panel lower = panelOf(root, "lower-half");
        ASSERT_NE(upper.group, nullptr);
        ASSERT_NE(lower.group, nullptr);
        ASSERT_GT(upper.r, 0.0);
        int shown = 0;
        std::array<int, 2> perHalf = {0, 0};
        std::set<std::string> fills;
        for (const Panel* panel : {&upper, &lower}) {
            const Half half = panel == &upper ? Half::upper : Half::lower;
            for (const XmlElement* e : withClass(*panel->group, "touch")) {
                ++shown;
                ++perHalf[half == Half::upper ? 0 : 1];
                // data-reading counts from 1, the fixture's lists from 0.
                const int index = std::atoi(e->attribute("data-reading").c_str()) - 1;
                ASSERT_GE(index, 0);
                ASSERT_LT(index, static_cast<int>(f.readings.size()));
                const SimulatedTouch& t = f.simulation.touches[static_cast<std::size_t>(index)];
                // In the half of its simulated normal (but for touches on the
                // equator), where Lambert's projection puts that normal.
                if (std::fabs(t.touch.normal.z) > 0.01) {
                    EXPECT_EQ(halfOf(t.touch.normal), half) << "reading " << index + 1;
                    const DiscPoint q = projectOnto(half, t.touch.normal);
                    // The mark is drawn from the noisy reading and the expected point from the
                    // exact normal, hence the tolerance of a whole unit.
                    EXPECT_NEAR(std::atof(e->attribute("cx").c_str()), panel->cx + panel->r * q.x,
                                1.0);
                    // SVG's y runs downwards, so the projected y is subtracted.
                    EXPECT_NEAR(std::atof(e->attribute("cy").c_str()), panel->cy - panel->r * q.y,
                                1.0);
                }
                const std::string fill = e->attribute("fill");
                // Collects the distinct colours: without known groups there must be exactly one.
                fills.insert(fill);
                if (c.withGroups) {
                    EXPECT_EQ(fill, hexOf(touchGroupColour(t.step.group)));
                }
                const bool bad = std::find(f.simulation.outlierIndices.begin(),
                                           f.simulation.outlierIndices.end(),
                                           index) != f.simulation.outlierIndices.end();
                // Compared both ways: the bad touch must carry the class and a good one must not.
                EXPECT_EQ(e->hasClass("outlier"), bad) << "reading " << index + 1;
            }
        }
        EXPECT_EQ(shown, static_cast<int>(f.readings.size()));
        EXPECT_GE(perHalf[0], c.upperAtLeast);
        EXPECT_GE(perHalf[1], c.lowerAtLeast);
        if (c.lowerEmpty) {
            EXPECT_EQ(perHalf[1], 0);
        }
        // Each panel's title counts its touches.
        EXPECT_NE(upper.group->allText().find(fmt::format(": {} touch", perHalf[0])),
                  std::string::npos);
        EXPECT_NE(lower.group->allText().find(fmt::format(": {} touch", perHalf[1])),
                  std::string::npos);

        // The groups in their colours, or one colour and the legend says so.
        if (c.withGroups) {
            EXPECT_TRUE(withClass(root, "groups-unknown").empty());
            EXPECT_NE(root.allText().find("Instruction group"), std::string::npos);
        } else {
            EXPECT_EQ(fills.size(), 1u);
            EXPECT_EQ(withClass(root, "groups-unknown").size(), 1u);
        }

        // The cone's edge is drawn, and its axis in the half it points into.
        ASSERT_TRUE(coverage.emptyConeAxis.has_value());
        EXPECT_FALSE(withClass(root, "empty-cone").empty());
        // The axis mark has to be in the panel of the half that the axis points into, whichever
        // half holds more of the cone.
        const Panel& axisPanel = halfOf(*coverage.emptyConeAxis) == Half::upper ? upper : lower;
        EXPECT_EQ(withClass(*axisPanel.group, "empty-cone-axis").size(), 1u);
        EXPECT_NE(root.allText().find(fmt::format("widest untouched cone {:.0f} degrees",
                                                  f.check.coverage.largestEmptyCone)),
                  std::string::npos);
        if (c.lowerEmpty) {
            // Nothing below: the cone is more than a hemisphere, its axis points down.
            EXPECT_GT(coverage.emptyCone, 90.0);
            EXPECT_EQ(halfOf(*coverage.emptyConeAxis), Half::lower);
        }

        // The check's outliers, ringed and named by their line.
        const std::vector<const XmlElement*> rings = withClass(root, "outlier-mark");
        // Simulated outliers, the check's count and the rings drawn must agree; without outliers
        // all three are zero.
        EXPECT_EQ(rings.size(), f.simulation.outlierIndices.size());
        EXPECT_EQ(f.check.outlierCount, static_cast<int>(f.simulation.outlierIndices.size()));
        for (int index : f.simulation.outlierIndices) {
            // The same offset of 11 as in judged: the legend names a line of the file, not an
            // index.
            EXPECT_NE(root.allText().find(fmt::format("line {}", index + 11)), std::string::npos);
        }
    }
}

// Covers the title's escaping first, then the joining of two finished plots into one document.
TEST(CoveragePlot, SvgEscapesItsTitleAndStacksUnderTheResiduals) {
    const Fixture f = judged(settingsOf(30, {}));
    const TouchCoverage coverage = touchCoverage(
        f.readings, f.lines, f.check, f.simulation.truth.probe, f.simulation.truth.sphere);
    // Holds markup characters, a control character that XML does not allow and a byte that is not
    // valid UTF-8. The last two must come out as the readable text \x01 and \xFF, or the document
    // would not parse.
    const std::string title = "Touch directions of <a&b> \"c\x01\xff.csv";
    const std::string svg = coveragePlotSvg(coverage, title);
    XmlElement root;
    std::string error;
    ASSERT_TRUE(verrin_test::parseXml(svg, root, error)) << error;
    EXPECT_NE(root.allText().find("Touch directions of <a&b> \"c\\x01\\xFF.csv"),
              std::string::npos);

    const ResidualReport residuals =
        computeResiduals(f.readings, f.simulation.truth.probe, f.simulation.truth.sphere, &f.check);
    const std::string top = residualPlotSvg(residuals, f.lines, "Residuals of <a&b>", &f.check);
    const std::string both = stackedSvg(top, svg);
    ASSERT_TRUE(verrin_test::parseXml(both, root, error)) << error;
    // One root, so that a reader of the file sees one document end.
    EXPECT_EQ(both.find("</svg>"), both.size() - 7);
    ASSERT_EQ(root.children.size(), 2u);
    for (const XmlElement& g : root.children) {
        EXPECT_EQ(g.name, "g");
        EXPECT_EQ(g.attribute("font-family"), "sans-serif");  // the parts' own fonts kept
    }
    EXPECT_EQ(root.children[0].attribute("transform"), "");
    // The second plot is moved down by the first one's height of 440, and the joined height is 440
    // + 440 = 880.
    EXPECT_EQ(root.children[1].attribute("transform"), "translate(0 440)");
    EXPECT_EQ(root.attribute("height"), "880");
    EXPECT_EQ(root.attribute("width"), "900");
    EXPECT_NE(root.children[0].allText().find("Residuals of <a&b>"), std::string::npos);
    EXPECT_TRUE(withClass(root.children[0], "touch").empty());
    // All 30 touch marks come from the coverage plot; the residual plot above it has none, as
    // checked just before.
    EXPECT_EQ(withClass(root, "touch").size(), 30u);
}

// Two ways to have no directions: a report that holds no check, and a lost optimum together with
// an answer that is not a number.
TEST(CoveragePlot, NoCheckOrNoAnswerDrawsNoTouches) {
    const Fixture f = judged(settingsOf(30, {}));
    CalibrationReport report;
    const TouchCoverage unchecked = touchCoverage(report, f.readings);
    EXPECT_TRUE(unchecked.touches.empty());
    // The number of readings is kept even though none of them has a direction.
    EXPECT_EQ(unchecked.readings, 30);
    VerrinCheckResult check = f.check;
    check.optimumFound = 0;
    BallValues probe = f.simulation.truth.probe;
    // With the optimum cleared, this probe is the position to fall back on, so its NaN would
    // spread into every direction.
    probe.x = std::nan("");
    const TouchCoverage lost =
        touchCoverage(f.readings, {}, check, probe, f.simulation.truth.sphere);
    EXPECT_TRUE(lost.touches.empty());
    XmlElement root;
    std::string error;
    const std::string svg = coveragePlotSvg(lost, "t");
    ASSERT_TRUE(verrin_test::parseXml(svg, root, error)) << error;
    EXPECT_TRUE(withClass(root, "touch").empty());
    // A NaN written as a coordinate would still be well-formed XML, so parsing alone would not
    // catch it.
    EXPECT_EQ(svg.find("nan"), std::string::npos);
}

// The offset's worst axis turned into the arm's frame by the readings'
// rotations: the axis has no sign, so turned axes that point opposite ways
// agree, and the spread says how far the poses scatter it.
TEST(CoveragePlot, WorstDirectionIsTheProbeAxisTurnedByThePoses) {
    struct Case {
        const char* name;
        std::vector<std::array<double, 3>> angles;  // z-x-z of each reading
        Vec3 axis;                                  // in the probe's frame
        Vec3 expected;                              // in the arm's frame, z >= 0
        double spread;                              // degrees
    };
    // sin 45 and cos 45, the parts of the Z axis after the 45 degree tilt.
    const double r = 1.0 / std::sqrt(2.0);
    // With a middle angle of 0 the first and third turns add up, so {90, 0, 0} and {0, 0, 90} both
    // take X to Y. A middle angle of 180 turns Z to -Z, the same axis, so the spread stays 0.
    // Poses at +20 and -20 average to X, with each turned axis 20 degrees from it, which gives an
    // RMS of 20.
    const Case cases[] = {
        {"unturned", {{0, 0, 0}, {0, 0, 0}}, {0, 0, 1}, {0, 0, 1}, 0.0},
        {"the axis's sign is not kept", {{0, 0, 0}}, {0, 0, -1}, {0, 0, 1}, 0.0},
        {"a quarter turn about Z", {{90, 0, 0}, {0, 0, 90}}, {1, 0, 0}, {0, 1, 0}, 0.0},
        {"upside down and upright agree", {{0, 0, 0}, {0, 180, 0}}, {0, 0, 1}, {0, 0, 1}, 0.0},
        {"tilted 45 degrees about X", {{0, 45, 0}}, {0, 0, 1}, {0, -r, r}, 0.0},
        {"poses 20 degrees either side", {{20, 0, 0}, {-20, 0, 0}}, {1, 0, 0}, {1, 0, 0}, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReadingRecord> readings;
        for (const auto& a : c.angles) readings.push_back({300.0, 200.0, 50.0, a[0], a[1], a[2]});
        const std::optional<WorstDirection> w = worstDirectionOf(readings, c.axis, 0.0123, 0.0171);
        ASSERT_TRUE(w.has_value());
        // On the equator either sign has z = 0.
        EXPECT_LT(std::min(angleBetween(w->direction, c.expected),
                           angleBetween(-1.0 * w->direction, c.expected)),
                  1e-6)
            << w->direction.x << " " << w->direction.y << " " << w->direction.z;
        // Of the two signs of the axis, the one that does not point down is returned.
        EXPECT_GE(w->direction.z, 0.0);
        EXPECT_NEAR(w->spreadDegrees, c.spread, 1e-6);
        EXPECT_EQ(w->expanded, 0.0123);
        EXPECT_EQ(w->semiAxis, 0.0171);
    }
    // One reading is enough. The calls after it give no result: no readings, an axis that is not
    // of unit length, and a NaN in the axis, in U or in the semi-axis.
    const std::vector<ReadingRecord> one = {{0, 0, 0, 0, 0, 0}};
    EXPECT_TRUE(worstDirectionOf(one, Vec3{0, 0, 1}, 0.01, 0.014).has_value());
    EXPECT_FALSE(worstDirectionOf({}, Vec3{0, 0, 1}, 0.01, 0.014).has_value());
    EXPECT_FALSE(worstDirectionOf(one, Vec3{0, 0, 2}, 0.01, 0.014).has_value());
    EXPECT_FALSE(worstDirectionOf(one, Vec3{0, 0, std::nan("")}, 0.01, 0.014).has_value());
    EXPECT_FALSE(worstDirectionOf(one, Vec3{0, 0, 1}, std::nan(""), 0.014).has_value());
    EXPECT_FALSE(worstDirectionOf(one, Vec3{0, 0, 1}, 0.01, std::nan("")).has_value());
}

// Both ends of the worst axis are drawn, each in its half where Lambert's
// projection puts it, with U in the legend; without it nothing of it.
TEST(CoveragePlot, SvgDrawsTheWorstDirectionAtBothEnds) {
    const Fixture f = judged(settingsOf(60, {}));
    TouchCoverage coverage = touchCoverage(f.readings, f.lines, f.check, f.simulation.truth.probe,
                                           f.simulation.truth.sphere);
    {
        XmlElement root;
        std::string error;
        ASSERT_TRUE(verrin_test::parseXml(coveragePlotSvg(coverage, "t"), root, error)) << error;
        EXPECT_TRUE(withClass(root, "worst-direction").empty());
        // The title passed is just "t", so the word could only come from the legend or a panel.
        EXPECT_EQ(root.allText().find("worst"), std::string::npos);
    }
    struct Case {
        Vec3 direction;
        bool partial;
    };
    // Both directions have a positive z, so the direction itself belongs in the upper panel and
    // its opposite in the lower. The second case also sets partial, which must add the warning to
    // the legend.
    for (const Case& c : {Case{normalized(Vec3{0.3, -0.5, 0.8}), false},
                          Case{normalized(Vec3{-0.9, 0.1, 0.2}), true}}) {
        WorstDirection w;
        w.direction = c.direction;
        w.expanded = 0.04567;
        w.semiAxis = 0.06234;
        w.spreadDegrees = 12.0;
        w.monteCarlo = true;
        w.partial = c.partial;
        coverage.worst = w;
        XmlElement root;
        std::string error;
        ASSERT_TRUE(verrin_test::parseXml(coveragePlotSvg(coverage, "t"), root, error)) << error;
        const Panel upper = panelOf(root, "upper-half");
        const Panel lower = panelOf(root, "lower-half");
        ASSERT_NE(upper.group, nullptr);
        ASSERT_NE(lower.group, nullptr);
        for (const Panel* panel : {&upper, &lower}) {
            const Half half = panel == &upper ? Half::upper : Half::lower;
            const Vec3 end = half == Half::upper ? c.direction : -1.0 * c.direction;
            const std::vector<const XmlElement*> marks =
                withClass(*panel->group, "worst-direction");
            ASSERT_EQ(marks.size(), 1u);
            const XmlElement& m = *marks[0];
            const Vec3 drawn{std::atof(m.attribute("data-x").c_str()),
                             std::atof(m.attribute("data-y").c_str()),
                             std::atof(m.attribute("data-z").c_str())};
            // The limit leaves room for the rounding of the printed data attributes.
            EXPECT_LT(angleBetween(drawn, end), 1e-3);
            // The diamond's top corner is 8 above the point.
            double x = 0.0;
            double y = 0.0;
            // The path starts at the diamond's top corner. SVG's y runs downwards, so adding 8 to
            // it gives the centre.
            ASSERT_EQ(std::sscanf(m.attribute("d").c_str(), "M %lf %lf", &x, &y), 2);
            const DiscPoint q = projectOnto(half, end);
            EXPECT_NEAR(x, panel->cx + panel->r * q.x, 0.1);
            EXPECT_NEAR(y + 8.0, panel->cy - panel->r * q.y, 0.1);
        }
        const std::string text = root.allText();
        // The figures are rounded to four decimals: 0.04567 shows as 0.0457 and 0.06234 as 0.0623.
        EXPECT_NE(text.find("U = 0.0457 (k = 2) along it"), std::string::npos) << text;
        EXPECT_NE(text.find("95 % semi-axis 0.0623"), std::string::npos) << text;
        EXPECT_NE(text.find("of the Monte Carlo ellipsoid"), std::string::npos) << text;
        EXPECT_EQ(text.find("PARTIAL Monte Carlo: not final") != std::string::npos, c.partial);
        // The literal is split after the plus-minus sign because a hex escape takes every hex
        // digit that follows, and would swallow the 12.
        EXPECT_NE(text.find("by \xc2\xb1"
                            "12\xc2\xb0 RMS"),
                  std::string::npos)
            << text;
    }
}

}  // namespace
}  // namespace verrin::tools
