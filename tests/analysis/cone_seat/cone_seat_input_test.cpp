// The pivot and the articulation test on what a readings file can hold by
// mistake: too few readings, values that are not finite, identical readings,
// orientations that turn about one axis only. None may crash; each gives a
// poor verdict with its reason.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cone_seat/cone_seat.h"
#include "simulation/seat_simulator.h"
#include "simulation/simulator.h"

namespace verrin_test {
namespace {

// The solves' own C++ (cone_seat_api_test.cpp holds the same cases through
// the shared library's C API); geometry and the simulator from host-support.
namespace tools {
using namespace verrin::tools;
using namespace verrin::analysis;
}  // namespace tools

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::vector<ReadingRecord> goodRecording(int count) {
    tools::SeatSimulationSettings settings;
    settings.count = count;
    settings.seed = 5;
    return tools::simulateSeat(settings).readings;
}

std::vector<ReadingRecord> withValue(std::vector<ReadingRecord> r, std::size_t index,
                                     double ReadingRecord::*field, double value) {
    r[index].*field = value;
    return r;
}

// Readings turned about the vertical only (roll, no tilt): the offset's
// component along that axis and the seat's cannot be told apart.
std::vector<ReadingRecord> rollOnly(int count) {
    std::vector<ReadingRecord> r;
    for (int i = 0; i < count; ++i) {
        const double a = 360.0 * i / count;
        const tools::Rotation rot = tools::rotationFromAngles(a, 180.0, 0.0);
        const tools::Vec3 t = tools::Vec3{1, 2, 3} - rot * tools::Vec3{0, 0, 150};
        r.push_back(ReadingRecord{t.x, t.y, t.z, a, 180.0, 0.0});
    }
    return r;
}

struct PivotCase {
    const char* name;
    std::vector<ReadingRecord> readings;
    bool robust;
    bool solved;
    unsigned reasons;  // exactly these
};

TEST(PivotInput, BadRecordingsGiveAPoorVerdictWithTheirReasons) {
    const std::vector<ReadingRecord> good = goodRecording(12);
    const std::vector<ReadingRecord> same(10, good[0]);
    using tools::reasonInvalidInput, tools::reasonTooFewReadings, tools::reasonRankDeficient,
        tools::reasonNoConsensus;
    const PivotCase cases[] = {
        {"no readings", {}, false, false, reasonTooFewReadings},
        {"one reading", {good[0]}, false, false, reasonTooFewReadings},
        {"two readings", {good[0], good[1]}, false, false, reasonTooFewReadings},
        {"five readings", {good.begin(), good.begin() + 5}, false, true, reasonTooFewReadings},
        {"NaN position", withValue(good, 3, &ReadingRecord::x, nan), false, false,
         reasonInvalidInput},
        {"infinite angle", withValue(good, 7, &ReadingRecord::angle2, -inf), false, false,
         reasonInvalidInput},
        {"identical readings", same, false, true, reasonRankDeficient},
        {"turned about one axis only", rollOnly(12), false, true, reasonRankDeficient},
        // No three readings determine the solve; it falls back on all of them.
        {"robust, identical readings", same, true, true, reasonNoConsensus | reasonRankDeficient},
        {"robust, NaN angle", withValue(good, 0, &ReadingRecord::angle3, nan), true, false,
         reasonInvalidInput},
    };
    for (const PivotCase& c : cases) {
        SCOPED_TRACE(c.name);
        tools::PivotOptions options;
        options.robust = c.robust;
        const tools::PivotResult r = tools::solvePivot(c.readings, options);
        EXPECT_EQ(r.reasons, c.reasons);
        EXPECT_FALSE(r.good());
        EXPECT_EQ(r.solved, c.solved);
        EXPECT_EQ(r.readings, static_cast<int>(c.readings.size()));
        if (!r.solved) {
            EXPECT_TRUE(std::isnan(r.probe.x) && std::isnan(r.seat.z) && std::isnan(r.rms));
        } else {
            EXPECT_TRUE(std::isfinite(r.probe.x) && std::isfinite(r.seat.z));
            EXPECT_EQ(r.deviations.size(), c.readings.size());
        }
        if (r.reasons & reasonRankDeficient) {
            EXPECT_LT(r.rank, tools::pivotUnknownCount);
            EXPECT_TRUE(std::isinf(r.conditionNumber));
            EXPECT_TRUE(std::isnan(r.probeStandardError.x));
        }
    }
}

TEST(PivotInput, RobustThresholdMustBePositive) {
    for (double threshold : {0.0, -1.0, nan, inf}) {
        tools::PivotOptions options;
        options.robust = true;
        options.ransacThreshold = threshold;
        const tools::PivotResult r = tools::solvePivot(goodRecording(20), options);
        EXPECT_EQ(r.reasons, threshold == inf ? 0u : tools::reasonInvalidInput) << threshold;
    }
}

// What a fuzzer will hand it: short recordings of arbitrary finite and
// non-finite values, huge coordinates and angles. The results must stay
// consistent: a solved pivot has a finite answer, an unsolved one says why.
TEST(PivotInput, ArbitraryValuesNeverBreakTheSolve) {
    tools::Random random(99);
    const double specials[] = {nan, inf, -inf, 1e308, -1e308, 1e-308, 0.0, 1e15};
    for (int trial = 0; trial < 400; ++trial) {
        const int count = static_cast<int>(random.next() % 12);
        std::vector<ReadingRecord> readings;
        for (int i = 0; i < count; ++i) {
            double v[6];
            for (double& x : v) {
                x = random.uniform() < 0.1 ? specials[random.next() % 8]
                                           : random.uniform(-1000.0, 1000.0);
            }
            readings.push_back(ReadingRecord{v[0], v[1], v[2], v[3], v[4], v[5]});
        }
        for (bool robust : {false, true}) {
            tools::PivotOptions options;
            options.robust = robust;
            const tools::PivotResult r = tools::solvePivot(readings, options);
            if (r.solved) {
                EXPECT_TRUE(std::isfinite(r.probe.x) && std::isfinite(r.probe.y) &&
                            std::isfinite(r.probe.z) && std::isfinite(r.seat.x))
                    << trial;
            } else {
                EXPECT_NE(r.reasons, 0u) << trial;
            }
            const tools::ArticulationResult a = tools::articulationTest(readings, {0, 0, 150});
            if (count < tools::articulationMinimumReadings) {
                EXPECT_NE(a.reasons, 0u) << trial;
            }
        }
    }
}

TEST(ArticulationInput, BadInputGivesAPoorVerdict) {
    const std::vector<ReadingRecord> good = goodRecording(10);
    struct Case {
        const char* name;
        std::vector<ReadingRecord> readings;
        tools::Vec3 probe;
        unsigned reasons;
    };
    const Case cases[] = {
        {"no readings", {}, {0, 0, 150}, tools::reasonTooFewReadings},
        {"three readings",
         {good.begin(), good.begin() + 3},
         {0, 0, 150},
         tools::reasonTooFewReadings},
        {"NaN offset", good, {0, nan, 150}, tools::reasonInvalidInput},
        {"infinite reading",
         withValue(good, 2, &ReadingRecord::z, inf),
         {0, 0, 150},
         tools::reasonInvalidInput},
        {"good", good, {0, 0, 150}, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tools::ArticulationResult r = tools::articulationTest(c.readings, c.probe);
        EXPECT_EQ(r.reasons, c.reasons);
        EXPECT_EQ(r.readings, static_cast<int>(c.readings.size()));
    }
}

// Identical readings coincide exactly: no spread, no outlier (the floor keeps
// a zero median from flagging rounding).
TEST(ArticulationInput, IdenticalReadingsHaveNoSpread) {
    const std::vector<ReadingRecord> same(8, goodRecording(1)[0]);
    const tools::ArticulationResult r = tools::articulationTest(same, {0, 0, 150});
    EXPECT_TRUE(r.good());
    EXPECT_LT(r.twoRms, 1e-9);
    EXPECT_LT(r.range.x + r.range.y + r.range.z, 1e-9);
    EXPECT_DOUBLE_EQ(r.outlierThreshold, tools::coneSeatOutlierFloor);
}

}  // namespace
}  // namespace verrin_test
