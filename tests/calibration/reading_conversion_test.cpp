/*
 * Checks that double records in an array and linked single precision nodes are converted to the
 * same arm poses. Each test builds its own readings, runs them through posesFromArray,
 * posesFromList or both, and looks at the returned count as well as the poses. Rotations are
 * compared by bits where reuse or widening could alter them, with eulerToRotation as the reference
 * for repeated angles. The remaining tests fix the limits: capacity, count, null lists and values
 * that are not finite.
 */
#include "calibration/reading_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "support/readings.h"

using verrin::ArmPose;
using verrin::posesFromArray;
using verrin::posesFromList;

namespace {

// Exact, with no tolerance: a NaN entry, or a 1 that is off in its last bit, gives false.
bool isIdentity(const ArmPose& pose) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) {
        if (pose.rotation[i] != identity[i]) return false;  // -0.0 counts as 0
    }
    return true;
}

}  // namespace

TEST(ReadingConversion, ZeroAnglesGiveTheIdentityAndTheExactPosition) {
    // These coordinates are sums of powers of two (42.125 = 42 + 1/8), so they are exact as float
    // too and both forms can be held to the same doubles.
    const ReadingRecord record{301.25, -17.5, 42.125, 0.0, 0.0, 0.0};
    ReadingNode node{301.25f, -17.5f, 42.125f, 0.0f, 0.0f, 0.0f, 0u, nullptr};
    ArmPose fromArray[1];
    ArmPose fromList[1];
    ASSERT_EQ(posesFromArray(&record, fromArray, 1), 1);
    ASSERT_EQ(posesFromList(&node, fromList, 1), 1);
    for (const ArmPose& pose : {fromArray[0], fromList[0]}) {
        EXPECT_TRUE(isIdentity(pose));
        EXPECT_EQ(pose.translation.x, 301.25);
        EXPECT_EQ(pose.translation.y, -17.5);
        EXPECT_EQ(pose.translation.z, 42.125);
    }
}

TEST(ReadingConversion, SinglePrecisionValuesAreWidenedExactly) {
    ReadingNode node{0.1f, 1e-7f, 3.4e38f, 30.1f, 45.3f, -60.7f, 0u, nullptr};
    // The float literals are widened by the compiler here, so the record holds exactly what the
    // node's values should become; 3.4e38f lies close to the largest float.
    const ReadingRecord same{0.1f, 1e-7f, 3.4e38f, 30.1f, 45.3f, -60.7f};
    ArmPose fromList[1];
    ArmPose fromArray[1];
    posesFromList(&node, fromList, 1);
    posesFromArray(&same, fromArray, 1);
    // Compares the whole object, so a member that brought padding into ArmPose would put
    // indeterminate bytes into this check.
    EXPECT_EQ(std::memcmp(fromList, fromArray, sizeof(ArmPose)), 0);
    // The widened value is about 0.100000001490, not the double 0.1.
    EXPECT_EQ(fromList[0].translation.x, static_cast<double>(0.1f));
}

TEST(ReadingConversion, ListStopsAtCapacityAndArrayAtCount) {
    const verrin_test::SimulationTruth truth;
    const auto records = verrin_test::spreadReadings(truth, 8);
    auto list = verrin_test::asList(records);
    std::vector<ArmPose> poses(8);
    EXPECT_EQ(posesFromList(list.data(), poses.data(), 5), 5);
    EXPECT_EQ(posesFromList(list.data(), poses.data(), 8), 8);
    list.back().next = &list.front();  // a ring never ends by itself
    // With no null link to find, only the capacity can end this walk.
    EXPECT_EQ(posesFromList(list.data(), poses.data(), 8), 8);
    EXPECT_EQ(posesFromArray(records.data(), poses.data(), 3), 3);
}

TEST(ReadingConversion, NoCapacityOrNoCountTouchesNothing) {
    ArmPose poses[2];
    // Distinct marks, so that a write to either pose shows.
    poses[0].translation.x = 99.0;
    poses[1].translation.x = 98.0;
    const ReadingRecord record{1, 2, 3, 0, 0, 0};
    ReadingNode node{1, 2, 3, 0, 0, 0, 0u, nullptr};
    // -1 must count as none: turned into an unsigned size, it would reach far past the two poses.
    for (int n : {0, -1}) {
        EXPECT_EQ(posesFromArray(&record, poses, n), 0);
        EXPECT_EQ(posesFromList(&node, poses, n), 0);
    }
    EXPECT_EQ(poses[0].translation.x, 99.0);
    EXPECT_EQ(poses[1].translation.x, 98.0);
    // An empty list still clears the capacity it was given.
    EXPECT_EQ(posesFromList(nullptr, poses, 2), 0);
    // The marks were still there just before the call, so these zeros come from it. The returned 0
    // counts readings converted, not poses written.
    EXPECT_EQ(poses[0].translation.x, 0.0);
    EXPECT_EQ(poses[1].translation.x, 0.0);
}

TEST(ReadingConversion, ValuesThatAreNotNumbersAreConvertedAsTheyAre) {
    const double inf = std::numeric_limits<double>::infinity();
    const ReadingRecord record{std::numeric_limits<double>::quiet_NaN(), inf, 1.0, 0.0, 0.0, 0.0};
    ArmPose pose[1];
    ASSERT_EQ(posesFromArray(&record, pose, 1), 1);
    // Only a NaN is unequal to itself; EXPECT_EQ against a NaN would fail even for the right
    // result.
    EXPECT_TRUE(pose[0].translation.x != pose[0].translation.x);
    EXPECT_EQ(pose[0].translation.y, inf);
}

// Runs of readings with the same angles (an arm that did not move, a buffer
// never filled) take their rotation from the reading before: every pose is
// still, bit for bit, the rotation of its own angles, whatever came before
// it, for angles equal in value but not in bits (0 and -0) too.
TEST(ReadingConversion, RepeatedAnglesGiveEachPoseItsOwnRotation) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The order of the rows matters, since each is judged after its neighbour. Rows 0 and 1 share
    // angles but not positions, row 3 changes only the third angle, rows 4 to 6 differ only in
    // signs of zero, and row 10 repeats a NaN, which == would never find equal.
    const ReadingRecord records[] = {
        {1.0, 2.0, 3.0, 30.0, 45.0, 60.0}, {4.0, 5.0, 6.0, 30.0, 45.0, 60.0},
        {4.0, 5.0, 6.0, 30.0, 45.0, 60.0}, {4.0, 5.0, 6.0, 30.0, 45.0, 61.0},
        {0.0, 0.0, 0.0, 0.0, 0.0, 0.0},    {0.0, 0.0, 0.0, -0.0, 0.0, 0.0},
        {0.0, 0.0, 0.0, 0.0, -0.0, -0.0},  {0.0, 0.0, 0.0, 30.0, 45.0, 61.0},
        {7.0, 8.0, 9.0, 30.0, 45.0, 60.0}, {7.0, 8.0, 9.0, nan, 10.0, 20.0},
        {7.0, 8.0, 9.0, nan, 10.0, 20.0},  {7.0, 8.0, 9.0, -90.0, 180.0, 270.0},
    };
    constexpr int count = static_cast<int>(sizeof records / sizeof records[0]);
    // Sized in full before linking: the nodes point at each other, and growing the vector later
    // would leave those pointers dangling.
    std::vector<ReadingNode> list(count);
    for (int i = 0; i < count; ++i) {
        const ReadingRecord& r = records[i];
        list[i] = ReadingNode{static_cast<float>(r.x),
                              static_cast<float>(r.y),
                              static_cast<float>(r.z),
                              static_cast<float>(r.angle1),
                              static_cast<float>(r.angle2),
                              static_cast<float>(r.angle3),
                              0u,
                              i + 1 < count ? &list[i + 1] : nullptr};
    }
    std::vector<ArmPose> fromArray(count);
    std::vector<ArmPose> fromList(count);
    ASSERT_EQ(posesFromArray(records, fromArray.data(), count), count);
    ASSERT_EQ(posesFromList(list.data(), fromList.data(), count), count);
    for (int i = 0; i < count; ++i) {
        double own[9];
        verrin::eulerToRotation(records[i].angle1, records[i].angle2, records[i].angle3, own);
        // By bits, because == would accept 0 for -0 and reject the NaN rows even when right.
        EXPECT_EQ(std::memcmp(fromArray[i].rotation, own, sizeof own), 0) << "record " << i;
        // Catches a reused rotation bringing its old position along: row 1 must give x = 4, not
        // row 0's 1.
        EXPECT_EQ(fromArray[i].translation.x, records[i].x) << "record " << i;
        // The list's angles are single precision; these all widen exactly.
        EXPECT_EQ(std::memcmp(fromList[i].rotation, own, sizeof own), 0) << "node " << i;
    }
}
