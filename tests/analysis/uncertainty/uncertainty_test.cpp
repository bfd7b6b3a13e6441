// The uncertainty of a calibration through its C functions
// (libverrin_analysis.so, or VerrinAnalysis.dll under Wine), on readings of
// the host's simulator: the budget's arithmetic, leave-one-out against
// refits, reproducible Monte Carlo, cancelling, the decision and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "simulated.h"

namespace verrin_test {
namespace {

// Besides serving as bad input, NaN marks a value not found yet. It equals nothing, itself
// included, so the tests ask std::isnan or std::isfinite instead of comparing.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Tests start from the library's own defaults and change just the fields they are about. The check
// is an EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one.
VerrinUncertaintyOptions defaults() {
    VerrinUncertaintyOptions o;
    EXPECT_EQ(VerrinUncertaintyDefaultOptions(&o), 1);
    return o;
}

// The bits in given decide which values the library looks at, so a value set without its bit has
// no effect. The U fields are expanded uncertainties that the budget halves: 0.002 becomes a
// standard uncertainty of 0.001, and 0.003 becomes 0.0015.
VerrinUncertaintyOptions withCertificates() {
    VerrinUncertaintyOptions o = defaults();
    o.given = VERRIN_GIVEN_SPHERE_DIAMETER | VERRIN_GIVEN_PROBE_DIAMETER;
    // Agrees with the simulated sphere, whose radius is 6.35, so this certificate does not
    // contradict the readings.
    o.sphereDiameter = 12.7;
    o.sphereDiameterU = 0.002;
    o.probeDiameterU = 0.003;
    return o;
}

// Expects a return of 1, which the library also gives for options or readings it refuses. A caller
// must therefore look at computed and reasons to learn whether there are figures. perReading, when
// given, needs room for one entry per reading. The last two arguments are the cancel callback and
// its context, unused here.
VerrinUncertaintyResult evaluate(const SimulatedCalibration& c, const VerrinUncertaintyOptions& o,
                                 VerrinLeaveOneOut* perReading = nullptr) {
    VerrinUncertaintyResult r;
    EXPECT_EQ(VerrinUncertaintyEvaluate(&c.input, &o, &r, perReading, nullptr, nullptr), 1);
    return r;
}

// The residual of a reading for an offset and centre, worked out here
// (R = Rz(a) Rx(b) Rz(c)).
double residualOf(const ReadingRecord& r, const double p[3], const double c[3], double rho) {
    // The recorded angles are in degrees, while std::cos and std::sin take radians.
    const double k = 3.141592653589793 / 180.0;
    const double ca = std::cos(r.angle1 * k), sa = std::sin(r.angle1 * k);
    const double cb = std::cos(r.angle2 * k), sb = std::sin(r.angle2 * k);
    const double cc = std::cos(r.angle3 * k), sc = std::sin(r.angle3 * k);
    // The product Rz(a) Rx(b) Rz(c) multiplied out, row by row. It is written independently of the
    // library so that a wrong angle order or sign there shows up as a difference in the residuals.
    const double m[3][3] = {{ca * cc - sa * cb * sc, -ca * sc - sa * cb * cc, sa * sb},
                            {sa * cc + ca * cb * sc, -sa * sc + ca * cb * cc, -ca * sb},
                            {sb * sc, sb * cc, cb}};
    const double t[3] = {r.x, r.y, r.z};
    double squares = 0.0;
    for (int i = 0; i < 3; ++i) {
        // One coordinate of t + R p - c: the offset p is turned into the machine's axes, added to
        // the recorded position, and the sphere's centre is subtracted.
        const double d = t[i] + m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] - c[i];
        squares += d * d;
    }
    // Signed: positive when the probe's centre lies further from the sphere's centre than the sum
    // of the radii. A distance of 7.86 with rho = 7.85 gives +0.01.
    return std::sqrt(squares) - rho;
}

TEST(UncertaintyBudget, ComponentsAddUpToTheCovarianceAndComeLargestFirst) {
    const SimulatedCalibration c = simulatedCalibration(60, 11);
    VerrinUncertaintyOptions o = withCertificates();
    // Added with |= so that the two certificate bits stay set. An assignment would drop them and
    // the budget would have fewer than six sources.
    o.given |= VERRIN_GIVEN_ARM_SIGMA | VERRIN_GIVEN_TEMPERATURE;
    o.armSigma = 0.006;
    o.temperature = 23.0;
    // -1 switches Monte Carlo off. The budget and the linearised regions do not need it, and the
    // test stays quick.
    o.trials = -1;
    const VerrinUncertaintyResult r = evaluate(c, o);
    ASSERT_EQ(r.computed, 1);
    // Fatal on failure, because the loops below use the count as their bound.
    ASSERT_EQ(r.sourceCount, 6);
    for (int k = 1; k < r.sourceCount; ++k) {
        EXPECT_GE(r.sources[k - 1].probe, r.sources[k].probe) << k;
    }
    // Every source adds its own variance: per coordinate, the squares of the
    // components sum to the covariance's diagonal.
    for (int a = 0; a < 3; ++a) {
        // Summed in squares because the sources are independent: components of 0.003 and 0.004
        // combine to 0.005, not 0.007.
        double probe = 0.0, sphere = 0.0;
        for (int k = 0; k < r.sourceCount; ++k) {
            probe += r.sources[k].probeComponents[a] * r.sources[k].probeComponents[a];
            sphere += r.sources[k].sphereComponents[a] * r.sources[k].sphereComponents[a];
        }
        // The covariance is 6 x 6, stored in one array with the probe's coordinates first, so
        // diagonal element a is at 6a + a = 7a. The probe has 0, 7 and 14, the sphere 21, 28 and
        // 35. The tolerance is relative because the variances themselves are tiny.
        EXPECT_NEAR(probe, r.covariance[7 * a], 1e-12 * r.covariance[7 * a]);
        EXPECT_NEAR(sphere, r.covariance[7 * (a + 3)], 1e-12 * r.covariance[7 * (a + 3)]);
        EXPECT_DOUBLE_EQ(r.linearisedProbe.standardUncertainty[a], std::sqrt(r.covariance[7 * a]));
    }
    // The readings' s is split into the arm's stated sigma and the rest.
    for (int k = 0; k < r.sourceCount; ++k) {
        const VerrinUncertaintySource& s = r.sources[k];
        if (s.source == VERRIN_SOURCE_ARM) {
            // Copied unchanged from the options, hence the exact comparison. Unlike a diameter's
            // U, the arm's sigma is already a standard uncertainty and is not halved.
            EXPECT_EQ(s.standardUncertainty, 0.006);
            EXPECT_EQ(s.typeA, 0);
            // A stated value is taken as exactly known, so it brings infinite degrees of freedom
            // and does not widen the coverage factor.
            EXPECT_TRUE(std::isinf(s.degreesOfFreedom));
        }
        if (s.source == VERRIN_SOURCE_SCATTER) {
            // The scatter seen in the readings already contains the arm's noise, so just the
            // remainder is booked here. With a scatter of 0.010 the remainder is sqrt(0.010^2 -
            // 0.006^2) = 0.008. Booking the full scatter as well as the arm would count the arm
            // twice.
            EXPECT_NEAR(s.standardUncertainty * s.standardUncertainty + 0.006 * 0.006,
                        r.scatter * r.scatter, 1e-15);
            EXPECT_EQ(s.typeA, 1);
            // 60 readings less the six fitted unknowns, three for the probe and three for the
            // sphere's centre.
            EXPECT_EQ(s.degreesOfFreedom, 54.0);
        }
        if (s.source == VERRIN_SOURCE_SPHERE_DIAMETER) {
            // Half of the certificate's U of 0.002.
            EXPECT_EQ(s.standardUncertainty, 0.001);
        }
        if (s.source == VERRIN_SOURCE_PROBE_DIAMETER) {
            EXPECT_EQ(s.standardUncertainty, 0.0015);
        }
        if (s.source == VERRIN_SOURCE_TEMPERATURE) {
            // The test sets no temperatureU, so this figure comes from the defaults.
            EXPECT_EQ(s.standardUncertainty, 1.0);
        }
    }
    // The certificate's radius at 23 C.
    EXPECT_NEAR(r.sphereRadius, 6.35 * (1.0 + 11.5e-6 * 3.0), 1e-15);
    // A tolerance of 0.0 demands equality. The stated sigma is below the scatter, so it splits the
    // budget without changing the total uncertainty of a reading.
    EXPECT_NEAR(r.readingUncertainty, r.scatter, 0.0);
}

TEST(UncertaintyBudget, RadiusTermsScaleWithTheirUncertainty) {
    const SimulatedCalibration c = simulatedCalibration(60, 12);
    // Zero means there is no earlier value yet, so the first pass just stores its contribution.
    double previous = 0.0;
    for (double u : {0.001, 0.002, 0.004}) {
        VerrinUncertaintyOptions o = withCertificates();
        o.sphereDiameterU = u;
        o.trials = -1;
        const VerrinUncertaintyResult r = evaluate(c, o);
        // Stays NaN if the budget does not list the sphere's diameter, and the ASSERT below then
        // fails instead of comparing a stale number.
        double contribution = nan;
        for (int k = 0; k < r.sourceCount; ++k) {
            if (r.sources[k].source == VERRIN_SOURCE_SPHERE_DIAMETER)
                contribution = r.sources[k].probe;
        }
        ASSERT_TRUE(std::isfinite(contribution)) << u;
        if (previous > 0.0) {
            // Each u is twice the one before and the budget is linear in it, so the contribution
            // must double too. The readings do not change between passes, which is why the ratio
            // can be held to 1e-9.
            EXPECT_NEAR(contribution / previous, 2.0, 1e-9) << u;
        }
        previous = contribution;
    }
}

// When the stated sigma exceeds the scatter, the remainder scatter^2 - sigma^2 would be negative.
// The budget then uses the stated sigma for a reading and books nothing for the scatter, instead
// of taking the root of a negative number.
TEST(UncertaintyBudget, AStatedArmSigmaAboveTheScatterGoverns) {
    const SimulatedCalibration c = simulatedCalibration(60, 13);
    VerrinUncertaintyOptions o = defaults();
    o.given = VERRIN_GIVEN_ARM_SIGMA;
    o.armSigma = 0.05;  // five times the simulated noise
    o.trials = -1;
    const VerrinUncertaintyResult r = evaluate(c, o);
    EXPECT_EQ(r.readingUncertainty, 0.05);
    // With the scatter contributing nothing, no source with finite degrees of freedom is left to
    // limit the total.
    EXPECT_TRUE(std::isinf(r.effectiveDegreesOfFreedom));
    EXPECT_EQ(r.sources[0].source, VERRIN_SOURCE_ARM);
    // The scatter stays in the list with a contribution of zero, so a reader of the budget still
    // sees it. Sorting by size puts it behind the arm.
    EXPECT_EQ(r.sources[1].source, VERRIN_SOURCE_SCATTER);
    EXPECT_EQ(r.sources[1].probe, 0.0);
    // The linearised region is Gaussian: k of three coordinates at 95 %.
    EXPECT_NEAR(r.linearisedProbe.coverageFactor, 2.7954834829, 1e-8);
}

TEST(UncertaintyLeaveOneOut, EqualsARefitWithoutTheReading) {
    // Few readings move the optimum furthest when one is left out; many the
    // least (the closed form alone, without exact passes).
    for (int count : {29, 60, 300}) {
        // The library's shortcut is compared with the slow way: take one reading out, fit the
        // others again, and see how far the new fit misses the reading taken out.
        const SimulatedCalibration c = simulatedCalibration(count, 21);
        VerrinUncertaintyOptions o = defaults();
        o.trials = -1;
        // One entry per reading, in the order of the readings. The library writes through a bare
        // pointer, so the size has to be right before the call.
        std::vector<VerrinLeaveOneOut> loo(c.readings.size());
        const VerrinUncertaintyResult r = evaluate(c, o, loo.data());
        ASSERT_EQ(r.leaveOneOutCount, count);
        // Both radii are held fixed in the fit, so the same sum applies to the full fit and to
        // every refit.
        const double rho = c.input.probeRadius + c.input.sphereRadius;
        double squares = 0.0;
        double largest = 0.0;
        for (int i = 0; i < count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            squares += loo[k].predicted * loo[k].predicted;
            largest = std::max(largest, std::fabs(loo[k].predicted));
            EXPECT_NEAR(loo[k].residual, residualOf(c.readings[k], r.probe, r.sphere, rho), 1e-12);
            // With 300 readings a refit for each would be slow, so every 23rd is checked (0, 23,
            // ... 299, 14 in all) and also the worst one, which sets leaveOneOutMax. The sums and
            // the residual check above still cover all readings.
            if (count > 60 && i % 23 != 0 && i != r.leaveOneOutMaxIndex) continue;
            // A fresh copy on each pass, so that one reading at a time is missing. It must outlive
            // the call below, because the input holds a pointer into it.
            std::vector<ReadingRecord> others = c.readings;
            others.erase(others.begin() + i);
            VerrinUncertaintyInput in = c.input;
            in.readings = others.data();
            in.count = count - 1;
            VerrinUncertaintyResult without;
            ASSERT_EQ(VerrinUncertaintyEvaluate(&in, &o, &without, nullptr, nullptr, nullptr), 1);
            const double predicted = residualOf(c.readings[k], without.probe, without.sphere, rho);
            EXPECT_NEAR(loo[k].predicted, predicted, 1e-9) << count << " " << i;
            // Left out, a reading is predicted worse than fitted.
            EXPECT_GE(std::fabs(predicted), std::fabs(loo[k].residual));
        }
        // The mean is over all readings, without subtracting the unknowns: a left-out reading had
        // no part in the fit that predicts it, so no degrees of freedom are lost.
        EXPECT_NEAR(r.leaveOneOutRms, std::sqrt(squares / count), 1e-15);
        // Equality is fair because both sides pick the maximum from the same stored values.
        EXPECT_EQ(r.leaveOneOutMax, largest);
        EXPECT_GT(r.leaveOneOutRms, r.rms);
    }
}

// Compares the bytes, which is stricter than == on doubles: 0.0 and -0.0 differ, and a NaN matches
// an identical NaN. The last bit matters here, since a sum taken in another order would change it.
bool sameRegion(const VerrinUncertaintyRegion& a, const VerrinUncertaintyRegion& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(UncertaintyMonteCarlo, TheSameSeedGivesTheSameBitsWhateverTheThreads) {
    const SimulatedCalibration c = simulatedCalibration(40, 31);
    // 0 leaves the number of trials to the adaptive procedure, 3000 is a fixed count. Both ways
    // share the work among threads and must not let the split show.
    for (int trials : {0, 3000}) {
        VerrinUncertaintyOptions o = withCertificates();
        o.trials = trials;
        o.batchSize = 1000;
        o.maximumTrials = 6000;
        // The run on one thread is the reference that the others must repeat. More threads finish
        // their chunks in varying order, so neither the random draws nor the sums may depend on
        // who did what.
        o.threads = 1;
        const VerrinUncertaintyResult one = evaluate(c, o);
        ASSERT_EQ(one.monteCarloRun, 1);
        for (int threads : {2, 5, 16}) {
            o.threads = threads;
            const VerrinUncertaintyResult many = evaluate(c, o);
            EXPECT_TRUE(sameRegion(one.monteCarloProbe, many.monteCarloProbe)) << threads;
            EXPECT_TRUE(sameRegion(one.monteCarloSphere, many.monteCarloSphere)) << threads;
            EXPECT_EQ(one.trials, many.trials);
            EXPECT_EQ(one.batches, many.batches);
        }
        // Back to one thread, so that the seed is all that differs from the reference. The options
        // are built anew for the next count, so the changed seed does not carry over.
        o.threads = 1;
        o.seed = 2;
        const VerrinUncertaintyResult other = evaluate(c, o);
        // Guards against a seed that is ignored, which the comparisons above would not notice.
        EXPECT_FALSE(sameRegion(one.monteCarloProbe, other.monteCarloProbe));
        // Another seed moves the figures only within the numerical tolerance.
        EXPECT_NEAR(other.monteCarloProbe.expandedUncertainty,
                    one.monteCarloProbe.expandedUncertainty, 4.0 * one.probeTolerance);
    }
}

TEST(UncertaintyMonteCarlo, AFixedCountRunsExactlyThatMany) {
    const SimulatedCalibration c = simulatedCalibration(40, 32);
    VerrinUncertaintyOptions o = defaults();
    // Deliberately not a multiple of the 64 trials in a chunk: 36 x 64 = 2304 leaves 41, so the
    // last chunk has to be cut short.
    o.trials = 2345;
    const VerrinUncertaintyResult r = evaluate(c, o);
    EXPECT_EQ(r.trials + r.failedTrials, 2345);
    EXPECT_EQ(r.failedTrials, 0);
    EXPECT_EQ(r.adaptive, 0);
    // Batches belong to the adaptive procedure. With a fixed count there is nothing to compare for
    // stability, so neither of the two reasons below may appear.
    EXPECT_EQ(r.batches, 0);
    EXPECT_EQ(r.reasons & (VERRIN_UNCERTAINTY_PARTIAL | VERRIN_UNCERTAINTY_NOT_STABILISED), 0u);
}

TEST(UncertaintyMonteCarlo, TheAdaptiveProcedureStopsWhenStableOrAtItsCap) {
    const SimulatedCalibration c = simulatedCalibration(60, 33);
    VerrinUncertaintyOptions o = defaults();
    VerrinUncertaintyResult r = evaluate(c, o);
    EXPECT_EQ(r.adaptive, 1);
    EXPECT_EQ(r.stabilised, 1);
    // Stability is judged from how the results vary between batches, which a single batch cannot
    // show.
    EXPECT_GE(r.batches, 2);
    // The adaptive procedure stops between batches, so the total is a whole number of them, failed
    // trials included.
    EXPECT_EQ(r.trials + r.failedTrials, r.batches * VERRIN_UNCERTAINTY_DEFAULT_BATCH);
    // The default relative tolerance of 0.05 is taken of the expanded uncertainty and then halved.
    // An expanded uncertainty of 0.04 gives 0.05 x 0.04 / 2 = 0.001.
    EXPECT_NEAR(r.probeTolerance, 0.05 * r.monteCarloProbe.expandedUncertainty / 2.0, 1e-15);
    // A tolerance no sampling reaches: the cap ends it.
    o.relativeTolerance = 0.001;
    o.batchSize = 1000;
    // The cap holds exactly four batches of 1000, which the check on batches relies on.
    o.maximumTrials = 4000;
    r = evaluate(c, o);
    EXPECT_EQ(r.stabilised, 0);
    EXPECT_EQ(r.batches, 4);
    EXPECT_NE(r.reasons & VERRIN_UNCERTAINTY_NOT_STABILISED, 0u);
    // Reaching the cap is no failure: the figures are still delivered, along with the reason that
    // they had not settled.
    EXPECT_EQ(r.monteCarloRun, 1);
}

TEST(UncertaintyMonteCarlo, AWellSpreadCalibrationIsLinear) {
    // With and without a stated arm sigma below, near and above the scatter
    // (0.01): the Monte Carlo draws the noise as the budget splits it.
    const SimulatedCalibration c = simulatedCalibration(60, 34);
    // 0.0 stands for no stated sigma, and its bit then stays clear, because a stated sigma of 0 is
    // refused as bad input.
    for (double arm : {0.0, 0.004, 0.008, 0.012, 0.03}) {
        VerrinUncertaintyOptions o = withCertificates();
        if (arm > 0.0) {
            o.given |= VERRIN_GIVEN_ARM_SIGMA;
            o.armSigma = arm;
        }
        const VerrinUncertaintyResult r = evaluate(c, o);
        EXPECT_EQ(r.linearValid, 1) << arm;
        EXPECT_EQ(r.reasons & VERRIN_UNCERTAINTY_NOT_LINEAR, 0u) << arm;
        // Sampling leaves some noise in the Monte Carlo axis, so agreement is asked to 3 %. If the
        // simulation drew the arm's noise on top of the full scatter, its region would come out
        // larger than the linearised one.
        EXPECT_NEAR(r.monteCarloProbe.semiAxes[0], r.linearisedProbe.semiAxes[0],
                    0.03 * r.linearisedProbe.semiAxes[0])
            << arm;
    }
}

TEST(UncertaintyMonteCarlo, FewNearlyDegenerateTouchesAreNotLinear) {
    // Twelve horizontal touches from the sides with noise of 0.05: the
    // centre's height is barely fixed and the refits bend away from the
    // linearised ellipsoid, which comes out smaller than Monte Carlo's.
    for (const auto& [groups, count] :
         {std::pair{std::vector<int>{3}, 12}, std::pair{std::vector<int>{5}, 10}}) {
        // The seed is 4, and the noise of 0.05 is five times the usual 0.01. Larger noise moves
        // the refits further from the optimum, where the curvature left out by the linearisation
        // begins to count.
        const SimulatedCalibration c = simulatedCalibration(count, 4, groups, 0.05);
        VerrinUncertaintyOptions o = defaults();
        // A fixed, large count keeps the sampling noise well below the 5 % difference checked at
        // the end.
        o.trials = 20000;
        const VerrinUncertaintyResult r = evaluate(c, o);
        ASSERT_EQ(r.monteCarloRun, 1);
        EXPECT_EQ(r.linearValid, 0) << groups[0];
        EXPECT_NE(r.reasons & VERRIN_UNCERTAINTY_NOT_LINEAR, 0u) << groups[0];
        EXPECT_GT(r.validationDifference, r.validationTolerance) << groups[0];
        // The Monte Carlo figures stand: they decide.
        EXPECT_EQ(r.figureFromMonteCarlo, 1);
        EXPECT_EQ(r.figure, r.monteCarloProbe.semiAxes[0]);
        // Checks the direction too. The linearised axis is the smaller one, so using it for the
        // decision would understate the uncertainty.
        EXPECT_GT(r.monteCarloProbe.semiAxes[0], 1.05 * r.linearisedProbe.semiAxes[0]) << groups[0];
    }
}

// Reaches the callback through the void* context. It counts the polls and stops the run once more
// than after of them have been made.
struct Cancelling {
    int calls = 0;
    int after = 0;
};

int VERRIN_ANALYSIS_CALL cancelAfter(void* context) {
    auto* c = static_cast<Cancelling*>(context);
    // Non-zero asks the library to stop. With after = 20, polls 1 to 20 return 0 and poll 21
    // returns 1. With after = 0 the very first poll stops the run.
    return ++c->calls > c->after ? 1 : 0;
}

TEST(UncertaintyMonteCarlo, CancellingKeepsTheTrialsDoneAndSaysSo) {
    const SimulatedCalibration c = simulatedCalibration(60, 35);
    VerrinUncertaintyOptions o = defaults();
    // One thread makes the number of finished chunks predictable, and the counter is a plain int
    // that is not made for polls from several threads.
    o.threads = 1;
    o.trials = 100000;
    Cancelling cancel{0, 20};
    VerrinUncertaintyResult r;
    // Cancelling is not an error: the call still returns 1, and the reason PARTIAL tells the
    // caller that fewer trials ran than were asked for.
    ASSERT_EQ(VerrinUncertaintyEvaluate(&c.input, &o, &r, nullptr, cancelAfter, &cancel), 1);
    EXPECT_NE(r.reasons & VERRIN_UNCERTAINTY_PARTIAL, 0u);
    // One thread polls before each chunk: 20 chunks ran.
    EXPECT_EQ(r.trials, 20 * 64);
    EXPECT_EQ(r.monteCarloRun, 1);
    EXPECT_EQ(r.computed, 1);
    // Stopped at once: the linearised figures stand alone.
    Cancelling now{0, 0};
    ASSERT_EQ(VerrinUncertaintyEvaluate(&c.input, &o, &r, nullptr, cancelAfter, &now), 1);
    EXPECT_EQ(r.monteCarloRun, 0);
    EXPECT_EQ(r.figureFromMonteCarlo, 0);
    // With no trial finished, the figure falls back to the linearised region, as it does when
    // Monte Carlo is switched off.
    EXPECT_EQ(r.figure, r.linearisedProbe.semiAxes[0]);
    EXPECT_NE(r.reasons & VERRIN_UNCERTAINTY_PARTIAL, 0u);
}

TEST(UncertaintyDecision, FitForPurposeByTheGuardBand) {
    const SimulatedCalibration c = simulatedCalibration(60, 41);
    VerrinUncertaintyOptions o = defaults();
    // A first run without a limit supplies the figure and its U, from which the limits of the
    // cases are built.
    const VerrinUncertaintyResult free = evaluate(c, o);
    ASSERT_EQ(free.decision, VERRIN_NO_LIMIT);
    ASSERT_EQ(free.figure, free.monteCarloProbe.semiAxes[0]);
    // If U were zero, the limits just above and just below the figure would coincide with it and
    // the undecided band would vanish.
    ASSERT_GT(free.figureU, 0.0);
    struct Case {
        double tolerance;
        int decision;
        unsigned reason;
    };
    const double f = free.figure;
    const double u = free.figureU;
    // The limit conforms when the whole band figure +/- U lies below it, fails when the band lies
    // above it, and is undecided in between. For f = 0.010 and u = 0.001, limits of 0.01101, 0.010
    // and 0.00899 give the three answers. The factor 1.01 keeps the cases off the exact edge,
    // where rounding would decide.
    for (const Case& k :
         {Case{2.0 * f, VERRIN_CONFORMS, 0u}, Case{f + 1.01 * u, VERRIN_CONFORMS, 0u},
          Case{f, VERRIN_UNDECIDED, VERRIN_UNCERTAINTY_FIT_UNDECIDED},
          Case{f - 1.01 * u, VERRIN_DOES_NOT_CONFORM, VERRIN_UNCERTAINTY_NOT_FIT_FOR_PURPOSE},
          Case{0.5 * f, VERRIN_DOES_NOT_CONFORM, VERRIN_UNCERTAINTY_NOT_FIT_FOR_PURPOSE}}) {
        o.given = VERRIN_GIVEN_TOLERANCE;
        o.tolerance = k.tolerance;
        // The seed is unchanged, so this run repeats the figure and U of the first one, and the
        // limits built from them still fit.
        const VerrinUncertaintyResult r = evaluate(c, o);
        EXPECT_EQ(r.decision, k.decision) << k.tolerance;
        EXPECT_EQ(
            r.reasons & (VERRIN_UNCERTAINTY_FIT_UNDECIDED | VERRIN_UNCERTAINTY_NOT_FIT_FOR_PURPOSE),
            k.reason)
            << k.tolerance;
        // The stand-alone function must give the same answer as the evaluation, so that a host can
        // judge another limit without evaluating again.
        EXPECT_EQ(r.decision, VerrinDecideConformity(r.figure, r.figureU, k.tolerance));
    }
    // Without Monte Carlo the linearised semi-axis decides, with no spread of its own.
    o.trials = -1;
    // The tolerance bit is still set from the loop. With a U of zero the guard band has no width,
    // so a limit just 0.01 % above the figure is enough to conform.
    o.tolerance = 1.0001 * free.linearisedProbe.semiAxes[0];
    const VerrinUncertaintyResult r = evaluate(c, o);
    EXPECT_EQ(r.figureFromMonteCarlo, 0);
    EXPECT_EQ(r.figureU, 0.0);
    EXPECT_EQ(r.decision, VERRIN_CONFORMS);
}

TEST(UncertaintyInput, ASphereDiameterTheReadingsContradictIsNamed) {
    const SimulatedCalibration c = simulatedCalibration(60, 51);
    struct Case {
        double diameter;
        double u;
        bool contradicted;
    };
    // The readings fix the sum of the radii at about 7.85. A diameter of 12.9 makes it 1.5 + 6.45
    // = 7.95, off by 0.1: far too much for a U of 0.002, but covered by a U of 0.5. The case of
    // 12.5 is off by as much the other way, so both signs are tried.
    for (const Case& k : {Case{12.7, 0.002, false}, Case{12.9, 0.002, true},
                          Case{12.5, 0.002, true}, Case{12.9, 0.5, false}}) {
        VerrinUncertaintyOptions o = defaults();
        o.given = VERRIN_GIVEN_SPHERE_DIAMETER;
        o.sphereDiameter = k.diameter;
        o.sphereDiameterU = k.u;
        o.trials = -1;
        const VerrinUncertaintyResult r = evaluate(c, o);
        EXPECT_EQ((r.reasons & VERRIN_UNCERTAINTY_DIAMETER_CONTRADICTED) != 0, k.contradicted)
            << k.diameter << " " << k.u;
        // The fitted sum comes from the readings and stays near 1.5 + 6.35, whatever the
        // certificate claims. The nominal sum below follows the certificate.
        EXPECT_NEAR(r.fittedRadiusSum, 7.85, 4.0 * r.fittedRadiusSumU);
        EXPECT_DOUBLE_EQ(r.nominalRadiusSum, 1.5 + k.diameter / 2.0);
    }
}

TEST(UncertaintyInput, BadValuesAreRefusedWithAReason) {
    const SimulatedCalibration c = simulatedCalibration(30, 61);
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; nan and inf are
        // constants at namespace scope.
        void (*change)(VerrinUncertaintyOptions&);
    };
    const Case cases[] = {
        {"arm sigma 0",
         [](VerrinUncertaintyOptions& o) {
             // The cases assign given, so a single bit is set and the refusal can be traced to
             // that one input.
             o.given = VERRIN_GIVEN_ARM_SIGMA;
             o.armSigma = 0.0;
         }},
        {"arm sigma negative",
         [](VerrinUncertaintyOptions& o) {
             o.given = VERRIN_GIVEN_ARM_SIGMA;
             o.armSigma = -0.01;
         }},
        {"arm sigma NaN",
         [](VerrinUncertaintyOptions& o) {
             o.given = VERRIN_GIVEN_ARM_SIGMA;
             o.armSigma = nan;
         }},
        {"diameter U 0",
         [](VerrinUncertaintyOptions& o) {
             o.given = VERRIN_GIVEN_SPHERE_DIAMETER;
             o.sphereDiameter = 12.7;
             o.sphereDiameterU = 0.0;
         }},
        {"diameter infinite",
         [](VerrinUncertaintyOptions& o) {
             o.given = VERRIN_GIVEN_SPHERE_DIAMETER;
             o.sphereDiameter = inf;
             o.sphereDiameterU = 0.001;
         }},
        {"probe U negative",
         [](VerrinUncertaintyOptions& o) {
             o.given = VERRIN_GIVEN_PROBE_DIAMETER;
             o.probeDiameterU = -0.001;
         }},
        {"temperature U 0",
         [](VerrinUncertaintyOptions& o) {
             o.given = VERRIN_GIVEN_TEMPERATURE;
             // A valid temperature, so that the refusal can come just from its uncertainty of
             // zero.
             o.temperature = 21.0;
             o.temperatureU = 0.0;
         }},
        {"temperature NaN",
         [](VerrinUncertaintyOptions& o) {
             o.given = VERRIN_GIVEN_TEMPERATURE;
             o.temperature = nan;
         }},
        {"expansion U negative",
         [](VerrinUncertaintyOptions& o) {
             o.given = VERRIN_GIVEN_TEMPERATURE;
             o.temperature = 21.0;
             o.expansionU = -1e-6;
         }},
        {"tolerance 0",
         [](VerrinUncertaintyOptions& o) {
             o.given = VERRIN_GIVEN_TOLERANCE;
             o.tolerance = 0.0;
         }},
        {"unknown bit", [](VerrinUncertaintyOptions& o) { o.given = 0x8000u; }},
        {"trials -2", [](VerrinUncertaintyOptions& o) { o.trials = -2; }},
        {"batch too small", [](VerrinUncertaintyOptions& o) { o.batchSize = 10; }},
        {"cap below a batch", [](VerrinUncertaintyOptions& o) { o.maximumTrials = 10; }},
        {"relative tolerance 0", [](VerrinUncertaintyOptions& o) { o.relativeTolerance = 0.0; }},
    };
    for (const Case& k : cases) {
        VerrinUncertaintyOptions o = defaults();
        k.change(o);
        const VerrinUncertaintyResult r = evaluate(c, o);
        // Compared whole, not masked: a refusal stands alone, with no reason from a later stage of
        // the evaluation beside it.
        EXPECT_EQ(r.reasons, static_cast<unsigned>(VERRIN_UNCERTAINTY_INVALID_INPUT)) << k.what;
        EXPECT_EQ(r.computed, 0) << k.what;
        // Refused input leaves NaN in the figures, so a host that overlooks the reasons does not
        // show a plausible number.
        EXPECT_TRUE(std::isnan(r.linearisedProbe.expandedUncertainty)) << k.what;
    }
    // A value whose bit is clear is not looked at.
    VerrinUncertaintyOptions o = defaults();
    // This value would be refused with its bit set, as the cases above show. Here the bit is
    // clear, and the evaluation goes through.
    o.armSigma = -1.0;
    o.trials = -1;
    EXPECT_EQ(evaluate(c, o).computed, 1);
}

TEST(UncertaintyInput, BadReadingsAndPointers) {
    SimulatedCalibration c = simulatedCalibration(30, 62);
    VerrinUncertaintyOptions o = defaults();
    o.trials = -1;
    VerrinUncertaintyResult r;
    // A missing pointer or a negative count returns 0, unlike bad numbers, which return 1. The
    // reason is written all the same, as long as there is a result to write to.
    EXPECT_EQ(VerrinUncertaintyEvaluate(nullptr, &o, &r, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(r.reasons, static_cast<unsigned>(VERRIN_UNCERTAINTY_INVALID_INPUT));
    EXPECT_EQ(VerrinUncertaintyEvaluate(&c.input, &o, nullptr, nullptr, nullptr, nullptr), 0);
    VerrinUncertaintyInput in = c.input;
    in.count = -1;
    EXPECT_EQ(VerrinUncertaintyEvaluate(&in, &o, &r, nullptr, nullptr, nullptr), 0);
    in = c.input;
    in.readings = nullptr;
    EXPECT_EQ(VerrinUncertaintyEvaluate(&in, &o, &r, nullptr, nullptr, nullptr), 0);

    // The input points into c.readings, so a change made in place reaches the library. Building
    // the calibration again with the same seed afterwards restores the readings.
    c.readings[3].angle2 = nan;
    EXPECT_EQ(evaluate(c, o).reasons, static_cast<unsigned>(VERRIN_UNCERTAINTY_INVALID_INPUT));
    c = simulatedCalibration(30, 62);
    c.input.sphereRadius = 0.0;
    EXPECT_EQ(evaluate(c, o).reasons, static_cast<unsigned>(VERRIN_UNCERTAINTY_INVALID_INPUT));
    c = simulatedCalibration(30, 62);
    c.input.probe[1] = inf;
    EXPECT_EQ(evaluate(c, o).reasons, static_cast<unsigned>(VERRIN_UNCERTAINTY_INVALID_INPUT));
    // Six readings for six unknowns leave no degree of freedom from which to estimate the scatter.
    c = simulatedCalibration(6, 62);
    EXPECT_EQ(evaluate(c, o).reasons, static_cast<unsigned>(VERRIN_UNCERTAINTY_TOO_FEW_READINGS));
    // All readings alike: J^T J is singular.
    c = simulatedCalibration(30, 62);
    // Thirty copies of one reading give the same equation thirty times, which cannot fix six
    // unknowns.
    for (ReadingRecord& reading : c.readings) reading = c.readings[0];
    const VerrinUncertaintyResult alike = evaluate(c, o);
    EXPECT_EQ(alike.computed, 0);
    // Rounding may let the failure show either in the search for the optimum or in the matrix, so
    // one of the two reasons is enough.
    EXPECT_NE(alike.reasons & (VERRIN_UNCERTAINTY_SINGULAR | VERRIN_UNCERTAINTY_NO_OPTIMUM), 0u);
    // Null options: the defaults.
    c = simulatedCalibration(30, 62);
    EXPECT_EQ(VerrinUncertaintyEvaluate(&c.input, nullptr, &r, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(r.adaptive, 1);
}

TEST(UncertaintyRegion, ContainsWhatLiesWithinItsSemiAxes) {
    const SimulatedCalibration c = simulatedCalibration(60, 71);
    VerrinUncertaintyOptions o = defaults();
    o.trials = -1;
    const VerrinUncertaintyResult r = evaluate(c, o);
    const VerrinUncertaintyRegion& g = r.linearisedProbe;
    EXPECT_EQ(VerrinUncertaintyRegionContains(&g, g.centre), 1);
    for (int a = 0; a < 3; ++a) {
        // One per cent inside and outside the surface, in both directions of each axis. At 1.01
        // the scaled distance squared is 1.0201, above 1, so the point is out.
        for (double scale : {0.99, -0.99, 1.01, -1.01}) {
            double point[3];
            for (int b = 0; b < 3; ++b)
                point[b] = g.centre[b] + scale * g.semiAxes[a] * g.axes[3 * a + b];
            EXPECT_EQ(VerrinUncertaintyRegionContains(&g, point), std::fabs(scale) < 1.0 ? 1 : 0)
                << a << " " << scale;
        }
    }
    // -1 means that there is no answer, which a host must keep apart from 0 for outside. Testing
    // the return value for truth would take -1 as inside.
    EXPECT_EQ(VerrinUncertaintyRegionContains(nullptr, g.centre), -1);
    EXPECT_EQ(VerrinUncertaintyRegionContains(&r.monteCarloProbe, g.centre), -1);  // not run
}

TEST(UncertaintyNames, EveryReasonAndSourceHasOne) {
    for (int k = 0; k < VERRIN_UNCERTAINTY_REASON_COUNT; ++k) {
        // Each reason is one bit, so 1u << k walks through them. A reason added without a code
        // fails here.
        EXPECT_STRNE(VerrinUncertaintyReasonCode(1u << k), "") << k;
    }
    EXPECT_STREQ(VerrinUncertaintyReasonCode(VERRIN_UNCERTAINTY_NOT_LINEAR),
                 "uncertainty-not-linear");
    // The first bit past the last reason yields an empty string and not a null pointer, so hosts
    // can print the result unchecked.
    EXPECT_STREQ(VerrinUncertaintyReasonCode(1u << VERRIN_UNCERTAINTY_REASON_COUNT), "");
    for (int k = 0; k < VERRIN_SOURCE_COUNT; ++k) EXPECT_STRNE(VerrinUncertaintySourceName(k), "");
    EXPECT_STREQ(VerrinUncertaintySourceName(VERRIN_SOURCE_COUNT), "");
    EXPECT_STREQ(VerrinUncertaintySourceName(-1), "");
}

}  // namespace
}  // namespace verrin_test
