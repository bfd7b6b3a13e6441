// The pivot and the articulation test as hosts call them: the C functions of
// verrin_analysis.h in the shared library (VerrinAnalysis.dll under Wine),
// against numpy's solution of the reference recordings and on what a host
// may hand them by mistake. The records cross the library's boundary, so
// every field a host reads is checked here, the per-reading records too.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "reference.h"
#include "verrin/verrin_analysis.h"

namespace verrin_test {
namespace {

using nlohmann::json;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

const json& referenceSet(const std::string& name) {
    for (const json& set : coneSeatReference()["sets"]) {
        if (set["name"] == name) return set;
    }
    // A wrong name fails the test but still returns a real set, because a function that returns a
    // reference has no other way out. Whatever fails after this message follows from it.
    ADD_FAILURE() << "no reference set " << name;
    return coneSeatReference()["sets"][0];
}

const json& slippedSet() { return referenceSet("eight slipped readings of 80"); }

// Taking the array by reference fixes its length at three when compiled. A NaN in actual fails
// too, since no comparison with a tolerance holds for it.
void expectVector(const double (&actual)[3], const json& expected, double tolerance,
                  const char* what) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(actual[k], expected[k].get<double>(), tolerance) << what << " " << k;
    }
}

void expectRelative(double actual, double expected, double fraction, const char* what) {
    // The added 1e-12 leaves room for rounding when the expected value is zero, where a purely
    // relative tolerance would be zero as well. An expected 8 at a fraction of 1e-12 allows 9e-12.
    EXPECT_NEAR(actual, expected, std::fabs(expected) * fraction + 1e-12) << what;
}

// As the internal tests: 1e-12 of the coordinates' size times the condition
// number, with a margin of ten, is far above rounding and far below noise.
double solveTolerance(const json& expected) {
    // A condition number of 20 gives 1e-12 * 300 * 20 * 10 = 6e-8.
    return 1e-12 * 300.0 * expected["conditionNumber"].get<double>() * 10.0;
}

// True only if each of the n values is NaN, so a single number left behind by a failed solve is
// noticed.
bool allNaN(const double* values, int n) {
    for (int k = 0; k < n; ++k) {
        if (!std::isnan(values[k])) return false;
    }
    return true;
}

// What one call to the pivot gave. returned starts at -1, which is neither the 0 of a refused call
// nor the 1 of an accepted one.
struct Pivot {
    int returned = -1;
    VerrinPivotResult result{};
    std::vector<VerrinConeSeatReading> perReading;
};

// perReading is first filled with garbage, so that a record the solve leaves
// alone shows.
Pivot pivotOf(const std::vector<ReadingRecord>& readings, const VerrinPivotOptions* options) {
    Pivot p;
    p.perReading.assign(readings.size(), VerrinConeSeatReading{-7.0, 7, 7});
    // The result gets the same treatment: a field the library does not write keeps the pattern
    // 0x5a instead of a zero that might pass for an answer.
    std::memset(&p.result, 0x5a, sizeof p.result);
    p.returned = VerrinPivotSolve(readings.data(), static_cast<int>(readings.size()), options,
                                  &p.result, p.perReading.data());
    return p;
}

// Only robust differs from the library's defaults, so the threshold and the seed are the ones a
// host gets. The check is an EXPECT because ASSERT can only be used in a function returning void.
VerrinPivotOptions robustOptions() {
    VerrinPivotOptions options;
    EXPECT_EQ(VerrinPivotDefaultOptions(&options), 1);
    options.robust = 1;
    return options;
}

void expectPivotMatches(const VerrinPivotResult& r, const json& e) {
    // An unsolved result holds NaN, and each comparison below would fail in turn. ASSERT leaves
    // this helper only; the calling test goes on.
    ASSERT_EQ(r.solved, 1);
    // Only the offset and the seat get a tolerance that grows with the condition number. Poor
    // conditioning magnifies rounding in the unknowns, while the residuals hardly feel it, so rms
    // and the largest deviation keep a fixed 1e-9.
    const double tolerance = solveTolerance(e);
    expectVector(r.probe, e["probe"], tolerance, "probe");
    expectVector(r.seat, e["seat"], tolerance, "seat");
    for (int k = 0; k < 6; ++k) {
        expectRelative(r.singularValues[k], e["singularValues"][k], 1e-12, "singular value");
    }
    EXPECT_EQ(r.rank, e["rank"].get<int>());
    expectRelative(r.conditionNumber, e["conditionNumber"], 1e-10, "condition number");
    EXPECT_NEAR(r.rms, e["rms"].get<double>(), 1e-9);
    EXPECT_NEAR(r.rmsComponents, e["rmsComponents"].get<double>(), 1e-9);
    EXPECT_NEAR(r.maxDeviation, e["maxDeviation"].get<double>(), 1e-9);
    expectVector(r.probeStandardError, e["probeStandardError"], 1e-9, "probe standard error");
    expectVector(r.seatStandardError, e["seatStandardError"], 1e-9, "seat standard error");
}

// The per-reading records agree with the summary: the readings flagged used
// are those solved on, their deviations give the rms and the largest one,
// and the outliers flagged are as many as counted.
void expectReadingsAgree(const Pivot& p) {
    const VerrinPivotResult& r = p.result;
    int used = 0;
    int outliers = 0;
    double squares = 0.0;
    // Below any distance, so the first reading used becomes the largest so far. If none is used,
    // the index stays at -1.
    double largest = -1.0;
    int largestIndex = -1;
    for (std::size_t i = 0; i < p.perReading.size(); ++i) {
        const VerrinConeSeatReading& each = p.perReading[i];
        SCOPED_TRACE(i);
        // A record still holding the garbage 7 stops here, before it is added to the sums.
        ASSERT_TRUE(each.used == 0 || each.used == 1);
        ASSERT_TRUE(each.outlier == 0 || each.outlier == 1);
        // Outliers are flagged only among the readings solved on: a reading the robust solve
        // dropped is not counted a second time as an outlier.
        EXPECT_TRUE(each.used == 1 || each.outlier == 0);
        used += each.used;
        outliers += each.outlier;
        // Deviations come all or none: either each reading has one, or the count is 0 and each is
        // NaN.
        EXPECT_EQ(std::isnan(each.deviation), r.deviationCount == 0);
        if (each.used == 1 && r.deviationCount != 0) {
            squares += each.deviation * each.deviation;
            // The strict comparison keeps the first of equal deviations, and the library's index
            // is expected to follow the same rule.
            if (each.deviation > largest) {
                largest = each.deviation;
                largestIndex = static_cast<int>(i);
            }
            // A deviation exactly at the threshold is not an outlier.
            EXPECT_EQ(each.outlier == 1, each.deviation > r.outlierThreshold);
        }
    }
    EXPECT_EQ(used, r.used);
    EXPECT_EQ(outliers, r.outlierCount);
    // The rms divides by the number of readings used, so that must not be zero.
    if (r.solved == 1 && r.used > 0) {
        // The deviations cover dropped readings as well, while the rms and the largest deviation
        // come from the used ones. With 80 readings of which 8 are dropped, the count is 80 and
        // the divisor 72.
        EXPECT_EQ(r.deviationCount, static_cast<int>(p.perReading.size()));
        expectRelative(std::sqrt(squares / r.used), r.rms, 1e-12, "rms of the deviations");
        EXPECT_DOUBLE_EQ(largest, r.maxDeviation);
        EXPECT_EQ(largestIndex, r.maxDeviationIndex);
    }
}

TEST(PivotApi, AgreesWithNumpyOnEveryRecording) {
    // Without a minimum, a reference file with no sets would let the loop pass without testing
    // anything.
    ASSERT_GE(coneSeatReference()["sets"].size(), 6u);
    for (const json& set : coneSeatReference()["sets"]) {
        SCOPED_TRACE(set["name"].get<std::string>());
        const Pivot p = pivotOf(readingsOf(set), nullptr);
        ASSERT_EQ(p.returned, 1);
        const VerrinPivotResult& r = p.result;
        expectPivotMatches(r, set["pivot"]);
        const int count = static_cast<int>(set["readings"].size());
        EXPECT_EQ(r.readings, count);
        EXPECT_EQ(r.used, count);
        // In a recording without noise the deviations are nothing but rounding, and which of them
        // is largest is chance. The index is compared only where the deviation means something.
        if (set["pivot"]["maxDeviation"].get<double>() > 1e-6) {
            EXPECT_EQ(r.maxDeviationIndex, set["pivot"]["maxDeviationIndex"].get<int>());
        }
        EXPECT_EQ(r.robust, 0);
        // Counts are not negative, so a sum of zero means that all three are zero: the plain solve
        // keeps, drops and tries nothing.
        EXPECT_EQ(r.keptCount + r.droppedCount + r.ransacTrials, 0);
        EXPECT_EQ(r.reserved, 0);
        expectReadingsAgree(p);
    }
}

// Near-degenerate recordings are ill-conditioned, slipped readings are
// outliers, the rest good; good and reasons say the same.
TEST(PivotApi, VerdictFollowsTheSpreadOfOrientations) {
    for (const json& set : coneSeatReference()["sets"]) {
        SCOPED_TRACE(set["name"].get<std::string>());
        const VerrinPivotResult r = pivotOf(readingsOf(set), nullptr).result;
        const bool narrow = set["cone"].get<double>() < 10.0;
        const bool slipped = set.contains("badIndices");
        // The whole mask is compared, so a reason too many fails as surely as one missing. A set
        // both narrow and slipped would need both bits.
        EXPECT_EQ(r.reasons, (narrow ? VERRIN_CONE_SEAT_ILL_CONDITIONED : 0u) |
                                 (slipped ? VERRIN_CONE_SEAT_OUTLIERS : 0u));
        EXPECT_EQ(r.good, r.reasons == 0 ? 1 : 0);
        // The figure and the verdict have to tell the same story: the condition number is past the
        // published limit exactly when the cone is narrow.
        EXPECT_EQ(r.conditionNumber > VERRIN_PIVOT_MAXIMUM_CONDITION_NUMBER, narrow);
        if (slipped) {
            // The plain solve is pulled towards the slipped readings, so not
            // all of them need stand out; those flagged are among them.
            const Pivot p = pivotOf(readingsOf(set), nullptr);
            const std::vector<int> bad = set["badIndices"].get<std::vector<int>>();
            for (std::size_t i = 0; i < p.perReading.size(); ++i) {
                if (p.perReading[i].outlier == 1) {
                    EXPECT_NE(std::find(bad.begin(), bad.end(), static_cast<int>(i)), bad.end())
                        << i;
                }
            }
            // The loop above passes when nothing is flagged at all, so at least one outlier is
            // asked for here.
            EXPECT_GT(r.outlierCount, 0);
        }
    }
}

TEST(PivotApi, RobustSolveDropsExactlyTheSlippedReadings) {
    for (const json& set : coneSeatReference()["sets"]) {
        SCOPED_TRACE(set["name"].get<std::string>());
        const VerrinPivotOptions options = robustOptions();
        const Pivot p = pivotOf(readingsOf(set), &options);
        ASSERT_EQ(p.returned, 1);
        const VerrinPivotResult& r = p.result;
        std::vector<int> bad;
        // A set without slipped readings leaves this empty, and the robust solve must then drop
        // nothing.
        if (set.contains("badIndices")) bad = set["badIndices"].get<std::vector<int>>();
        std::vector<int> dropped;
        for (std::size_t i = 0; i < p.perReading.size(); ++i) {
            if (p.perReading[i].used == 0) dropped.push_back(static_cast<int>(i));
        }
        // The indices are gathered in ascending order and compared as a sequence, so badIndices
        // has to be ascending in the reference file too.
        EXPECT_EQ(dropped, bad);
        EXPECT_EQ(r.robust, 1);
        EXPECT_EQ(r.ransacThreshold, VERRIN_PIVOT_DEFAULT_THRESHOLD);
        EXPECT_GT(r.ransacTrials, 0);
        EXPECT_EQ(r.droppedCount, static_cast<int>(bad.size()));
        EXPECT_EQ(r.keptCount + r.droppedCount, r.readings);
        EXPECT_EQ(r.used, r.keptCount);
        expectReadingsAgree(p);
        if (!bad.empty()) {
            // The reference here is numpy's solution on the good readings alone. The final answer
            // must therefore be a solve on all the kept readings, not the estimate of whichever
            // trial found them.
            expectPivotMatches(r, set["pivotOfGood"]);
            EXPECT_EQ(r.good, 1) << r.reasons;
            // The dropped readings still have their distance from the seat.
            for (int i : bad) EXPECT_GT(p.perReading[static_cast<std::size_t>(i)].deviation, 0.25);
        }
    }
}

// The same seed keeps the same readings and gives the same numbers; null
// options and the defaults give the plain solve.
TEST(PivotApi, OptionsAreTakenAsGiven) {
    const std::vector<ReadingRecord> readings = readingsOf(slippedSet());
    const VerrinPivotOptions robust = robustOptions();
    const Pivot first = pivotOf(readings, &robust);
    const Pivot second = pivotOf(readings, &robust);
    // These are exact comparisons, without tolerance: the trials follow from the seed, so a second
    // call has to repeat the first in every bit.
    EXPECT_EQ(first.result.ransacTrials, second.result.ransacTrials);
    EXPECT_EQ(first.result.keptCount, second.result.keptCount);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(first.result.probe[k], second.result.probe[k]);
        EXPECT_EQ(first.result.seat[k], second.result.seat[k]);
    }

    VerrinPivotOptions defaults;
    ASSERT_EQ(VerrinPivotDefaultOptions(&defaults), 1);
    const VerrinPivotResult plain = pivotOf(readings, nullptr).result;
    const VerrinPivotResult withDefaults = pivotOf(readings, &defaults).result;
    EXPECT_EQ(withDefaults.robust, 0);
    EXPECT_EQ(withDefaults.used, withDefaults.readings);
    // Comparing bytes also treats equal NaN patterns as equal, which == would not. pivotOf fills
    // both results with the same pattern first, so bytes the solve leaves alone do not differ.
    EXPECT_EQ(std::memcmp(&plain, &withDefaults, sizeof plain), 0);
}

TEST(PivotApi, DefaultOptions) {
    VerrinPivotOptions options;
    // Filled with a pattern first, so that robust reads 0 only if the call has set it.
    std::memset(&options, 0xa5, sizeof options);
    ASSERT_EQ(VerrinPivotDefaultOptions(&options), 1);
    EXPECT_EQ(options.threshold, VERRIN_PIVOT_DEFAULT_THRESHOLD);
    EXPECT_EQ(options.seed, VERRIN_PIVOT_DEFAULT_SEED);
    EXPECT_EQ(options.robust, 0);
    EXPECT_EQ(VerrinPivotDefaultOptions(nullptr), 0);
}

// n must not exceed the recording's length, or resize would pad it with readings of zeros.
std::vector<ReadingRecord> firstOf(const json& set, std::size_t n) {
    std::vector<ReadingRecord> r = readingsOf(set);
    r.resize(n);
    return r;
}

// Takes the readings by value, so the caller's own stay as they were. The pointer to member
// chooses which coordinate or angle is replaced, and index must lie within the vector.
std::vector<ReadingRecord> withValue(std::vector<ReadingRecord> r, std::size_t index,
                                     double ReadingRecord::*field, double value) {
    r[index].*field = value;
    return r;
}

// Readings turned about the vertical only: the offset's component along it
// and the seat's cannot be told apart.
std::vector<ReadingRecord> rollOnly(int count) {
    std::vector<ReadingRecord> r;
    for (int i = 0; i < count; ++i) {
        // Dividing by count keeps the last angle short of a full turn, so no orientation comes
        // twice: 12 readings run from 0 to 330 in steps of 30.
        const double a = 360.0 * i / count;
        const verrin::tools::Rotation rot = verrin::tools::rotationFromAngles(a, 180.0, 0.0);
        // The position is worked back from the seat, so that the ball comes to (1, 2, 3) in each
        // reading. The data fit exactly, and only the rank can be at fault.
        const verrin::tools::Vec3 t =
            verrin::tools::Vec3{1, 2, 3} - rot * verrin::tools::Vec3{0, 0, 150};
        r.push_back(ReadingRecord{t.x, t.y, t.z, a, 180.0, 0.0});
    }
    return r;
}

// What a host can hand the pivot. The pointer and count faults are refused
// (0) with a poor verdict; the rest are solved as far as they go (1), poor
// with exactly their reasons.
TEST(PivotApi, BadInputGivesTheDocumentedResult) {
    const json& set = referenceSet("cone 45, free roll, 60 readings");
    const std::vector<ReadingRecord> good = readingsOf(set);
    // Ten copies of one reading hold a single orientation. However often repeated, its three
    // equations cannot settle six unknowns.
    const std::vector<ReadingRecord> same(10, good[0]);
    // Which options a case passes. All but plain ask for the robust solve, and the last three also
    // spoil its threshold.
    enum Options { plain, robust, zeroThreshold, negativeThreshold, nanThreshold };
    struct Case {
        const char* name;
        bool nullReadings;
        std::vector<ReadingRecord> values;
        int count;  // -1000: the vector's size
        Options options;
        bool perReading;
        int returned;
        int solved;
        unsigned reasons;
    };
    // Stands for the vector's own size. It differs from each count the cases pass on purpose, such
    // as -1 and INT_MIN.
    constexpr int size = -1000;
    constexpr unsigned invalid = VERRIN_CONE_SEAT_INVALID_INPUT;
    constexpr unsigned tooFew = VERRIN_CONE_SEAT_TOO_FEW_READINGS;
    constexpr unsigned rankDeficient = VERRIN_CONE_SEAT_RANK_DEFICIENT;
    constexpr unsigned noConsensus = VERRIN_CONE_SEAT_NO_CONSENSUS;
    // An accepted call need not be a solved one. Two readings return 1 with solved 0, six return 1
    // with solved 1 although they are too few for a good verdict, and identical readings are
    // solved but rank deficient.
    const Case cases[] = {
        {"negative count", false, good, -1, plain, true, 0, 0, invalid},
        {"most negative count", false, good, INT_MIN, robust, true, 0, 0, invalid},
        {"null readings", true, {}, 12, plain, true, 0, 0, invalid},
        {"null readings, largest count", true, {}, INT_MAX, robust, true, 0, 0, invalid},
        {"null readings, no count", true, {}, 0, plain, true, 1, 0, tooFew},
        {"no readings", false, {}, size, plain, true, 1, 0, tooFew},
        {"one reading", false, firstOf(set, 1), size, plain, true, 1, 0, tooFew},
        {"two readings", false, firstOf(set, 2), size, plain, true, 1, 0, tooFew},
        {"six readings", false, firstOf(set, 6), size, plain, true, 1, 1, tooFew},
        {"robust, two readings", false, firstOf(set, 2), size, robust, true, 1, 0, tooFew},
        {"robust, six readings", false, firstOf(set, 6), size, robust, true, 1, 1, tooFew},
        {"NaN position", false, withValue(good, 3, &ReadingRecord::x, nan), size, plain, true, 1, 0,
         invalid},
        {"infinite position", false, withValue(good, 59, &ReadingRecord::z, -inf), size, plain,
         true, 1, 0, invalid},
        {"infinite angle", false, withValue(good, 7, &ReadingRecord::angle2, inf), size, plain,
         false, 1, 0, invalid},
        {"robust, NaN angle", false, withValue(good, 0, &ReadingRecord::angle3, nan), size, robust,
         true, 1, 0, invalid},
        {"zero threshold", false, good, size, zeroThreshold, true, 1, 0, invalid},
        {"negative threshold", false, good, size, negativeThreshold, true, 1, 0, invalid},
        {"NaN threshold", false, good, size, nanThreshold, true, 1, 0, invalid},
        {"identical readings", false, same, size, plain, true, 1, 1, rankDeficient},
        {"turned about one axis only", false, rollOnly(12), size, plain, true, 1, 1, rankDeficient},
        // No three readings determine the solve; it falls back on all of them.
        {"robust, identical readings", false, same, size, robust, true, 1, 1,
         noConsensus | rankDeficient},
        {"no perReading", false, good, size, plain, false, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VerrinPivotOptions options;
        ASSERT_EQ(VerrinPivotDefaultOptions(&options), 1);
        options.robust = c.options == plain ? 0 : 1;
        if (c.options == zeroThreshold) options.threshold = 0.0;
        if (c.options == negativeThreshold) options.threshold = -0.25;
        if (c.options == nanThreshold) options.threshold = nan;
        // An empty vector's data() may or may not be null, so the cases about a null pointer pass
        // one explicitly.
        const ReadingRecord* readings = c.nullReadings ? nullptr : c.values.data();
        const int count = c.count == size ? static_cast<int>(c.values.size()) : c.count;
        Pivot p;
        // Sized by the readings actually held, not by the count claimed. In the case of null
        // readings with INT_MAX there is no record to write to, so the refusal has to come before
        // any writing.
        p.perReading.assign(c.values.size(), VerrinConeSeatReading{-7.0, 7, 7});
        std::memset(&p.result, 0x5a, sizeof p.result);
        // Called directly, because pivotOf takes the count from the vector and always hands over
        // perReading.
        const int returned = VerrinPivotSolve(readings, count, &options, &p.result,
                                              c.perReading ? p.perReading.data() : nullptr);
        const VerrinPivotResult& r = p.result;
        EXPECT_EQ(returned, c.returned);
        EXPECT_EQ(r.reasons, c.reasons) << std::hex << r.reasons;
        EXPECT_EQ(r.good, c.reasons == 0 ? 1 : 0);
        EXPECT_EQ(r.solved, c.solved);
        EXPECT_EQ(r.reserved, 0);
        if (returned == 1) {
            EXPECT_EQ(r.readings, count);
        }
        // Without a solution the figures are NaN, not zero, which would read as a perfect fit, and
        // the index is -1, which names no reading.
        if (r.solved == 0) {
            EXPECT_TRUE(allNaN(r.probe, 3) && allNaN(r.seat, 3)) << r.probe[0];
            EXPECT_TRUE(std::isnan(r.rms) && std::isnan(r.maxDeviation));
            EXPECT_TRUE(allNaN(r.probeStandardError, 3) && allNaN(r.seatStandardError, 3));
            EXPECT_EQ(r.maxDeviationIndex, -1);
            EXPECT_EQ(r.deviationCount, 0);
            EXPECT_EQ(r.outlierCount, 0);
        } else {
            EXPECT_TRUE(std::isfinite(r.probe[0]) && std::isfinite(r.seat[2]));
            EXPECT_EQ(r.deviationCount, count);
        }
        // Rank deficiency still gives finite values for the offset and the seat, but they are not
        // the only ones that fit. The infinite condition number and the NaN standard errors are
        // what tell a host so.
        if ((r.reasons & rankDeficient) != 0) {
            EXPECT_LT(r.rank, 6);
            EXPECT_TRUE(std::isinf(r.conditionNumber));
            EXPECT_TRUE(allNaN(r.probeStandardError, 3));
        }
        if (returned == 1 && c.perReading) expectReadingsAgree(p);
        if (returned == 0 || !c.perReading) {
            // A refused call or no perReading leaves the caller's records alone.
            for (const VerrinConeSeatReading& each : p.perReading) EXPECT_EQ(each.used, 7);
        }
    }
}

TEST(PivotApi, ANullResultIsRefused) {
    const std::vector<ReadingRecord> good = readingsOf(coneSeatReference()["sets"][0]);
    std::vector<VerrinConeSeatReading> perReading(good.size(), VerrinConeSeatReading{-7.0, 7, 7});
    EXPECT_EQ(VerrinPivotSolve(good.data(), static_cast<int>(good.size()), nullptr, nullptr,
                               perReading.data()),
              0);
    // Several mistakes at once: with nowhere to put a verdict, the call can only return 0.
    EXPECT_EQ(VerrinPivotSolve(nullptr, -1, nullptr, nullptr, nullptr), 0);
    // The records were valid to write to, yet a refused call leaves them alone.
    EXPECT_EQ(perReading[0].used, 7);
}

struct Articulation {
    int returned = -1;
    VerrinArticulationResult result{};
    std::vector<VerrinConeSeatReading> perReading;
};

// The counterpart of pivotOf for the articulation test. Here the offset is given rather than
// solved for, and it is passed as a plain pointer to three values.
Articulation articulationOf(const std::vector<ReadingRecord>& readings, const double* probe) {
    Articulation a;
    a.perReading.assign(readings.size(), VerrinConeSeatReading{-7.0, 7, 7});
    std::memset(&a.result, 0x5a, sizeof a.result);
    a.returned = VerrinArticulationTest(readings.data(), static_cast<int>(readings.size()), probe,
                                        &a.result, a.perReading.data());
    return a;
}

TEST(ArticulationApi, AgreesWithNumpyWithTheTrueOffset) {
    for (const json& set : coneSeatReference()["sets"]) {
        SCOPED_TRACE(set["name"].get<std::string>());
        const double probe[3] = {set["truth"]["probe"][0], set["truth"]["probe"][1],
                                 set["truth"]["probe"][2]};
        const Articulation a = articulationOf(readingsOf(set), probe);
        ASSERT_EQ(a.returned, 1);
        const VerrinArticulationResult& r = a.result;
        const json& e = set["articulation"];
        expectVector(r.mean, e["mean"], 1e-9, "mean");
        expectVector(r.range, e["range"], 1e-9, "range");
        // The offset comes back exactly as given, so a result records what it was worked out with.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(r.probe[k], probe[k]);
        EXPECT_NEAR(r.maxDeviation, e["maxDeviation"].get<double>(), 1e-9);
        EXPECT_NEAR(r.twoRms, e["twoRms"].get<double>(), 1e-9);
        // As for the pivot, the index of the largest deviation is compared only where that
        // deviation is more than rounding.
        if (e["maxDeviation"].get<double>() > 1e-6) {
            EXPECT_EQ(r.maxDeviationIndex, e["maxDeviationIndex"].get<int>());
        }
        const int count = static_cast<int>(set["readings"].size());
        EXPECT_EQ(r.readings, count);
        EXPECT_EQ(r.deviationCount, count);
        // The loop below indexes both lists by the same i, so their lengths have to agree first.
        ASSERT_EQ(e["deviations"].size(), a.perReading.size());
        std::vector<int> flagged;
        for (std::size_t i = 0; i < a.perReading.size(); ++i) {
            EXPECT_NEAR(a.perReading[i].deviation, e["deviations"][i].get<double>(), 1e-9) << i;
            // The articulation test drops nothing: a reading flagged as an outlier still counts as
            // used.
            EXPECT_EQ(a.perReading[i].used, 1) << i;
            if (a.perReading[i].outlier == 1) flagged.push_back(static_cast<int>(i));
        }
        std::vector<int> bad;
        if (set.contains("badIndices")) bad = set["badIndices"].get<std::vector<int>>();
        // With the true offset the slipped readings cannot pull it towards themselves, so all of
        // them stand out. That is why the match is exact here, where the plain pivot's flags need
        // only be among the bad ones.
        EXPECT_EQ(flagged, bad);
        EXPECT_EQ(r.outlierCount, static_cast<int>(bad.size()));
        EXPECT_EQ(r.reasons, bad.empty() ? 0u : VERRIN_CONE_SEAT_OUTLIERS);
        EXPECT_EQ(r.good, bad.empty() ? 1 : 0);
    }
}

TEST(ArticulationApi, BadInputGivesTheDocumentedResult) {
    const json& set = referenceSet("cone 45, free roll, 60 readings");
    const std::vector<ReadingRecord> good = readingsOf(set);
    const double trueProbe[3] = {set["truth"]["probe"][0], set["truth"]["probe"][1],
                                 set["truth"]["probe"][2]};
    const double nanProbe[3] = {trueProbe[0], nan, trueProbe[2]};
    const double infiniteProbe[3] = {inf, trueProbe[1], trueProbe[2]};
    constexpr int size = -1000;
    constexpr unsigned invalid = VERRIN_CONE_SEAT_INVALID_INPUT;
    constexpr unsigned tooFew = VERRIN_CONE_SEAT_TOO_FEW_READINGS;
    struct Case {
        const char* name;
        bool nullReadings;
        std::vector<ReadingRecord> values;
        int count;  // size: the vector's size
        const double* probe;
        bool perReading;
        int returned;
        unsigned reasons;
    };
    // Being too few does not stop the figures: a single reading gets them along with its reason,
    // and no readings get none. A value that is not finite does stop them, and is then the only
    // reason given, even when the readings are also too few.
    const Case cases[] = {
        {"null probe", false, good, size, nullptr, true, 0, invalid},
        {"negative count", false, good, -5, trueProbe, true, 0, invalid},
        {"most negative count", false, good, INT_MIN, trueProbe, true, 0, invalid},
        {"null readings", true, {}, 6, trueProbe, true, 0, invalid},
        {"null readings, largest count", true, {}, INT_MAX, trueProbe, true, 0, invalid},
        {"null readings, no count", true, {}, 0, trueProbe, true, 1, tooFew},
        {"no readings", false, {}, size, trueProbe, true, 1, tooFew},
        {"one reading", false, firstOf(set, 1), size, trueProbe, true, 1, tooFew},
        {"five readings", false, firstOf(set, 5), size, trueProbe, true, 1, tooFew},
        {"NaN offset", false, good, size, nanProbe, true, 1, invalid},
        {"infinite offset", false, good, size, infiniteProbe, false, 1, invalid},
        {"NaN reading", false, withValue(good, 2, &ReadingRecord::y, nan), size, trueProbe, true, 1,
         invalid},
        {"infinite angle", false, withValue(good, 0, &ReadingRecord::angle1, -inf), size, trueProbe,
         true, 1, invalid},
        {"NaN reading, too few", false, withValue(firstOf(set, 3), 1, &ReadingRecord::angle3, nan),
         size, trueProbe, true, 1, invalid},
        {"no perReading", false, good, size, trueProbe, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = c.count == size ? static_cast<int>(c.values.size()) : c.count;
        Articulation a;
        a.perReading.assign(c.values.size(), VerrinConeSeatReading{-7.0, 7, 7});
        std::memset(&a.result, 0x5a, sizeof a.result);
        const int returned =
            VerrinArticulationTest(c.nullReadings ? nullptr : c.values.data(), count, c.probe,
                                   &a.result, c.perReading ? a.perReading.data() : nullptr);
        const VerrinArticulationResult& r = a.result;
        EXPECT_EQ(returned, c.returned);
        EXPECT_EQ(r.reasons, c.reasons) << std::hex << r.reasons;
        EXPECT_EQ(r.good, c.reasons == 0 ? 1 : 0);
        if (returned == 1) {
            EXPECT_EQ(r.readings, count);
        }
        // Whether there are figures to expect: the call was accepted, its values are finite and
        // there is at least one reading. One reading gives true with a count of 1; an empty list
        // is accepted but gives false.
        const bool worked = returned == 1 && (r.reasons & invalid) == 0 && count > 0;
        EXPECT_EQ(r.deviationCount, worked ? count : 0);
        if (worked) {
            EXPECT_TRUE(std::isfinite(r.mean[0]) && std::isfinite(r.twoRms));
            EXPECT_GE(r.maxDeviationIndex, 0);
        } else {
            EXPECT_TRUE(allNaN(r.mean, 3) && allNaN(r.range, 3)) << r.mean[0];
            EXPECT_TRUE(std::isnan(r.twoRms) && std::isnan(r.maxDeviation));
            EXPECT_EQ(r.maxDeviationIndex, -1);
            EXPECT_EQ(r.outlierCount, 0);
        }
        if (returned == 1 && c.perReading) {
            int outliers = 0;
            for (const VerrinConeSeatReading& each : a.perReading) {
                // An accepted call writes each record even when it works nothing out: the
                // deviation is then NaN, while used is still 1.
                EXPECT_EQ(std::isnan(each.deviation), !worked);
                EXPECT_EQ(each.used, 1);
                outliers += each.outlier;
            }
            EXPECT_EQ(outliers, r.outlierCount);
        } else {
            // The garbage is still there: a refused call, or one given no perReading, has not
            // touched these records.
            for (const VerrinConeSeatReading& each : a.perReading) EXPECT_EQ(each.used, 7);
        }
    }
}

TEST(ArticulationApi, ANullResultIsRefused) {
    const std::vector<ReadingRecord> good = readingsOf(coneSeatReference()["sets"][0]);
    const double probe[3] = {0, 0, 150};
    EXPECT_EQ(
        VerrinArticulationTest(good.data(), static_cast<int>(good.size()), probe, nullptr, nullptr),
        0);
    // A null result is refused whatever else is wrong with the call.
    EXPECT_EQ(VerrinArticulationTest(nullptr, 3, nullptr, nullptr, nullptr), 0);
}

TEST(ConeSeatReasonCodes, EveryBitHasItsOwnCode) {
    const struct {
        unsigned bit;
        const char* code;
    } named[] = {
        {VERRIN_CONE_SEAT_INVALID_INPUT, "invalid-input"},
        {VERRIN_CONE_SEAT_TOO_FEW_READINGS, "too-few-readings"},
        {VERRIN_CONE_SEAT_RANK_DEFICIENT, "rank-deficient"},
        {VERRIN_CONE_SEAT_ILL_CONDITIONED, "ill-conditioned"},
        {VERRIN_CONE_SEAT_OUTLIERS, "outliers"},
        {VERRIN_CONE_SEAT_NO_CONSENSUS, "no-consensus"},
        {VERRIN_CONE_SEAT_NOT_ONE_POINT, "not-one-point"},
        {VERRIN_CONE_SEAT_SCATTER_TOO_LARGE, "scatter-too-large"},
    };
    // A set keeps equal codes once, so its size shows whether two bits share a code.
    std::set<std::string> codes;
    for (const auto& n : named) {
        EXPECT_STREQ(VerrinConeSeatReasonCode(n.bit), n.code);
        codes.insert(VerrinConeSeatReasonCode(n.bit));
    }
    // Goes by bit position instead of by the table, so a reason added to the library without a
    // code is found here.
    for (int k = 0; k < VERRIN_CONE_SEAT_REASON_COUNT; ++k) {
        EXPECT_STRNE(VerrinConeSeatReasonCode(1u << k), "") << k;
    }
    // Holds only if the codes are all different and the table names as many reasons as the library
    // counts. A new reason therefore needs a row above.
    EXPECT_EQ(codes.size(), static_cast<std::size_t>(VERRIN_CONE_SEAT_REASON_COUNT));
    // A code belongs to exactly one bit. No bit, the first bit past the last reason, the top bit,
    // all bits and two reasons together each give an empty string, not a null pointer.
    for (unsigned other : {0u, 1u << VERRIN_CONE_SEAT_REASON_COUNT, 0x80000000u, 0xffffffffu,
                           VERRIN_CONE_SEAT_OUTLIERS | VERRIN_CONE_SEAT_ILL_CONDITIONED}) {
        EXPECT_STREQ(VerrinConeSeatReasonCode(other), "") << std::hex << other;
    }
}

// Ball centres on a sphere: the reference recording with the ball carried
// 8 mm out along each reading's own direction from the seat, as touches
// around a sphere of 8 mm would put it. Both solves name it, and the fit
// through the C function finds that sphere.
std::vector<ReadingRecord> onASphere(const std::vector<ReadingRecord>& readings) {
    std::vector<ReadingRecord> moved = readings;
    for (std::size_t i = 0; i < moved.size(); ++i) {
        const double a = 2.399963229728653 * static_cast<double>(i);  // golden angle
        // Heights step evenly down from just below 1 to just above -0.5, leaving the lowest
        // quarter of the sphere bare. With 60 readings the first is 1 - 1.5 * 0.5 / 60 = 0.9875
        // and the last -0.4875.
        const double z = 1.0 - 1.5 * (static_cast<double>(i) + 0.5) / moved.size();
        // The radius of the circle at height z, which makes the direction one unit long and each
        // shift exactly 8.
        const double r = std::sqrt(1.0 - z * z);
        // Only the position moves. The angles stay, so with the same offset the ball's centre is
        // carried by the very same vector.
        moved[i].x += 8.0 * r * std::cos(a);
        moved[i].y += 8.0 * r * std::sin(a);
        moved[i].z += 8.0 * z;
    }
    return moved;
}

TEST(ConeSeatShell, SphereOfBallCentresIsNotOnePoint) {
    const json& set = coneSeatReference()["sets"][0];
    const std::vector<ReadingRecord> seat = readingsOf(set);
    const std::vector<ReadingRecord> sphere = onASphere(seat);
    const double probe[3] = {set["truth"]["probe"][0], set["truth"]["probe"][1],
                             set["truth"]["probe"][2]};
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given ? "offset given" : "offset fitted");
        VerrinConeSeatShell shell;
        std::memset(&shell, 0x5a, sizeof shell);
        ASSERT_EQ(VerrinConeSeatShellFit(sphere.data(), static_cast<int>(sphere.size()),
                                         given ? probe : nullptr, &shell),
                  1);
        EXPECT_EQ(shell.fitted, 1);
        EXPECT_EQ(shell.notOnePoint, 1);
        EXPECT_EQ(shell.reserved, 0);
        // Each reading gives one distance. The fit finds the centre and the radius, 4 unknowns,
        // and the offset's 3 more when it is not given: 60 readings leave 56 or 53.
        EXPECT_EQ(shell.degreesOfFreedom, static_cast<int>(sphere.size()) - (given ? 4 : 7));
        EXPECT_NEAR(shell.radius, 8.0, 0.05);
        expectVector(shell.centre, set["truth"]["seat"], 0.05, "centre");
        // A given offset has to come back unchanged, hence the tolerance of zero. A fitted one is
        // off by the recording's noise.
        expectVector(shell.probe, set["truth"]["probe"], given ? 0.0 : 0.05, "probe");
        EXPECT_LT(shell.rms, 0.05);
        // scatter is large where rms is small: the centres lie close to a sphere but nowhere near
        // a single point. That contrast is what sets the two shapes apart.
        EXPECT_GT(shell.scatter, 4.0);

        // Filled again, so the answer for the sphere cannot pass for the answer on the unmoved
        // readings.
        std::memset(&shell, 0x5a, sizeof shell);
        ASSERT_EQ(VerrinConeSeatShellFit(seat.data(), static_cast<int>(seat.size()),
                                         given ? probe : nullptr, &shell),
                  1);
        EXPECT_EQ(shell.notOnePoint, 0);
        EXPECT_LT(shell.scatter, 0.05);
    }
    // The pivot has to name the sphere by itself, without the host calling the fit. It is asked
    // for at least these two reasons; others may stand beside them.
    const Pivot p = pivotOf(sphere, nullptr);
    EXPECT_EQ(p.result.good, 0);
    EXPECT_NE(p.result.reasons & VERRIN_CONE_SEAT_NOT_ONE_POINT, 0u);
    EXPECT_NE(p.result.reasons & VERRIN_CONE_SEAT_SCATTER_TOO_LARGE, 0u);
    VerrinArticulationResult a;
    ASSERT_EQ(
        VerrinArticulationTest(sphere.data(), static_cast<int>(sphere.size()), probe, &a, nullptr),
        1);
    EXPECT_EQ(a.good, 0);
    EXPECT_NE(a.reasons & VERRIN_CONE_SEAT_NOT_ONE_POINT, 0u);
}

TEST(ConeSeatShell, BadArgumentsFitNothing) {
    const std::vector<ReadingRecord> seat = readingsOf(coneSeatReference()["sets"][0]);
    // Seven readings against the seven unknowns of a fit with a free offset: nothing is left over
    // to judge the fit by.
    const std::vector<ReadingRecord> few(seat.begin(), seat.begin() + 7);
    const double probe[3] = {0.0, 0.0, 150.0};
    const double nanProbe[3] = {0.0, nan, 150.0};
    const std::vector<ReadingRecord> notFinite = withValue(seat, 4, &ReadingRecord::x, nan);
    struct Case {
        const char* name;
        const ReadingRecord* readings;
        int count;
        const double* probe;
        int returned;
    };
    // Return 0 marks a call that makes no sense, such as a negative count or null readings with a
    // count of 5. Null readings with a count of 0 are merely empty and return 1. Either way
    // nothing is fitted.
    const Case cases[] = {
        {"negative count", seat.data(), -1, nullptr, 0},
        {"null readings", nullptr, 5, probe, 0},
        {"no readings", nullptr, 0, nullptr, 1},
        {"as many readings as the fit's unknowns", few.data(), 7, nullptr, 1},
        {"offset not finite", seat.data(), static_cast<int>(seat.size()), nanProbe, 1},
        {"reading not finite", notFinite.data(), static_cast<int>(notFinite.size()), probe, 1},
    };
    for (const Case& c : cases) {
        VerrinConeSeatShell shell;
        std::memset(&shell, 0x5a, sizeof shell);
        EXPECT_EQ(VerrinConeSeatShellFit(c.readings, c.count, c.probe, &shell), c.returned)
            << c.name;
        // The pattern from the memset is gone even after a refusal, so a host that overlooks the
        // return value still reads that nothing was fitted.
        EXPECT_EQ(shell.fitted, 0) << c.name;
        EXPECT_EQ(shell.notOnePoint, 0) << c.name;
        EXPECT_TRUE(std::isnan(shell.radius) && allNaN(shell.centre, 3) && std::isnan(shell.rms))
            << c.name;
    }
    EXPECT_EQ(VerrinConeSeatShellFit(seat.data(), 3, probe, nullptr), 0);
}

// The decision of each result against a limit: the figure is the pivot's rms
// and the articulation test's twoRms, U grows as readings get fewer, and a
// result with reasons never conforms.
TEST(ConeSeatDecision, DecidesTheFigureWithItsUncertainty) {
    const json& set = coneSeatReference()["sets"][0];
    const std::vector<ReadingRecord> seat = readingsOf(set);
    const std::vector<ReadingRecord> sphere = onASphere(seat);
    const double probe[3] = {set["truth"]["probe"][0], set["truth"]["probe"][1],
                             set["truth"]["probe"][2]};
    const Pivot good = pivotOf(seat, nullptr);
    const Pivot bad = pivotOf(sphere, nullptr);
    // The limits below are built on this result, and a result with reasons could not conform to
    // any of them.
    ASSERT_EQ(good.result.good, 1);
    VerrinArticulationResult articulation;
    ASSERT_EQ(VerrinArticulationTest(seat.data(), static_cast<int>(seat.size()), probe,
                                     &articulation, nullptr),
              1);
    const double rms = good.result.rms;
    VerrinConeSeatDecision d;
    ASSERT_EQ(VerrinPivotDecide(&good.result, 1.0, &d), 1);
    EXPECT_EQ(d.decision, VERRIN_CONFORMS);
    EXPECT_EQ(d.figure, rms);
    // Each reading gives three coordinates and the solve takes up six unknowns, so 60 readings
    // leave 174. The articulation test further down fits only a mean point, hence its 3n - 3.
    EXPECT_EQ(d.degreesOfFreedom, 3 * good.result.used - 6);
    // Brackets the uncertainty instead of fixing it. The upper bound also keeps rms - U positive,
    // which the limits built from it below depend on.
    EXPECT_GT(d.expandedUncertainty, 0.1 * rms);
    EXPECT_LT(d.expandedUncertainty, 0.3 * rms);
    EXPECT_EQ(d.limit, 1.0);
    const double u = d.expandedUncertainty;

    struct Case {
        const char* name;
        const VerrinPivotResult* pivot;
        double limit;
        int expected;
    };
    // Suppose an rms of 0.020 and U of 0.004. A limit of 0.024 conforms, 0.022 and 0.016 are
    // undecided, and 0.008 is not met. Both ends of the band are tested: figure + U equal to the
    // limit still conforms, and figure - U equal to it is not yet a failure. The sphere's reasons
    // turn a conforming figure into an undecided one, but do not shield it from a tight limit.
    const Case cases[] = {
        {"figure + U at the limit", &good.result, rms + u, VERRIN_CONFORMS},
        {"just inside the band", &good.result, rms + 0.5 * u, VERRIN_UNDECIDED},
        {"figure - U at the limit", &good.result, rms - u, VERRIN_UNDECIDED},
        {"too tight", &good.result, 0.5 * (rms - u), VERRIN_DOES_NOT_CONFORM},
        {"no limit", &good.result, nan, VERRIN_NO_LIMIT},
        {"zero limit", &good.result, 0.0, VERRIN_NO_LIMIT},
        {"sphere, loose limit", &bad.result, 1e6, VERRIN_UNDECIDED},
        {"sphere, an arm's limit", &bad.result, 0.05, VERRIN_DOES_NOT_CONFORM},
        {"sphere, no limit", &bad.result, nan, VERRIN_NO_LIMIT},
    };
    for (const Case& c : cases) {
        // The same d serves each case, so it is overwritten first: a decision left from the case
        // before must not count.
        std::memset(&d, 0x5a, sizeof d);
        ASSERT_EQ(VerrinPivotDecide(c.pivot, c.limit, &d), 1) << c.name;
        EXPECT_EQ(d.decision, c.expected) << c.name;
        EXPECT_EQ(d.figure, c.pivot->rms) << c.name;
        // A limit of zero is treated like none and reported as NaN, while the figure is still
        // given.
        if (c.expected == VERRIN_NO_LIMIT) {
            EXPECT_TRUE(std::isnan(d.limit)) << c.name;
        }
    }

    ASSERT_EQ(VerrinArticulationDecide(&articulation, 1.0, &d), 1);
    EXPECT_EQ(d.decision, VERRIN_CONFORMS);
    EXPECT_EQ(d.figure, articulation.twoRms);
    EXPECT_EQ(d.degreesOfFreedom, 3 * articulation.readings - 3);
    // Half the figure fails only because U is less than the other half.
    ASSERT_EQ(VerrinArticulationDecide(&articulation, 0.5 * articulation.twoRms, &d), 1);
    EXPECT_EQ(d.decision, VERRIN_DOES_NOT_CONFORM);

    // Fewer readings, the same scatter: a wider band.
    const std::vector<ReadingRecord> seven(seat.begin(), seat.begin() + 7);
    // Seven readings leave 3 * 7 - 6 = 15 degrees of freedom. The ratio of U to the figure is
    // compared, since the rms of seven readings differs from that of the whole recording.
    const Pivot few = pivotOf(seven, nullptr);
    VerrinConeSeatDecision fewDecision;
    ASSERT_EQ(VerrinPivotDecide(&few.result, 1.0, &fewDecision), 1);
    EXPECT_GT(fewDecision.expandedUncertainty / fewDecision.figure, 3.0 * u / rms);
    // Two readings solve nothing: nothing to decide on.
    const std::vector<ReadingRecord> two(seat.begin(), seat.begin() + 2);
    const Pivot none = pivotOf(two, nullptr);
    // The call itself is valid and returns 1 although the result holds no solution. Without a
    // figure even a generous limit stays undecided.
    ASSERT_EQ(VerrinPivotDecide(&none.result, 1.0, &fewDecision), 1);
    EXPECT_EQ(fewDecision.decision, VERRIN_UNDECIDED);

    std::memset(&d, 0x5a, sizeof d);
    // Refused, but d is still filled in: a host that ignores the return value finds undecided and
    // NaN, not a decision it might act on.
    EXPECT_EQ(VerrinPivotDecide(nullptr, 1.0, &d), 0);
    EXPECT_EQ(d.decision, VERRIN_UNDECIDED);
    EXPECT_TRUE(std::isnan(d.figure) && std::isnan(d.expandedUncertainty));
    EXPECT_EQ(VerrinArticulationDecide(nullptr, 1.0, &d), 0);
    EXPECT_EQ(d.decision, VERRIN_UNDECIDED);
    // With no decision to write to, either function returns 0, however good the result it was
    // given.
    EXPECT_EQ(VerrinPivotDecide(&good.result, 1.0, nullptr), 0);
    EXPECT_EQ(VerrinArticulationDecide(&articulation, 1.0, nullptr), 0);
}

}  // namespace
}  // namespace verrin_test
