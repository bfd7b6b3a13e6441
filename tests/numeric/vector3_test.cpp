/*
 * Checks the vector and Euler-rotation arithmetic against values worked out by hand, down to the
 * order in which sums are taken. A rotation is nine doubles stored column by column, so the
 * element at a row and column sits at 3 * column + row; eulerToRotation fills such an array, and
 * rotateVector and tipPosition read it. Adding, subtracting and rotating each hand back a
 * reference to a buffer of their own, which the next call of the same operation overwrites. A test
 * that keeps such a reference therefore sees the later result.
 */
#include "numeric/vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/case_name.h"

namespace {

using verrin_test::CaseName;

using verrin::addVectors;
using verrin::ArmPose;
using verrin::dotProduct;
using verrin::eulerToRotation;
using verrin::rotateVector;
using verrin::subtractVectors;
using verrin::tipPosition;
using verrin::Vector3;

// Doubles from here upwards are 4 apart, so adding 1 is less than half a step and is rounded away.
constexpr double twoTo54 = 18014398509481984.0;

// With the default tolerance of 0 the components must be equal, but -0.0 still passes for 0.0; a
// test that cares about the sign has to use signbit.
void expectVector(const Vector3& v, double x, double y, double z, double tolerance = 0.0) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

TEST(VectorTest, DefaultsAreZero) {
    const Vector3 v;
    expectVector(v, 0.0, 0.0, 0.0);
    const ArmPose pose;
    expectVector(pose.translation, 0.0, 0.0, 0.0);
}

struct EulerCase {
    const char* name;
    double first, second, third;
    double expected[9];  // column by column
    // Just wide enough for what the conversion to radians leaves: sin 180 degrees comes out near
    // 1.22e-16, hence 1.3e-16 for the half turn.
    double tolerance;
};

class EulerTest : public ::testing::TestWithParam<EulerCase> {};

TEST_P(EulerTest, Elements) {
    const EulerCase& c = GetParam();
    double e[9];
    eulerToRotation(c.first, c.second, c.third, e);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(e[i], c.expected[i], c.tolerance) << "e" << i;
}

// Each group of three expected numbers is the image of one axis: {0, 1, 0, -1, 0, 0, 0, 0, 1}
// sends X to Y and Y to -X. With the second angle 0, the first and third both turn about Z, so
// their ninety-degree cases expect the same matrix.
INSTANTIATE_TEST_SUITE_P(
    Angles, EulerTest,
    ::testing::Values(EulerCase{"Identity", 0, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.0},
                      // X turns into Y; cos 90 degrees is about 6e-17, not 0.
                      EulerCase{"FirstNinety", 90, 0, 0, {0, 1, 0, -1, 0, 0, 0, 0, 1}, 1e-16},
                      // Y turns into Z.
                      EulerCase{"SecondNinety", 0, 90, 0, {1, 0, 0, 0, 0, 1, 0, -1, 0}, 1e-16},
                      EulerCase{"ThirdNinety", 0, 0, 90, {0, 1, 0, -1, 0, 0, 0, 0, 1}, 1e-16},
                      // Degrees, not radians: e0 = e4 = -1 and e8 = 1 exactly.
                      EulerCase{
                          "FirstHalfTurn", 180, 0, 0, {-1, 0, 0, 0, -1, 0, 0, 0, 1}, 1.3e-16}),
    CaseName());

// The table's tolerance of 1.3e-16 would also accept the neighbour of -1, which is only 1.1e-16
// away, so exactness needs its own test.
TEST(VectorTest, HalfTurnIsExact) {
    double e[9];
    eulerToRotation(180, 0, 0, e);
    EXPECT_EQ(e[0], -1.0);
    EXPECT_EQ(e[4], -1.0);
    EXPECT_EQ(e[8], 1.0);
}

// Ties the layout eulerToRotation writes to the one rotateVector reads: a transpose in just one of
// them would send X to -Y.
TEST(VectorTest, NinetyDegreeTurnsMoveTheAxes) {
    double e[9];
    eulerToRotation(90, 0, 0, e);
    expectVector(rotateVector(e, Vector3{1, 0, 0}), 0, 1, 0, 1e-16);
    eulerToRotation(0, 90, 0, e);
    expectVector(rotateVector(e, Vector3{0, 1, 0}), 0, 0, 1, 1e-16);
}

// R = Rz(first) Rx(second) Rz(third), multiplied out here.
TEST(VectorTest, GeneralAnglesAreZxzProduct) {
    const double toRadians = 3.14159265358979323846 / 180.0;
    const double angles[][3] = {{30, 45, 60}, {-120, 10, 250}, {359, 179, -33}};
    for (const auto& a : angles) {
        const auto rz = [](double t, double m[3][3]) {
            const double r[3][3] = {
                {std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) m[i][j] = r[i][j];
        };
        double z1[3][3], z2[3][3];
        rz(a[0] * toRadians, z1);
        rz(a[2] * toRadians, z2);
        const double b = a[1] * toRadians;
        const double x[3][3] = {
            {1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
        // Both start at zero because the loops add into them. The order of the two products
        // matters, since rotations about different axes do not commute.
        double zx[3][3] = {}, r[3][3] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) zx[i][j] += z1[i][k] * x[k][j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) r[i][j] += zx[i][k] * z2[k][j];

        double e[9];
        eulerToRotation(a[0], a[1], a[2], e);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                // The reference is indexed by row and column, the result by column first: R[0][1]
                // is compared with e[3].
                EXPECT_NEAR(e[3 * column + row], r[row][column], 1e-15)
                    << a[0] << " " << a[1] << " " << a[2] << ": R[" << row << "][" << column << "]";
            }
        }
    }
}

// The first component is 1 * 1 + 4 * 10 + 7 * 100 = 741; reading the array row by row would give
// 321.
TEST(VectorTest, RotationIsStoredColumnByColumn) {
    const double e[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    expectVector(rotateVector(e, Vector3{1, 10, 100}), 741, 852, 963);
}

// Sums run from 0.0, X term first: 1 + 2^54 rounds back to 2^54, so the
// result is 0 where the exact sum is 1; and -0.0 terms give +0.0.
TEST(VectorTest, SumsRunInTheirFixedOrder) {
    const double ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const Vector3 v{1.0, twoTo54, -twoTo54};
    // Adding the two large terms first would give 1, so a reordered sum fails here.
    expectVector(rotateVector(ones, v), 0, 0, 0);
    EXPECT_EQ(dotProduct(v, Vector3{1, 1, 1}), 0.0);

    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A sum that began with its first term instead of 0.0 would stay at -0.0, as all three terms
    // are negative zeros.
    const Vector3 negativeZero{-0.0, -0.0, -0.0};
    const Vector3& rotated = rotateVector(identity, negativeZero);
    EXPECT_FALSE(std::signbit(rotated.x));
    EXPECT_FALSE(std::signbit(rotated.y));
    EXPECT_FALSE(std::signbit(rotated.z));
    EXPECT_FALSE(std::signbit(dotProduct(negativeZero, Vector3{1, 1, 1})));
}

// The inputs and results are short binary fractions, so no step rounds and equality can be
// demanded.
TEST(VectorTest, AddSubtractAndDot) {
    const Vector3 a{1.5, -2.0, 4.25};
    const Vector3 b{0.5, 3.0, -1.0};
    expectVector(addVectors(a, b), 2.0, 1.0, 3.25);
    expectVector(subtractVectors(a, b), 1.0, -5.0, 5.25);
    EXPECT_EQ(dotProduct(a, b), 0.75 - 6.0 - 4.25);
    // The models' squared distance: both arguments are the same buffer.
    EXPECT_EQ(dotProduct(subtractVectors(a, b), subtractVectors(a, b)), 1.0 + 25.0 + 27.5625);
}

TEST(VectorTest, EachOperationHasOneSharedResult) {
    const Vector3 a{1, 2, 3};
    const Vector3 b{10, 20, 30};
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    const Vector3& first = subtractVectors(a, b);
    const Vector3& second = subtractVectors(b, a);
    EXPECT_EQ(&first, &second);
    // The reference was bound when a - b was (-9, -18, -27); the second call has replaced that.
    expectVector(first, 9, 18, 27);  // the second difference
    EXPECT_EQ(&addVectors(a, b), &addVectors(b, b));
    EXPECT_EQ(&rotateVector(identity, a), &rotateVector(identity, b));

    // The three operations do not share a buffer with one another.
    const Vector3* sum = &addVectors(a, b);
    // Separate buffers let a caller hold a sum, a difference and a rotated vector at once.
    const Vector3* difference = &subtractVectors(a, b);
    const Vector3* rotated = &rotateVector(identity, a);
    EXPECT_NE(sum, difference);
    EXPECT_NE(sum, rotated);
    EXPECT_NE(difference, rotated);
}

TEST(VectorTest, TipPosition) {
    ArmPose pose;
    pose.translation = Vector3{250.0, -120.0, 310.0};
    eulerToRotation(30, 45, 60, pose.rotation);
    // A zero offset must give the translation itself, whatever the rotation.
    expectVector(tipPosition(pose, Vector3{}), 250.0, -120.0, 310.0);

    // A quarter turn about Z: the offset (1, 2, 150) goes to (-2, 1, 150).
    const double quarterTurn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) pose.rotation[i] = quarterTurn[i];
    const Vector3 tip = tipPosition(pose, Vector3{1, 2, 150});
    expectVector(tip, 248.0, -119.0, 460.0);
    // The result is the caller's own: later vector operations leave it alone.
    addVectors(Vector3{7, 7, 7}, Vector3{7, 7, 7});
    rotateVector(quarterTurn, Vector3{5, 5, 5});
    expectVector(tip, 248.0, -119.0, 460.0);
}

}  // namespace
