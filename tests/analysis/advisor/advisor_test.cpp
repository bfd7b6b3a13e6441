// The touch advisor through its C functions (libverrin_analysis.so, or
// VerrinAnalysis.dll under Wine), on readings of the host's simulator: the
// opening, the prediction against the check's own figures and against the
// touch actually taken, the stop rule and each reason against it, the reach
// and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "advisor/attitude.h"
#include "simulation/guided_simulation.h"
#include "simulation/simulator.h"
#include "verrin/verrin_analysis.h"

namespace verrin_test {
namespace {

using verrin::tools::SimulationTruth;

// NaN is unequal even to itself, so the tests put it in as bad input and look for it in results
// with std::isnan.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Radians in one degree. Dividing by it turns asin's result into degrees: asin(1) = 1.5708 becomes
// 90.
constexpr double degree = 0.017453292519943295;

// The ASSERT_ macros need a function that returns void, so a failed call is only recorded here and
// the test goes on with what it got. The same holds for the other helpers that return a value.
VerrinAdvisorOptions defaults() {
    VerrinAdvisorOptions o;
    EXPECT_EQ(VerrinAdvisorDefaultOptions(&o), 0);
    return o;
}

// The sigma counts as stated through its bit in given; |= keeps the bits the defaults may have
// set. The target has no bit of its own. Target 0 is accepted, and is passed where only sigma and
// U matter.
VerrinAdvisorOptions withArmSigma(double sigma, double target) {
    VerrinAdvisorOptions o = defaults();
    o.given |= VERRIN_ADVISOR_GIVEN_ARM_SIGMA;
    o.armSigma = sigma;
    o.targetU = target;
    return o;
}

// Only the two radii are taken from truth. The true probe offset and sphere centre are not handed
// over, so a test can hold the estimate against them.
VerrinAdvice advise(const std::vector<ReadingRecord>& readings, const VerrinAdvisorOptions& o,
                    const SimulationTruth& truth = SimulationTruth{}) {
    VerrinAdvisorInput in{};
    // data() of an empty vector may be null or not; an explicit null with count 0 makes the call
    // the same each time. Otherwise the input borrows the vector's storage, which has to outlive
    // the call.
    in.readings = readings.empty() ? nullptr : readings.data();
    in.count = static_cast<int>(readings.size());
    in.probeRadius = truth.probe.r;
    in.sphereRadius = truth.sphere.r;
    VerrinAdvice a;
    EXPECT_EQ(VerrinAdvise(&in, &o, &a), 0);
    return a;
}

// The same call as in advise with the semi-axes asked for as well. The spread is the return value,
// so the advice comes back through a. The radii are those of the default truth.
VerrinAdviceSpread adviseSpread(const std::vector<ReadingRecord>& readings,
                                const VerrinAdvisorOptions& o, VerrinAdvice& a) {
    const SimulationTruth truth;
    VerrinAdvisorInput in{};
    in.readings = readings.empty() ? nullptr : readings.data();
    in.count = static_cast<int>(readings.size());
    in.probeRadius = truth.probe.r;
    in.sphereRadius = truth.sphere.r;
    VerrinAdviceSpread s;
    EXPECT_EQ(VerrinAdviseSpread(&in, &o, &a, &s), 0);
    return s;
}

// A simulated run: its readings in the order taken, and the places the simulator gave for its
// outliers, in the numbering that worstOutlier uses.
struct Fixed {
    std::vector<ReadingRecord> readings;
    std::vector<int> outliers;
};

// Touches of the fixed procedure's order.
Fixed fixedProcedure(int count, std::uint64_t seed, std::vector<int> groups = {}, int outliers = 0,
                     double noise = 0.01) {
    // Settings not assigned here keep the simulator's own defaults. An outlier is 0.3 in size,
    // thirty times the default noise of 0.01, so that it stands clear of the scatter.
    verrin::tools::SimulationSettings s;
    s.count = count;
    s.seed = seed;
    s.groups = std::move(groups);
    s.outliers = outliers;
    s.outlierSize = 0.3;
    s.noise.position = noise;
    const verrin::tools::Simulation sim = verrin::tools::simulate(s);
    Fixed f;
    for (const auto& t : sim.touches) f.readings.push_back(t.reading);
    f.outliers = sim.outlierIndices;
    return f;
}

// True if at least one bit of the mask is set, so a mask of several bits would not ask for all of
// them.
bool has(const VerrinAdvice& a, unsigned bit) { return (a.reasons & bit) != 0u; }

// Degrees above the equator, with up taken against the stem: for a stem of (0, 0, -1), a d of (0,
// 0, 1) gives 90 and a d of (1, 0, 0) gives 0. The stem may have any length but zero; d has to be
// a unit vector, since only the stem's norm is divided out.
double latitude(const double d[3], const double stem[3]) {
    const double norm = std::sqrt(stem[0] * stem[0] + stem[1] * stem[1] + stem[2] * stem[2]);
    const double up = -(d[0] * stem[0] + d[1] * stem[1] + d[2] * stem[2]) / norm;
    // Rounding can carry the dot product just past 1, where asin gives NaN, hence the clamp.
    return std::asin(std::max(-1.0, std::min(1.0, up))) / degree;
}

// The rotation of a reading, R = Rz(a) Rx(b) Rz(c), worked out here.
verrin::tools::Rotation rotationOf(const ReadingRecord& r) {
    return verrin::tools::rotationFromAngles(r.angle1, r.angle2, r.angle3);
}

TEST(AdvisorReasons, EachBitHasItsOwnCode) {
    std::set<std::string> codes;
    for (int k = 0; k < VERRIN_ADVISOR_REASON_COUNT; ++k) {
        const std::string code = VerrinAdviceReasonCode(1u << k);
        EXPECT_FALSE(code.empty()) << k;
        codes.insert(code);
    }
    // The set drops repeats, so its size equals the count only if no two reasons share a code.
    EXPECT_EQ(codes.size(), static_cast<std::size_t>(VERRIN_ADVISOR_REASON_COUNT));
    EXPECT_STREQ(VerrinAdviceReasonCode(VERRIN_ADVISOR_OPENING), "opening");
    // No bit, the first bit past the last reason and two bits together have no code. Each gives an
    // empty string and not null, which EXPECT_STREQ would tell apart.
    EXPECT_STREQ(VerrinAdviceReasonCode(0u), "");
    EXPECT_STREQ(VerrinAdviceReasonCode(1u << VERRIN_ADVISOR_REASON_COUNT), "");
    EXPECT_STREQ(VerrinAdviceReasonCode(VERRIN_ADVISOR_OPENING | VERRIN_ADVISOR_COVERAGE), "");
}

// A missing pointer, a count that does not fit or a cell out of range returns -1, an option out of
// range -2. Where there is an advice to write to, it is marked as invalid input as well.
TEST(AdvisorCalls, NullPointersAndBadOptionsAreRefused) {
    VerrinAdvisorInput in{};
    in.probeRadius = 1.5;
    in.sphereRadius = 6.35;
    VerrinAdvice a;
    // The advice is not initialised before this call, so the reasons read next were written by it
    // although it failed.
    EXPECT_EQ(VerrinAdvise(nullptr, nullptr, &a), -1);
    EXPECT_EQ(a.reasons, static_cast<unsigned>(VERRIN_ADVISOR_INVALID_INPUT));
    EXPECT_EQ(VerrinAdvise(&in, nullptr, nullptr), -1);
    in.count = 3;  // no readings pointer
    EXPECT_EQ(VerrinAdvise(&in, nullptr, &a), -1);
    in.count = -1;
    EXPECT_EQ(VerrinAdvise(&in, nullptr, &a), -1);
    // No readings and no pointer is valid input. With the count back at 0, the options are the
    // only thing wrong in the calls of the loop below.
    in.count = 0;
    EXPECT_EQ(VerrinAdvisorDefaultOptions(nullptr), -1);
    double d[3];
    EXPECT_EQ(VerrinAdvisorCellDirection(-1, d), -1);
    EXPECT_EQ(VerrinAdvisorCellDirection(VERRIN_ADVISOR_CELL_COUNT, d), -1);
    EXPECT_EQ(VerrinAdvisorCellDirection(0, nullptr), -1);
    EXPECT_EQ(VerrinAdvisorCellDirection(VERRIN_ADVISOR_CELL_COUNT - 1, d), 0);
    // The squared length, which is 1 for a unit vector.
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0, 1e-12);

    // One change to otherwise valid options. The lambdas capture nothing, so they convert to this
    // plain function pointer.
    struct Bad {
        const char* what;
        void (*change)(VerrinAdvisorOptions&);
    };
    const Bad bad[] = {
        {"no suggestion", [](VerrinAdvisorOptions& o) { o.suggestionCount = 0; }},
        {"too many", [](VerrinAdvisorOptions& o) { o.suggestionCount = 17; }},
        {"negative target", [](VerrinAdvisorOptions& o) { o.targetU = -0.01; }},
        {"target NaN", [](VerrinAdvisorOptions& o) { o.targetU = nan; }},
        {"two sigma 0", [](VerrinAdvisorOptions& o) { o.targetTwoSigma = 0.0; }},
        {"sigma NaN",
         [](VerrinAdvisorOptions& o) {
             // The bit is set along with the value, so that the sigma is refused as one the caller
             // states.
             o.given |= VERRIN_ADVISOR_GIVEN_ARM_SIGMA;
             o.armSigma = nan;
         }},
        {"sigma 0",
         [](VerrinAdvisorOptions& o) {
             o.given |= VERRIN_ADVISOR_GIVEN_ARM_SIGMA;
             o.armSigma = 0.0;
         }},
        {"stem zero",
         [](VerrinAdvisorOptions& o) {
             o.given |= VERRIN_ADVISOR_GIVEN_STEM;
             o.stemDirection[2] = 0.0;
         }},
        {"below 91",
         [](VerrinAdvisorOptions& o) {
             o.given |= VERRIN_ADVISOR_GIVEN_STEM;
             o.belowEquatorDegrees = 91.0;
         }},
        {"lean 91",
         [](VerrinAdvisorOptions& o) {
             o.given |= VERRIN_ADVISOR_GIVEN_REACH;
             o.maxLeanDegrees = 91.0;
         }},
        {"roll -1",
         [](VerrinAdvisorOptions& o) {
             o.given |= VERRIN_ADVISOR_GIVEN_REACH;
             o.maxRollDegrees = -1.0;
         }},
        {"unknown bit", [](VerrinAdvisorOptions& o) { o.given |= 0x100u; }},
    };
    for (const Bad& b : bad) {
        VerrinAdvisorOptions o = defaults();
        b.change(o);
        // Clears what the row before wrote. Without this its reasons would still stand in the
        // advice, and a call that wrote nothing would pass.
        std::memset(&a, 0, sizeof a);
        EXPECT_EQ(VerrinAdvise(&in, &o, &a), -2) << b.what;
        EXPECT_EQ(a.reasons, static_cast<unsigned>(VERRIN_ADVISOR_INVALID_INPUT)) << b.what;
        EXPECT_EQ(a.suggestionCount, 0) << b.what;
        EXPECT_EQ(a.stop, 0) << b.what;
    }
}

// Bad data is not a bad call: the function returns 0, which advise checks, and the refusal stands
// in the advice itself. INVALID_INPUT is then the only bit set, U is NaN and nothing is suggested.
TEST(AdvisorInput, ReadingsThatAreNotNumbersAndBadRadiiAreRefused) {
    const Fixed f = fixedProcedure(40, 3);
    struct Case {
        const char* what;
        int reading;  // -1: a radius
        double value;
        const char* words;
    };
    // The text counts readings from 1, so index 5 is reading 6 and index 39 the last of forty. The
    // space after the number keeps "reading 6 " from matching a longer number such as 60.
    const Case cases[] = {
        {"x NaN", 5, nan, "reading 6 "},
        {"angle infinite", 39, std::numeric_limits<double>::infinity(), "reading 40 "},
        {"radius 0", -1, 0.0, "radii"},
        {"radius NaN", -1, nan, "radii"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so that one bad value does not carry over into the next.
        std::vector<ReadingRecord> r = f.readings;
        SimulationTruth truth;
        if (c.reading >= 0) {
            // The row's label picks the field: one that begins with "angle" puts the value in
            // angle2, another puts it in x. Renaming a row can change what it tests.
            if (std::string(c.what).rfind("angle", 0) == 0)
                r[static_cast<std::size_t>(c.reading)].angle2 = c.value;
            else
                r[static_cast<std::size_t>(c.reading)].x = c.value;
        } else {
            // Only the radius passed to the advisor is spoiled; the forty readings were simulated
            // before and stay good.
            truth.probe.r = c.value;
        }
        const VerrinAdvice a = advise(r, defaults(), truth);
        EXPECT_EQ(a.reasons, static_cast<unsigned>(VERRIN_ADVISOR_INVALID_INPUT)) << c.what;
        EXPECT_EQ(a.stop, 0) << c.what;
        EXPECT_EQ(a.suggestionCount, 0) << c.what;
        EXPECT_TRUE(std::isnan(a.predictedU)) << c.what;
        EXPECT_NE(std::string(a.missing).find(c.words), std::string::npos) << a.missing;
    }
}

TEST(AdvisorOpening, FollowsItsFixedSequenceThenHasAnEstimate) {
    VerrinAdvisorOptions o = withArmSigma(0.01, 0.008);
    o.suggestionCount = VERRIN_ADVISOR_OPENING_COUNT;
    const SimulationTruth truth;
    // With no readings yet, the whole opening is asked for at once. This list is the expected
    // order for the loop below: after k readings the first suggestion has to be entry k of it.
    const VerrinAdvice first = advise({}, o);
    ASSERT_EQ(first.suggestionCount, VERRIN_ADVISOR_OPENING_COUNT);
    std::set<int> cells;
    for (int k = 0; k < first.suggestionCount; ++k) cells.insert(first.suggestions[k].cell);
    // As many different cells as touches, so the opening visits no cell twice.
    EXPECT_EQ(cells.size(), static_cast<std::size_t>(VERRIN_ADVISOR_OPENING_COUNT));

    verrin::tools::Random random(7);
    std::vector<ReadingRecord> readings;
    for (int k = 0; k < VERRIN_ADVISOR_OPENING_COUNT; ++k) {
        const VerrinAdvice a = advise(readings, o);
        EXPECT_EQ(a.hasEstimate, 0) << k;
        EXPECT_TRUE(has(a, VERRIN_ADVISOR_OPENING)) << k;
        EXPECT_EQ(a.stop, 0) << k;
        EXPECT_TRUE(std::isnan(a.predictedU)) << k;
        EXPECT_NE(std::string(a.missing).find("opening"), std::string::npos) << a.missing;
        // Ends the test here if the list is empty, before its first entry is read.
        ASSERT_GE(a.suggestionCount, 1);
        const VerrinTouchSuggestion& s = a.suggestions[0];
        EXPECT_EQ(s.opening, 1);
        EXPECT_EQ(s.cell, first.suggestions[k].cell) << k;
        // There is no estimate yet and the suggestion carries no pose, only a direction and an
        // attitude. The rotation is built from those two below.
        EXPECT_TRUE(std::isnan(s.pose.x));
        // The operator takes it with the true probe.
        const verrin::advisor::StemFrame frame =
            verrin::advisor::stemFrame(Eigen::Vector3d(0, 0, -1));
        // Lean, azimuth and roll describe the probe's axis, so the link's rotation depends on the
        // offset too. The true one is used, as nothing has been estimated so far.
        const Eigen::Matrix3d r = verrin::advisor::linkRotation(
            frame, Eigen::Vector3d(s.direction[0], s.direction[1], s.direction[2]),
            verrin::advisor::Attitude{s.leanDegrees, s.azimuthDegrees, s.rollDegrees},
            Eigen::Vector3d(truth.probe.x, truth.probe.y, truth.probe.z));
        // The advisor works with Eigen matrices and the simulator with its own type, so the nine
        // elements are copied one by one.
        verrin::tools::Rotation rot;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) rot.m[i][j] = r(i, j);
        // The touch joins the readings, so the next round asks with one more and has to get the
        // next entry of the opening.
        readings.push_back(
            verrin::tools::simulateTouchAs(truth, verrin::tools::SimulationNoise{},
                                           {s.direction[0], s.direction[1], s.direction[2]}, rot,
                                           3.0, 2.0, random)
                .reading);
    }
    // The opening is complete, so this call has an estimate. The set is still too small to stop
    // on, and the reason changes from the opening to too few readings.
    const VerrinAdvice a = advise(readings, o);
    ASSERT_EQ(a.hasEstimate, 1) << a.missing;
    EXPECT_FALSE(has(a, VERRIN_ADVISOR_OPENING));
    EXPECT_TRUE(has(a, VERRIN_ADVISOR_TOO_FEW_READINGS));
    EXPECT_EQ(a.stop, 0);
    // Seven touches of noise 0.01 fix the offset to a fraction of a mm.
    EXPECT_NEAR(a.probe[0], truth.probe.x, 0.5);
    EXPECT_NEAR(a.probe[1], truth.probe.y, 0.5);
    EXPECT_NEAR(a.probe[2], truth.probe.z, 0.5);
    EXPECT_NEAR(a.sphere[2], truth.sphere.z, 0.5);
    EXPECT_TRUE(std::isfinite(a.predictedU));
    // From here on the suggestions are no longer taken from the fixed sequence.
    EXPECT_EQ(a.suggestions[0].opening, 0);
}

TEST(AdvisorPrediction, NowIsTheChecksExpandedUncertaintyWithoutAStatedSigma) {
    const Fixed f = fixedProcedure(60, 21);
    VerrinAdvice a;
    const VerrinAdviceSpread spread = adviseSpread(f.readings, defaults(), a);
    ASSERT_EQ(a.hasEstimate, 1);
    VerrinCheckInput ci{};
    ci.readings = f.readings.data();
    ci.count = 60;
    // The same radii as adviseSpread takes from the default truth. If they differed, the check
    // would fit another distance between the centres and its figures could not be compared.
    ci.probeRadius = 1.5;
    ci.sphereRadius = 6.35;
    for (int k = 0; k < 3; ++k) {
        // The check judges the advice's own estimate. Both fit the same readings, so the check's
        // optimum has to be this very point, which is compared below to 1e-9.
        ci.probe[k] = a.probe[k];
        ci.sphere[k] = a.sphere[k];
    }
    ci.target = 0.005;
    ci.probeTwoSigma = 0.001;
    VerrinCheckResult r;
    ASSERT_EQ(VerrinCheckCalibration(&ci, &r), 1);
    // The check states the largest semi-axis; the advice's U is the error as
    // a whole, the root sum of squares of the three.
    EXPECT_NEAR(spread.semiAxes[0], r.probeExpandedUncertainty, 1e-9 * r.probeExpandedUncertainty);
    // Strictly greater, as the other two axes add to the sum: axes of 3, 2 and 1 give 3.74 against
    // a largest of 3.
    EXPECT_GT(a.predictedU, spread.semiAxes[0]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.probe[k], r.optimumProbe[k], 1e-9);
    // A stated sigma above the scatter is used instead, and scales U.
    const double s = a.sigma;
    // Three times the scatter is the larger of the two sigmas and is the one used. The touches are
    // the same and U is proportional to sigma, so U has to triple with it.
    const VerrinAdvice b = advise(f.readings, withArmSigma(3.0 * s, 0.0));
    EXPECT_NEAR(b.sigma, 3.0 * s, 1e-15);
    EXPECT_NEAR(b.predictedU, 3.0 * a.predictedU, 1e-9 * a.predictedU);
}

TEST(AdvisorPrediction, EachSuggestionsUIsWhatTakingItGives) {
    // Exact touches: the scatter stays far below the stated sigma, which
    // then is the sigma before and after, so only the new row counts.
    const SimulationTruth truth;
    const std::vector<ReadingRecord> readings = verrin::tools::spreadReadings(truth, 24, 0.0);
    // The target plays no part in the comparison; the stated sigma does, since it sets the scale
    // of each U below.
    VerrinAdvisorOptions o = withArmSigma(0.01, 0.008);
    o.suggestionCount = 6;
    const VerrinAdvice a = advise(readings, o);
    ASSERT_EQ(a.hasEstimate, 1);
    ASSERT_EQ(a.suggestionCount, 6);
    verrin::tools::Random random(1);
    for (int k = 0; k < a.suggestionCount; ++k) {
        const VerrinTouchSuggestion& s = a.suggestions[k];
        // One more touch adds information about the offset, so the U it leaves has to be below the
        // present one.
        EXPECT_LT(s.predictedU, a.predictedU) << k;
        // The pose touches the estimated sphere in the direction told.
        const verrin::tools::Rotation r = rotationOf(s.pose);
        // The link's position plus the turned offset is the ball's centre. The estimated offset is
        // used and not the true one, because the pose was worked out from the estimate.
        const verrin::tools::Vec3 ball =
            verrin::tools::position(s.pose) +
            r * verrin::tools::Vec3{a.probe[0], a.probe[1], a.probe[2]};
        // The ball rests on the sphere from outside, so the centres lie the sum of the radii
        // apart: 1.5 + 6.35 = 7.85.
        const double rho = truth.probe.r + truth.sphere.r;
        for (int i = 0; i < 3; ++i) {
            const double b[3] = {ball.x, ball.y, ball.z};
            EXPECT_NEAR(b[i], a.sphere[i] + rho * s.direction[i], 1e-9) << k;
        }
        // Starts again from the original readings each time: a suggestion's U is for that touch
        // taken next, not for all those before it in the list as well.
        std::vector<ReadingRecord> more = readings;
        // The suggested direction and rotation are carried out on the true sphere without noise,
        // so the scatter stays below the stated sigma.
        more.push_back(verrin::tools::simulateTouchAs(
                           truth, verrin::tools::SimulationNoise{0.0, 0.0},
                           {s.direction[0], s.direction[1], s.direction[2]}, r, 0.0, 0.0, random)
                           .reading);
        const VerrinAdvice after = advise(more, o);
        EXPECT_NEAR(after.predictedU, s.predictedU, 1e-6 * s.predictedU) << k;
    }
}

TEST(AdvisorRanking, SendsTheOperatorToTheSideNotYetTouched) {
    // Touches of the back half only (Y above the centre's): the front is
    // missing.
    const SimulationTruth truth;
    std::vector<ReadingRecord> back;
    for (const ReadingRecord& r : verrin::tools::spreadReadings(truth, 120, 0.01, 4)) {
        const verrin::tools::Vec3 ball =
            verrin::tools::ballCentre(r, verrin::tools::centre(truth.probe));
        // The margin of 1 keeps touches near the dividing plane out of the set, so that nothing of
        // the front is in it.
        if (ball.y > truth.sphere.y + 1.0) back.push_back(r);
    }
    // On a sphere of radius 7.85 the part more than 1 beyond the centre is 6.85 / 15.7, or 44
    // percent, of the surface. Evenly spread, about 52 of the 120 touches remain, well over the
    // thirty asked for.
    ASSERT_GT(back.size(), 30u);
    const VerrinAdvice a = advise(back, withArmSigma(0.01, 0.008));
    ASSERT_EQ(a.hasEstimate, 1);
    EXPECT_EQ(a.stop, 0);
    ASSERT_GE(a.suggestionCount, 1);
    // The front is towards negative Y. A component below -0.3 lies more than 17 degrees past the
    // dividing plane, so a direction on its edge does not pass.
    EXPECT_LT(a.suggestions[0].direction[1], -0.3) << a.missing;
    EXPECT_NE(std::string(a.missing).find("at the front"), std::string::npos) << a.missing;
}

TEST(AdvisorStop, HoldsOnlyWhenNothingStandsAgainstIt) {
    struct Case {
        const char* what;
        int count;
        std::vector<int> groups;
        int outliers;
        double target;
        unsigned expected;  // the bit that must be set; 0: stop
        const char* words;
    };
    // The first row is a set that may stop: sixty touches, no outlier, target 0.05. Each later row
    // changes one thing in it, so the bit it expects can be laid to that change.
    const Case cases[] = {
        {"met at the first call", 60, {}, 0, 0.05, 0u, ""},
        {"target not reached", 60, {}, 0, 0.001, VERRIN_ADVISOR_TARGET_NOT_REACHED, "poorly fixed"},
        {"an outlier", 60, {}, 1, 0.05, VERRIN_ADVISOR_OUTLIERS, "take it again"},
        {"too few", 15, {}, 0, 0.05, VERRIN_ADVISOR_TOO_FEW_READINGS, "more touches"},
        {"target too loose", 60, {}, 0, 5.0, VERRIN_ADVISOR_TARGET_TOO_LOOSE, "judges nothing"},
        {"probe always down", 60, {2}, 0, 0.05, VERRIN_ADVISOR_COVERAGE, "turned"},
    };
    for (const Case& c : cases) {
        const Fixed f = fixedProcedure(c.count, 17, c.groups, c.outliers);
        const VerrinAdvice a = advise(f.readings, withArmSigma(0.01, c.target));
        const std::string missing = a.missing;
        if (c.expected == 0u) {
            EXPECT_EQ(a.stop, 1) << c.what << ": " << missing;
            // Stopping asks for no reason at all, so the whole mask is compared with 0 and the
            // text has to be empty.
            EXPECT_EQ(a.reasons, 0u) << c.what;
            EXPECT_EQ(missing, "") << c.what;
            EXPECT_LE(a.predictedU, c.target) << c.what;
        } else {
            EXPECT_EQ(a.stop, 0) << c.what;
            // Only the row's own bit is asked for; others may be set beside it.
            EXPECT_TRUE(has(a, c.expected)) << c.what << ": " << a.reasons;
            EXPECT_NE(missing.find(c.words), std::string::npos) << c.what << ": " << missing;
        }
        // This holds for the row that stops too: the operator may go on, and is still told where.
        EXPECT_GE(a.suggestionCount, 1) << c.what;
        if (c.outliers > 0) {
            // The row puts in a single outlier, so the first index is the only one, and the
            // advisor has to name that very touch.
            EXPECT_EQ(a.worstOutlier, f.outliers[0]) << missing;
            EXPECT_EQ(a.outlierCount, 1);
        }
    }
}

TEST(AdvisorStop, RepeatedReadingsAreNamedAndStopNothing) {
    Fixed f = fixedProcedure(60, 9);
    // Index 3 is copied over index 10, which the text, counting from 1, calls readings 4 and 11.
    // The set keeps its sixty readings, fifty-nine of them different.
    f.readings[10] = f.readings[3];
    const VerrinAdvice a = advise(f.readings, withArmSigma(0.01, 0.05));
    EXPECT_EQ(a.stop, 0);
    EXPECT_TRUE(has(a, VERRIN_ADVISOR_DUPLICATES));
    EXPECT_NE(std::string(a.missing).find("reading 11 repeats reading 4"), std::string::npos)
        << a.missing;
}

TEST(AdvisorStop, TouchesFromOneDirectionGiveNoEstimate) {
    // The same pose twenty times with the arm's noise: the offset cannot be
    // told from the centre, whatever the target.
    const Fixed f = fixedProcedure(1, 5, {}, 0, 0.0);
    std::vector<ReadingRecord> same;
    verrin::tools::Random random(3);
    for (int k = 0; k < 20; ++k) {
        ReadingRecord r = f.readings[0];
        r.x += random.gaussian(0.01);
        r.y += random.gaussian(0.01);
        r.z += random.gaussian(0.01);
        same.push_back(r);
    }
    for (const double target : {0.008, 100.0}) {
        const VerrinAdvice a = advise(same, withArmSigma(0.01, target));
        EXPECT_EQ(a.stop, 0) << target;
        EXPECT_EQ(a.hasEstimate, 0) << target;
        EXPECT_TRUE(has(a, VERRIN_ADVISOR_ONE_DIRECTION)) << target;
        ASSERT_GE(a.suggestionCount, 1);
        // Twenty readings are more than the opening has, yet without an estimate the suggestions
        // are still touches of the opening.
        EXPECT_EQ(a.suggestions[0].opening, 1);
        EXPECT_NE(std::string(a.missing).find("do not fix"), std::string::npos) << a.missing;
    }
}

TEST(AdvisorReach, SuggestionsStayWithinTheConstraints) {
    struct Case {
        double stem[3];
        double below, lean, roll;
        int readings;  // 0: the opening
    };
    // A negative limit below the equator asks for directions above it: -30 leaves those at
    // latitude 30 and higher. The last two rows, with 0 and 3 readings, are still in the opening,
    // so the limits are tried on its fixed touches as well as on ranked ones.
    const Case cases[] = {
        {{0, 0, -1}, 20.0, 90.0, 180.0, 40}, {{0, 0, -1}, -30.0, 30.0, 45.0, 40},
        {{0, 0, -1}, 60.0, 0.0, 0.0, 40},    {{1, 0, 0}, 10.0, 60.0, 90.0, 40},
        {{0, 0, -1}, -30.0, 30.0, 45.0, 0},  {{0.2, -0.3, -1}, 0.0, 45.0, 120.0, 3},
    };
    for (const Case& c : cases) {
        VerrinAdvisorOptions o = withArmSigma(0.01, 0.008);
        // The limit below the equator goes with the stem's bit, the lean and the roll with the bit
        // for the reach.
        o.given |= VERRIN_ADVISOR_GIVEN_STEM | VERRIN_ADVISOR_GIVEN_REACH;
        for (int k = 0; k < 3; ++k) o.stemDirection[k] = c.stem[k];
        o.belowEquatorDegrees = c.below;
        o.maxLeanDegrees = c.lean;
        o.maxRollDegrees = c.roll;
        o.suggestionCount = VERRIN_ADVISOR_MAX_SUGGESTIONS;
        const Fixed f = fixedProcedure(c.readings, 2);
        const VerrinAdvice a = advise(f.readings, o);
        ASSERT_GE(a.suggestionCount, 1) << c.below;
        int reachable = 0;
        for (int cell = 0; cell < VERRIN_ADVISOR_CELL_COUNT; ++cell) {
            double d[3];
            ASSERT_EQ(VerrinAdvisorCellDirection(cell, d), 0);
            // Worked out here from the cell's centre, apart from the advisor. A cell exactly on
            // the limit counts as reachable.
            const bool within = latitude(d, c.stem) >= -c.below;
            EXPECT_EQ(a.reachable[cell], within ? 1 : 0) << cell;
            reachable += within ? 1 : 0;
        }
        EXPECT_EQ(a.reachableCells, reachable);
        std::set<int> cells;
        for (int k = 0; k < a.suggestionCount; ++k) {
            const VerrinTouchSuggestion& s = a.suggestions[k];
            EXPECT_EQ(a.reachable[s.cell], 1) << c.below << " " << k;
            // The direction is held to the limit as well as its cell, since it is the direction
            // that the operator follows.
            EXPECT_GE(latitude(s.direction, c.stem), -c.below) << k;
            EXPECT_LE(s.leanDegrees, c.lean) << k;
            EXPECT_LE(std::abs(s.rollDegrees), c.roll) << k;
            // Different cells are asked for only past the opening, where the suggestions are
            // ranked.
            if (c.readings > VERRIN_ADVISOR_OPENING_COUNT) cells.insert(s.cell);
        }
        if (c.readings > VERRIN_ADVISOR_OPENING_COUNT) {
            EXPECT_EQ(cells.size(), static_cast<std::size_t>(a.suggestionCount));
        }
    }
}

TEST(AdvisorReach, NoReachableCellIsSaid) {
    VerrinAdvisorOptions o = withArmSigma(0.01, 0.008);
    o.given |= VERRIN_ADVISOR_GIVEN_STEM;
    o.belowEquatorDegrees = -85.0;  // only above 85 degrees: no cell's centre
    // Without readings the advisor would give the opening, with forty it would rank touches.
    // Neither may suggest a touch when no cell is left.
    for (const int count : {0, 40}) {
        const VerrinAdvice a = advise(fixedProcedure(count, 2).readings, o);
        EXPECT_TRUE(has(a, VERRIN_ADVISOR_NO_REACHABLE_CELL)) << count;
        EXPECT_EQ(a.stop, 0);
        EXPECT_EQ(a.reachableCells, 0);
        EXPECT_EQ(a.suggestionCount, 0);
        EXPECT_NE(std::string(a.missing).find("within reach"), std::string::npos);
    }
}

TEST(AdvisorStop, TheFigureIsTheWholeErrorNotItsWorstAxis) {
    const Fixed f = fixedProcedure(60, 17);
    VerrinAdvice a;
    const VerrinAdviceSpread s = adviseSpread(f.readings, withArmSigma(0.01, 0.05), a);
    ASSERT_EQ(a.hasEstimate, 1);
    // Compared without a tolerance: both structs have to state the very same number.
    EXPECT_EQ(s.errorU, a.predictedU);
    EXPECT_GE(s.semiAxes[0], s.semiAxes[1]);
    EXPECT_GE(s.semiAxes[1], s.semiAxes[2]);
    EXPECT_GT(s.semiAxes[2], 0.0);
    const double whole = std::sqrt(s.semiAxes[0] * s.semiAxes[0] + s.semiAxes[1] * s.semiAxes[1] +
                                   s.semiAxes[2] * s.semiAxes[2]);
    EXPECT_NEAR(a.predictedU, whole, 1e-9 * whole);
    ASSERT_GT(a.predictedU, 1.2 * s.semiAxes[0]);  // room for a target between them
    for (int k = 0; k < VERRIN_ADVISOR_MAX_SUGGESTIONS; ++k) {
        if (k < a.suggestionCount) {
            // Each suggestion's largest semi-axis lies within its U and U / sqrt(3).
            EXPECT_LE(s.suggestionWorstAxisU[k], a.suggestions[k].predictedU) << k;
            // The largest of three squares is at least a third of their sum. Three equal axes of 1
            // give a U of 1.732, and 1.732 / sqrt(3) is the 1 of the largest axis, the lowest it
            // can be.
            EXPECT_GE(s.suggestionWorstAxisU[k], a.suggestions[k].predictedU / std::sqrt(3.0)) << k;
        } else {
            // Slots past the last suggestion hold NaN and not 0, which would read as a perfect
            // touch.
            EXPECT_TRUE(std::isnan(s.suggestionWorstAxisU[k])) << k;
        }
    }

    // A target the worst axis meets and the error as a whole does not is not
    // reached; nothing else stands against stopping here.
    struct Case {
        const char* what;
        double target;
        int stop;
    };
    // With axes of 3, 2 and 1 the targets would be 3, 3.37 and a hair under and over 3.74. The
    // last two rows lie only 2e-9 of U apart, so the change from going on to stopping happens at U
    // itself.
    const Case cases[] = {
        {"at the worst axis", s.semiAxes[0], 0},
        {"between the worst axis and the whole", 0.5 * (s.semiAxes[0] + a.predictedU), 0},
        {"just below the whole", a.predictedU * (1.0 - 1e-9), 0},
        {"just above the whole", a.predictedU * (1.0 + 1e-9), 1},
    };
    for (const Case& c : cases) {
        const VerrinAdvice b = advise(f.readings, withArmSigma(0.01, c.target));
        EXPECT_EQ(b.stop, c.stop) << c.what << ": " << b.missing;
        // The whole mask is compared, so the target has to be the only reason against stopping.
        EXPECT_EQ(b.reasons,
                  c.stop != 0 ? 0u : static_cast<unsigned>(VERRIN_ADVISOR_TARGET_NOT_REACHED))
            << c.what << ": " << b.missing;
        if (c.stop == 0) {
            EXPECT_NE(std::string(b.missing).find("U of its error"), std::string::npos)
                << b.missing;
        }
    }

    // No spread asked for, and input that cannot be used: the advice is the
    // same, the spread all NaN.
    VerrinAdvisorInput in{};
    in.readings = f.readings.data();
    in.count = 60;
    in.probeRadius = 1.5;
    in.sphereRadius = 6.35;
    const VerrinAdvisorOptions o = withArmSigma(0.01, 0.05);
    VerrinAdvice without;
    EXPECT_EQ(VerrinAdviseSpread(&in, &o, &without, nullptr), 0);
    EXPECT_EQ(without.predictedU, a.predictedU);
    in.probeRadius = nan;
    // Starts out with good values, so the NaN found after the next call must have been written by
    // it.
    VerrinAdviceSpread bad = s;
    // A radius that is not a number is bad data, so the call still returns 0; the null input
    // further down returns -1.
    EXPECT_EQ(VerrinAdviseSpread(&in, &o, &without, &bad), 0);
    EXPECT_TRUE(std::isnan(bad.errorU));
    for (const double v : bad.semiAxes) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(VerrinAdviseSpread(nullptr, &o, &without, &bad), -1);
    EXPECT_TRUE(std::isnan(bad.errorU));
}

TEST(AdvisorStop, BadSetsDoNotStopThoughTheirUMeetsTheTarget) {
    const SimulationTruth truth;
    // 0.5 mm along the normal of one touch, the way the ball met the sphere.
    Fixed gross = fixedProcedure(60, 17);
    {
        ReadingRecord& r = gross.readings[20];
        // From the true sphere centre to the ball's centre, which is the direction of the surface
        // normal at the touch.
        const verrin::tools::Vec3 d =
            verrin::tools::ballCentre(r, verrin::tools::centre(truth.probe)) -
            verrin::tools::centre(truth.sphere);
        // Dividing by the length makes d a unit vector, so the ball moves out by 0.5 in all, fifty
        // times the noise of 0.01. The angles stay as they were, so the ball moves exactly as far
        // as the link.
        r.x += 0.5 * d.x / verrin::tools::length(d);
        r.y += 0.5 * d.y / verrin::tools::length(d);
        r.z += 0.5 * d.z / verrin::tools::length(d);
    }
    std::vector<ReadingRecord> top;
    for (const ReadingRecord& r : verrin::tools::spreadReadings(truth, 400, 0.01, 7)) {
        const verrin::tools::Vec3 d =
            verrin::tools::ballCentre(r, verrin::tools::centre(truth.probe)) -
            verrin::tools::centre(truth.sphere);
        // A share of 0.85 keeps touches within 32 degrees of the top. That cap is 0.15 / 2, or 7.5
        // percent, of the sphere, so 400 evenly spread touches leave about thirty, and a smaller
        // number would fail the assertion below.
        if (d.z > 0.85 * verrin::tools::length(d)) top.push_back(r);
    }
    ASSERT_GE(top.size(), 30u);
    struct Case {
        const char* what;
        std::vector<ReadingRecord> readings;
        unsigned expected;  // one of these bits must be set
    };
    const Case cases[] = {
        {"a gross outlier", gross.readings, VERRIN_ADVISOR_OUTLIERS},
        {"touches on the top only", top, VERRIN_ADVISOR_COVERAGE | VERRIN_ADVISOR_ONE_DIRECTION},
        {"too few readings", fixedProcedure(15, 17).readings, VERRIN_ADVISOR_TOO_FEW_READINGS},
    };
    for (const Case& c : cases) {
        // The target set just above the set's own U, so that U alone would
        // let it stop.
        const VerrinAdvice first = advise(c.readings, withArmSigma(0.01, 0.05));
        // Without an estimate U is NaN, and a target worked out from it would be refused as a bad
        // option before the set is judged. Such a set gets 0.05 again.
        const double target = std::isfinite(first.predictedU) ? first.predictedU * 1.01 : 0.05;
        const VerrinAdvice a = advise(c.readings, withArmSigma(0.01, target));
        EXPECT_EQ(a.stop, 0) << c.what;
        EXPECT_NE(a.reasons & c.expected, 0u) << c.what << ": " << a.reasons << " " << a.missing;
        // The target lies one percent above the set's U, so it counts as reached, and the refusal
        // to stop rests on the set alone.
        if (std::isfinite(first.predictedU)) {
            EXPECT_FALSE(has(a, VERRIN_ADVISOR_TARGET_NOT_REACHED)) << c.what;
        }
    }
}

TEST(AdvisorMask, CountsTheTouchesOfEachCellAndTheFacesCovered) {
    const SimulationTruth truth;
    for (const int count : {12, 30, 90}) {
        // Without noise the fitted sphere centre agrees with the true one to rounding, so a touch
        // falls in the same cell whichever of the two it is seen from.
        const std::vector<ReadingRecord> r = verrin::tools::spreadReadings(truth, count, 0.0);
        const VerrinAdvice a = advise(r, withArmSigma(0.01, 0.008));
        ASSERT_EQ(a.hasEstimate, 1);
        // The cells worked out here from the true ball centres.
        std::vector<int> expected(VERRIN_ADVISOR_CELL_COUNT, 0);
        for (const ReadingRecord& reading : r) {
            const verrin::tools::Vec3 d =
                verrin::tools::ballCentre(reading, verrin::tools::centre(truth.probe)) -
                verrin::tools::centre(truth.sphere);
            int best = 0;
            // The dot product of two unit vectors is the cosine of their angle, so the nearest
            // centre has the largest. Cosines are never below -1, so starting from -2 lets the
            // first cell always be taken; at a tie the lower cell stays.
            double bestDot = -2.0;
            for (int c = 0; c < VERRIN_ADVISOR_CELL_COUNT; ++c) {
                double u[3];
                VerrinAdvisorCellDirection(c, u);
                const double dot =
                    (d.x * u[0] + d.y * u[1] + d.z * u[2]) / verrin::tools::length(d);
                if (dot > bestDot) {
                    bestDot = dot;
                    best = c;
                }
            }
            ++expected[static_cast<std::size_t>(best)];
        }
        int covered = 0;
        std::set<int> facesReachable, facesCovered;
        for (int c = 0; c < VERRIN_ADVISOR_CELL_COUNT; ++c) {
            EXPECT_EQ(a.covered[c], expected[static_cast<std::size_t>(c)]) << count << " " << c;
            // A cell counts once however many touches it holds, and whether or not it is within
            // reach.
            covered += expected[static_cast<std::size_t>(c)] > 0 ? 1 : 0;
            // Four cells in a row make up a face: cells 0 to 3 are face 0, cells 76 to 79 face 19.
            // One reachable cell is enough for the face to count.
            if (a.reachable[c] != 0) facesReachable.insert(c / 4);
            // The touched cell has to be reachable too. The covered faces are then a part of the
            // reachable ones, which keeps the completion at 100 or below.
            if (a.reachable[c] != 0 && expected[static_cast<std::size_t>(c)] > 0)
                facesCovered.insert(c / 4);
        }
        EXPECT_EQ(a.coveredCells, covered);
        // Completion goes by faces and not by cells: 15 covered of 20 reachable faces give 75,
        // even if each of the 15 has only one cell touched.
        EXPECT_DOUBLE_EQ(a.completion, 100.0 * static_cast<double>(facesCovered.size()) /
                                           static_cast<double>(facesReachable.size()));
        EXPECT_GT(a.completion, 0.0);
        EXPECT_LE(a.completion, 100.0);
    }
}

}  // namespace
}  // namespace verrin_test
