// The host's advised touches, free of Windows: the disc of the sphere's cells
// it draws, the words it tells a touch in, the simulated arm touching where
// the advisor suggests, and a whole run that stops on the advisor's rule with
// fewer touches than the 29 steps need, or refuses in plain words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "advice_sphere.h"
#include "geometry/geometry.h"
#include "guided_touches.h"
#include "simulated_arm.h"

namespace {

using verrin::host::AdvisorLimits;
using verrin::host::GuidedStep;
using verrin::host::guidedSteps;
using verrin::host::SimulatedArm;
using verrin::tools::Half;
using verrin::tools::Vec3;

constexpr double degreesPerRadian = 57.29577951308232;

// The lengths of a and b do not matter. The cosine is clamped because rounding can carry it just
// past 1 for parallel vectors, where acos would give NaN.
double degreesBetween(Vec3 a, Vec3 b) {
    const double c = verrin::tools::dot(verrin::tools::normalized(a), verrin::tools::normalized(b));
    return std::acos(std::fmax(-1.0, std::fmin(1.0, c))) * degreesPerRadian;
}

// Azimuth runs from X towards Y and elevation from the XY plane towards Z, both in degrees: at(0,
// 0) is X, at(90, 0) is Y and at(0, 90) is Z. In describeDirection's words these are right, back
// and top.
Vec3 at(double azimuth, double elevation) {
    const double a = azimuth / degreesPerRadian;
    const double e = elevation / degreesPerRadian;
    return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}

// The position in the list is the cell's number, which discCells and nearestCell give back, so the
// order must stay that of the loop.
std::vector<Vec3> cellCentres() {
    std::vector<Vec3> centres;
    for (int cell = 0; cell < VERRIN_ADVISOR_CELL_COUNT; ++cell) {
        double d[3] = {0.0, 0.0, 0.0};
        EXPECT_EQ(VerrinAdvisorCellDirection(cell, d), 0) << cell;
        centres.push_back(Vec3{d[0], d[1], d[2]});
    }
    return centres;
}

// The target is the bound that the advisor's predicted uncertainty has to meet before it says
// stop. Limits left out take AdvisorLimits' defaults.
VerrinAdvisorOptions optionsAt(double target, const AdvisorLimits& limits = {}) {
    VerrinAdvisorOptions options{};
    std::string error;
    EXPECT_TRUE(verrin::host::advisorOptions(target, limits, options, error)) << error;
    return options;
}

// ---- The disc of cells ------------------------------------------------------

TEST(HostAdvisorPicture, DiscPointsGoBackToTheirDirections) {
    // Both poles, points on the equator and points just beside it, where a direction is closest to
    // changing halves, with some ordinary ones on either side.
    const Vec3 directions[] = {at(0, 90),    at(0, -90),  at(0, 0),     at(90, 0),
                               at(200, 0.5), at(45, 30),  at(135, 60),  at(250, -20),
                               at(315, -75), at(10, -89), at(170, 1e-3)};
    for (const Vec3& d : directions) {
        // A disc point alone does not say which half it lies on, so the half has to be passed
        // along to get the direction back.
        const Half half = verrin::tools::halfOf(d);
        const verrin::tools::DiscPoint p = verrin::tools::projectOnto(half, d);
        const Vec3 back = verrin::host::directionOnDisc(half, p.x, p.y);
        // The smallest angle above zero that acos can give here is about 1.5e-8 radians, or 8.5e-7
        // degrees, so 1e-6 is nearly the tightest bound this comparison can hold.
        EXPECT_LT(degreesBetween(back, d), 1e-6) << d.x << " " << d.y << " " << d.z;
        EXPECT_NEAR(verrin::tools::length(back), 1.0, 1e-12);
    }
    // Beyond the rim: on the rim, the equator.
    const Vec3 rim = verrin::host::directionOnDisc(Half::lower, 3.0, 4.0);
    // The point (3, 4) is 5 from the centre and is pulled in to (0.6, 0.8). The lower half is
    // drawn with X mirrored, which makes it -0.6.
    EXPECT_NEAR(rim.z, 0.0, 1e-12);
    EXPECT_LT(degreesBetween(rim, Vec3{-0.6, 0.8, 0.0}), 1e-9);
}

TEST(HostAdvisorPicture, EveryCellIsDrawnOnTheHalfOfItsCentre) {
    const std::vector<Vec3> centres = cellCentres();
    constexpr int radius = 60;
    // An odd side puts one pixel exactly at the disc's centre: 121 by 121 for a radius of 60.
    const int side = 2 * radius + 1;
    for (Half half : {Half::upper, Half::lower}) {
        const std::vector<int> cells = verrin::host::discCells(half, radius, centres);
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(side * side));
        // The first entry is the top left corner, about 85 pixels from the centre against a radius
        // of 60.
        EXPECT_EQ(cells.front(), -1) << "a corner is outside the disc";
        const std::set<int> shown(cells.begin(), cells.end());
        for (int c = 0; c < VERRIN_ADVISOR_CELL_COUNT; ++c) {
            const Vec3& d = centres[static_cast<std::size_t>(c)];
            if (verrin::tools::halfOf(d) != half) continue;
            SCOPED_TRACE("cell " + std::to_string(c));
            EXPECT_EQ(shown.count(c), 1u);
            // The pixel under the centre shows the cell itself.
            const verrin::tools::DiscPoint p = verrin::tools::projectOnto(half, d);
            // Columns grow with x but rows grow downwards, hence the minus for y. The centre (0,
            // 0) falls on column 60, row 60, which is entry 60 * 121 + 60 = 7320.
            const int column = static_cast<int>(std::lround(radius + radius * p.x));
            const int row = static_cast<int>(std::lround(radius - radius * p.y));
            EXPECT_EQ(cells[static_cast<std::size_t>(row * side + column)], c);
        }
    }
}

TEST(HostAdvisorPicture, NearestCellOfEachCentreIsItself) {
    const std::vector<Vec3> centres = cellCentres();
    for (int c = 0; c < VERRIN_ADVISOR_CELL_COUNT; ++c) {
        EXPECT_EQ(verrin::host::nearestCell(centres, centres[static_cast<std::size_t>(c)]), c);
    }
    // With no centres to choose from the answer is -1, the same value that marks a pixel outside
    // the disc.
    EXPECT_EQ(verrin::host::nearestCell({}, Vec3{0, 0, 1}), -1);
}

// ---- Words ---------------------------------------------------------------------

TEST(HostAdvisorWords, DirectionsAreToldBySideAndHeight) {
    struct Case {
        Vec3 direction;
        const char* words;
    };
    // The cases fix where the wording changes. At 85 degrees up the side is dropped and it is
    // simply the top; heights of 2 and -4 degrees still count as the equator; azimuth 100 reads as
    // the back and 350 as the right. The factor 2.5 shows that length plays no part, while a zero
    // or NaN vector has no direction to tell.
    const Case cases[] = {
        {at(0, 90), "the top"},
        {at(123, 85), "the top"},
        {at(0, -90), "the bottom"},
        {at(0, 0), "the equator, to the right"},
        {at(90, 2), "the equator, to the back"},
        {at(270, -4), "the equator, to the front"},
        {at(180, 0), "the equator, to the left"},
        {at(45, 30), "30 degrees above the equator, to the back right"},
        {at(135, 60), "60 degrees above the equator, to the back left"},
        {at(225, -40), "40 degrees below the equator, to the front left"},
        {at(315, -20), "20 degrees below the equator, to the front right"},
        {at(350, 10), "10 degrees above the equator, to the right"},
        {2.5 * at(100, 45), "45 degrees above the equator, to the back"},
        {Vec3{0, 0, 0}, "no direction"},
        {Vec3{std::numeric_limits<double>::quiet_NaN(), 0, 1}, "no direction"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verrin::host::describeDirection(c.direction), c.words);
    }
}

TEST(HostAdvisorWords, AttitudesAreToldByLeanAndRoll) {
    struct Case {
        double lean;
        double roll;
        const char* words;
    };
    // A lean of 0.3 degrees still counts as square, and angles are told in whole degrees, so a
    // roll of 45.4 becomes 45. A lean that is NaN stands for a touch whose attitude is free, and
    // then the roll is left out too.
    const Case cases[] = {
        {0.0, 0.0, "square to the surface, rolled 0 degrees"},
        {0.3, -90.0, "square to the surface, rolled -90 degrees"},
        {20.0, 45.4, "leaning 20 degrees from square, rolled 45 degrees"},
        {90.0, 180.0, "leaning 90 degrees from square, rolled 180 degrees"},
        {std::numeric_limits<double>::quiet_NaN(), 0.0, "any attitude"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verrin::host::describeAttitude(c.lean, c.roll), c.words);
    }
}

// ---- The simulated arm at the advisor's suggestions ---------------------------

// The direction from the true sphere centre to the true ball centre of a
// reading, and the lean of the probe's true axis from the inward normal.
struct TrueTouch {
    Vec3 direction;
    double lean;
};

// Works from the arm's true probe and sphere, not the starting values a user would enter, so it
// tells where the simulated touch really landed.
TrueTouch trueTouch(const SimulatedArm& arm, const ReadingRecord& r) {
    const Vec3 offset = verrin::tools::centre(arm.truth().probe);
    const Vec3 ball = verrin::tools::ballCentre(r, offset);
    const Vec3 n = verrin::tools::normalized(ball - verrin::tools::centre(arm.truth().sphere));
    // The rotated tip offset points along the probe towards its ball. In a square touch it points
    // at the sphere's centre, opposite to the outward normal n, so it is compared with -n and the
    // lean is 0.
    const Vec3 axis = verrin::tools::rotationFromAngles(r.angle1, r.angle2, r.angle3) * offset;
    return {n, degreesBetween(axis, -1.0 * n)};
}

// Plays the advisor's loop by hand: ask for advice on the readings so far, take the first
// suggestion, add the reading and ask again. The first round asks with no readings at all.
TEST(HostAdvisorArm, TouchesLandWhereTheAdvisorSuggests) {
    SimulatedArm arm;
    const BallValues probe = arm.startProbe();
    const BallValues sphere = arm.startSphere();
    const VerrinAdvisorOptions options = optionsAt(0.01);
    std::vector<ReadingRecord> readings;
    bool sawOpening = false;
    bool sawEstimate = false;
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE("touch " + std::to_string(i + 1));
        VerrinAdvice advice{};
        std::string refusal;
        ASSERT_TRUE(verrin::host::adviseOn(readings, probe.r, sphere.r, options, advice, refusal))
            << refusal;
        ASSERT_GT(advice.suggestionCount, 0);
        // The opening flag marks suggestions made before the advisor works from an estimate.
        // Sixteen touches have to bring both kinds, or the checks below would have covered only
        // one.
        const VerrinTouchSuggestion& s = advice.suggestions[0];
        (s.opening != 0 ? sawOpening : sawEstimate) = true;
        const ReadingRecord r = verrin::host::takeSuggested(arm, s, options, probe.r, sphere.r);
        const TrueTouch t = trueTouch(arm, r);
        // A hand's few degrees off the point and the attitude.
        EXPECT_LT(degreesBetween(t.direction, Vec3{s.direction[0], s.direction[1], s.direction[2]}),
                  6.0);
        EXPECT_NEAR(t.lean, s.leanDegrees, 6.0);
        // On the sphere of the radii given.
        const Vec3 ball = verrin::tools::ballCentre(r, verrin::tools::centre(arm.truth().probe));
        // The surfaces touch, so the two centres lie the sum of the radii apart: 7.85 for radii of
        // 1.5 and 6.35.
        EXPECT_NEAR(verrin::tools::length(ball - verrin::tools::centre(arm.truth().sphere)),
                    probe.r + sphere.r, 0.1);
        readings.push_back(r);
    }
    EXPECT_TRUE(sawOpening);
    EXPECT_TRUE(sawEstimate);
}

// The readings of the 29 steps taken rounds times over.
std::vector<ReadingRecord> stepReadings(int rounds, const BallValues& probe,
                                        const BallValues& sphere) {
    // One arm takes all the rounds in turn, so the list grows by whole passes through
    // guidedSteps().
    SimulatedArm arm;
    std::vector<ReadingRecord> readings;
    for (int r = 0; r < rounds; ++r) {
        for (const GuidedStep& step : guidedSteps()) {
            readings.push_back(arm.touch(step, probe.r, sphere.r));
        }
    }
    return readings;
}

// For each target the fixed steps set the mark: the number of whole rounds they need under the
// advisor's stop rule. The guided run must then stop by itself with fewer touches than that.
TEST(HostAdvisorRun, StopsOnTheRuleWithFewerTouchesThanTheStepsNeed) {
    for (const double target : {0.01, 0.007, 0.005}) {
        SCOPED_TRACE("target " + std::to_string(target));
        SimulatedArm arm;
        const BallValues probe = arm.startProbe();
        const BallValues sphere = arm.startSphere();
        const VerrinAdvisorOptions options = optionsAt(target);
        // How many rounds of the 29 steps the same stop rule needs.
        int rounds = 0;
        // Tries one round, then two and so on, and ends at the first number that meets the rule,
        // so rounds is the smallest that does. It stays 0 if twelve are not enough.
        for (int k = 1; k <= 12 && rounds == 0; ++k) {
            VerrinAdvice advice{};
            std::string refusal;
            ASSERT_TRUE(verrin::host::adviseOn(stepReadings(k, probe, sphere), probe.r, sphere.r,
                                               options, advice, refusal))
                << refusal;
            if (advice.stop != 0) rounds = k;
        }
        ASSERT_GT(rounds, 0) << "twelve rounds of the 29 steps never meet the stop rule";

        // Counts the calls of the callback, which must come once for each round the run records,
        // the last one included.
        int rounds_seen = 0;
        const verrin::host::GuidedRun run =
            verrin::host::runGuided(arm, probe.r, sphere.r, options, verrin::host::maxGuidedTouches,
                                    [&](const verrin::host::GuidedRound&) { ++rounds_seen; });
        EXPECT_TRUE(run.stopped) << run.refusal;
        EXPECT_TRUE(run.refusal.empty()) << run.refusal;
        // If the steps needed two rounds, for example, the guided run has to finish in fewer than
        // 58 touches.
        EXPECT_LT(run.taken, 29 * rounds);
        EXPECT_EQ(rounds_seen, static_cast<int>(run.rounds.size()));
        ASSERT_FALSE(run.rounds.empty());
        const VerrinAdvice& last = run.rounds.back().advice;
        EXPECT_EQ(last.stop, 1);
        // The reasons are bits that each name something still missing, so a stop has to come with
        // none of them set.
        EXPECT_EQ(last.reasons, 0u);
        // The last advice must rest on all the readings of the run, not on those before the final
        // touch.
        EXPECT_EQ(last.readings, static_cast<int>(run.readings.size()));
        EXPECT_LE(last.predictedU, target);
        // The advisor's estimate is the truth's. U is twice the root mean
        // square length of the offset's error; the length passes 2 U (16
        // times its mean square) less than one time in 15000 whatever the
        // ellipsoid's shape (all the variance on one axis: 4 sigma).
        const Vec3 estimate{last.probe[0], last.probe[1], last.probe[2]};
        EXPECT_LT(verrin::tools::length(estimate - verrin::tools::centre(arm.truth().probe)),
                  2.0 * target);
        // Every round but the last suggested a touch, which was taken.
        for (std::size_t i = 0; i + 1 < run.rounds.size(); ++i) {
            EXPECT_EQ(run.rounds[i].advice.stop, 0);
            EXPECT_GT(run.rounds[i].advice.suggestionCount, 0);
        }
    }
}

TEST(HostAdvisorRun, RefusalsAreSaidPlainly) {
    SimulatedArm arm;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    AdvisorLimits unreachable;
    // Minus 90 degrees below the equator is the top pole itself, which leaves no cell to touch.
    unreachable.belowEquator = -90.0;
    std::vector<ReadingRecord> bad = stepReadings(1, arm.startProbe(), arm.startSphere());
    // Index 4 is the fifth reading; the message counts from one and has to name reading 5.
    bad[4].angle2 = nan;
    struct Case {
        const char* name;
        AdvisorLimits limits;
        std::vector<ReadingRecord> readings;
        const char* says;
    };
    const Case cases[] = {
        {"no cell within reach", unreachable, {}, "no cell of the sphere is within reach"},
        {"a reading not a number", {}, bad, "The advisor cannot use its input: reading 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VerrinAdvisorOptions options = optionsAt(0.01, c.limits);
        VerrinAdvice advice{};
        std::string refusal;
        EXPECT_FALSE(verrin::host::adviseOn(c.readings, 1.5, 6.35, options, advice, refusal));
        EXPECT_NE(refusal.find(c.says), std::string::npos) << refusal;
        // A refusal must not look like a finished run to a caller that reads only the stop flag.
        EXPECT_EQ(advice.stop, 0);
        // A run on such limits takes no touch and says the same.
        if (c.readings.empty()) {
            // The run takes its own touches and accepts no readings, so only the case without
            // prepared ones can be repeated through it. It must end on the refusal at once, well
            // short of the 10 touches allowed.
            const verrin::host::GuidedRun run =
                verrin::host::runGuided(arm, 1.5, 6.35, options, 10);
            EXPECT_FALSE(run.stopped);
            EXPECT_EQ(run.taken, 0);
            EXPECT_EQ(run.refusal, refusal);
        }
    }
}

TEST(HostAdvisorRun, LimitsTheAdvisorCannotUseAreRefused) {
    struct Case {
        const char* name;
        AdvisorLimits limits;
    };
    // Each of the four changes a single field and leaves the others at their defaults, so the
    // refusal can only be due to that field: a lean past 90 degrees, a negative sigma, a stem
    // without a direction and a bound that is not finite.
    AdvisorLimits lean;
    lean.maxLean = 95.0;
    AdvisorLimits sigma;
    sigma.armSigma = -0.01;
    AdvisorLimits stem;
    stem.stem = Vec3{0, 0, 0};
    AdvisorLimits below;
    below.belowEquator = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{"lean 95", lean}, Case{"sigma -0.01", sigma},
                          Case{"stem 0,0,0", stem}, Case{"below inf", below}}) {
        SCOPED_TRACE(c.name);
        VerrinAdvisorOptions options{};
        std::string error;
        EXPECT_FALSE(verrin::host::advisorOptions(0.01, c.limits, options, error));
        // The caller has only this text to show, so a refusal without words would fail too.
        EXPECT_FALSE(error.empty());
    }
}

// Touches all from one direction: the advisor never lets them stop, and says
// what is missing.
TEST(HostAdvisorRun, OneDirectionNeverStops) {
    SimulatedArm arm;
    const VerrinAdvisorOptions options = optionsAt(0.05);
    // The index depends on the order of guidedSteps(). This step has to stay the one at the front,
    // since the last check measures the new suggestion from there.
    const GuidedStep& front = guidedSteps()[20];  // perpendicular, at the front
    std::vector<ReadingRecord> readings;
    // Thirty touches are more than a whole round of the steps, and the target of 0.05 is a loose
    // one, so it is the lack of spread that must hold the stop back.
    for (int i = 0; i < 30; ++i) readings.push_back(arm.touch(front, 1.5, 6.35));
    VerrinAdvice advice{};
    std::string refusal;
    ASSERT_TRUE(verrin::host::adviseOn(readings, 1.5, 6.35, options, advice, refusal)) << refusal;
    EXPECT_EQ(advice.stop, 0);
    // Either bit will do: the test asks that the lack of spread is reported, not which of the two
    // rules reports it.
    EXPECT_NE(advice.reasons & (VERRIN_ADVISOR_COVERAGE | VERRIN_ADVISOR_ONE_DIRECTION), 0u)
        << verrin::host::reasonList(advice.reasons);
    EXPECT_NE(verrin::host::missingText(advice), "Nothing is missing: the touches are enough.");
    EXPECT_GT(advice.suggestionCount, 0);
    // The next touch goes elsewhere than the front.
    const VerrinTouchSuggestion& s = advice.suggestions[0];
    // The front is azimuth 270, 10 degrees up. A suggestion within 30 degrees of it would add
    // little to the touches already there.
    EXPECT_GT(degreesBetween(Vec3{s.direction[0], s.direction[1], s.direction[2]}, at(270, 10)),
              30.0);
}

}  // namespace
