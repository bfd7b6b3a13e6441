#include "numeric/linear_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace {

using verrin_test::CaseName;

using verrin::solveFitSystem;
using verrin::solveLinearSystem;

constexpr double untouched = 777.0;  // what x holds before a call

struct System {
    int n;
    std::vector<double> a;  // row-major
    std::vector<double> b;
};

struct Outcome {
    bool linearSolved;
    std::vector<double> linearX;
    bool fitSolved;
    std::vector<double> fitX;
};

bool sameBits(const std::vector<double>& p, const std::vector<double>& q) {
    return p.size() == q.size() &&
           (p.empty() || std::memcmp(p.data(), q.data(), p.size() * sizeof(double)) == 0);
}

// Runs both variants on copies of the system and checks that neither changed
// A or b nor wrote past x[n-1], and that each wrote x exactly when it says it
// solved the system.
Outcome solveBoth(const System& s) {
    std::vector<double> a = s.a;
    std::vector<double> b = s.b;
    std::vector<const double*> rows;
    for (int r = 0; r < s.n; ++r) rows.push_back(a.data() + r * s.n);

    Outcome out;
    std::vector<double> x(s.n + 1, untouched);
    out.linearSolved = solveLinearSystem(rows.data(), b.data(), x.data(), s.n);
    EXPECT_EQ(x[s.n], untouched) << "solveLinearSystem wrote past x";
    x.pop_back();
    EXPECT_EQ(!sameBits(x, std::vector<double>(s.n, untouched)), out.linearSolved && s.n > 0);
    out.linearX = x;
    EXPECT_TRUE(sameBits(a, s.a)) << "solveLinearSystem changed A";
    EXPECT_TRUE(sameBits(b, s.b)) << "solveLinearSystem changed b";

    x.assign(s.n + 1, untouched);
    out.fitSolved = solveFitSystem(a.data(), b.data(), x.data(), s.n);
    EXPECT_EQ(x[s.n], untouched) << "solveFitSystem wrote past x";
    x.pop_back();
    EXPECT_EQ(!sameBits(x, std::vector<double>(s.n, untouched)), out.fitSolved && s.n > 0);
    out.fitX = x;
    EXPECT_TRUE(sameBits(a, s.a)) << "solveFitSystem changed A";
    EXPECT_TRUE(sameBits(b, s.b)) << "solveFitSystem changed b";
    return out;
}

struct FloorCase {
    const char* name;
    System system;
    bool linearSolves;
    bool fitSolves;
};

class SolverFloorTest : public ::testing::TestWithParam<FloorCase> {};

TEST_P(SolverFloorTest, ResultAndSolution) {
    const FloorCase& c = GetParam();
    const Outcome out = solveBoth(c.system);
    // A solved 1 x 1 system gives x = b / a exactly.
    const std::vector<double> solved = c.system.n == 1
                                           ? std::vector<double>{c.system.b[0] / c.system.a[0]}
                                           : std::vector<double>{};
    const std::vector<double> kept(c.system.n, untouched);

    EXPECT_EQ(out.linearSolved, c.linearSolves);
    EXPECT_TRUE(sameBits(out.linearX, c.linearSolves ? solved : kept));
    EXPECT_EQ(out.fitSolved, c.fitSolves);
    EXPECT_TRUE(sameBits(out.fitX, c.fitSolves ? solved : kept));
}

const double belowLinearFloor = std::nextafter(1e-24, 0.0);
const double belowFitFloor = std::nextafter(1e-25, 0.0);
const double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Floors, SolverFloorTest,
    ::testing::Values(
        // The floor test passes at equality, for either sign.
        FloorCase{"AtLinearFloor", {1, {1e-24}, {3e-24}}, true, true},
        FloorCase{"NegativeAtLinearFloor", {1, {-1e-24}, {3e-24}}, true, true},
        FloorCase{"BelowLinearFloor", {1, {belowLinearFloor}, {3e-24}}, false, true},
        FloorCase{"AtFitFloor", {1, {1e-25}, {2.0}}, false, true},
        FloorCase{"BelowFitFloor", {1, {belowFitFloor}, {2.0}}, false, false},
        FloorCase{"NotANumber", {1, {nan}, {2.0}}, false, false},
        // Row 2 is twice row 1: the element left at the third step is exactly 0.
        FloorCase{"FailsAtThirdStep", {3, {1, 2, 3, 2, 4, 6, 1, 0, 1}, {1, 2, 3}}, false, false},
        FloorCase{"AllZero", {3, std::vector<double>(9, 0.0), {1, 2, 3}}, false, false},
        // No step runs; each variant reports success and writes nothing.
        FloorCase{"Empty", {0, {}, {}}, true, true}),
    CaseName());

// Every magnitude is 2, so every element ties at the first step; later steps
// tie too. The results below come from taking, at each step, the element
// visited last (columns outer, rows inner). Taking the first one visited
// would give (-0.6749999999999999, ..., -0.32500000000000007); visiting rows
// outer would give x2 = -0.325.
TEST(LinearSolverTest, EqualMagnitudesTakeTheLastElementVisited) {
    const System s{3, {-2, -2, -2, -2, 2, 2, -2, 2, -2}, {2.9, -0.2, 1.1}};
    const std::vector<double> expected{-0.675, -0.44999999999999996, -0.32499999999999996};
    const Outcome out = solveBoth(s);
    ASSERT_TRUE(out.linearSolved);
    ASSERT_TRUE(out.fitSolved);
    EXPECT_TRUE(sameBits(out.linearX, expected))
        << out.linearX[0] << " " << out.linearX[1] << " " << out.linearX[2];
    EXPECT_TRUE(sameBits(out.fitX, expected));
}

// Each update forms the product pivotRow * pivotColumn first and then divides
// by the pivot; dividing first would end in ...164 instead of ...167.
TEST(LinearSolverTest, UpdateMultipliesBeforeDividing) {
    const Outcome out = solveBoth({2, {8.8, 0.7, 0.7, 1.4}, {-2.1, -3.6}});
    ASSERT_TRUE(out.linearSolved);
    ASSERT_TRUE(out.fitSolved);
    EXPECT_EQ(out.linearX[0], -0.03550295857988167);
    EXPECT_EQ(out.linearX[1], -2.553677092138631);
    EXPECT_TRUE(sameBits(out.fitX, out.linearX));
}

// The right-hand side rides along as a row, so the system solved is
// transpose(A) x = b. With A = [1 2; 0 1] and b = (3, 8) that gives (3, 2);
// A x = b would give (-13, 8).
TEST(LinearSolverTest, SolvesTheTransposedSystem) {
    const Outcome out = solveBoth({2, {1, 2, 0, 1}, {3, 8}});
    ASSERT_TRUE(out.linearSolved);
    ASSERT_TRUE(out.fitSolved);
    EXPECT_DOUBLE_EQ(out.linearX[0], 3.0);
    EXPECT_DOUBLE_EQ(out.linearX[1], 2.0);
    EXPECT_TRUE(sameBits(out.fitX, out.linearX));
}

// Symmetric systems with a known solution away from the origin, of the sizes
// the callers pass (4 for the sphere fit, 6 at most for the normal equations)
// and one larger.
class KnownSolutionTest : public ::testing::TestWithParam<int> {};

TEST_P(KnownSolutionTest, RecoversTheSolution) {
    const int n = GetParam();
    System s{n, std::vector<double>(n * n), std::vector<double>(n, 0.0)};
    std::vector<double> truth(n);
    for (int i = 0; i < n; ++i) truth[i] = 1.5 * (i + 1) * (i % 2 == 0 ? 1 : -1) + 0.25;
    // Diagonally dominant, with small integers off the diagonal: b = A x is
    // exact in double precision.
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            s.a[r * n + c] = r == c ? 4.0 * n : static_cast<double>((r + c) % 3) - 1.0;
        }
    }
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) s.b[r] += s.a[r * n + c] * truth[c];
    }
    const Outcome out = solveBoth(s);
    ASSERT_TRUE(out.linearSolved);
    ASSERT_TRUE(out.fitSolved);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(out.linearX[i], truth[i], 1e-12) << "x" << i;
    }
    EXPECT_TRUE(sameBits(out.fitX, out.linearX));
}

INSTANTIATE_TEST_SUITE_P(Sizes, KnownSolutionTest, ::testing::Values(4, 6, 10));

// A full 6 x 6 with no zero-free structure to lean on: transpose(A) x = b with
// a non-symmetric A.
TEST(LinearSolverTest, SixBySixNonSymmetric) {
    const int n = 6;
    const double a[n * n] = {
        7,  1,  -2, 0,  3,  1,   //
        2,  -9, 1,  4,  0,  -1,  //
        -1, 3,  8,  -2, 1,  0,   //
        4,  0,  2,  10, -3, 2,   //
        0,  -2, 1,  3,  -6, 1,   //
        1,  1,  0,  -1, 2,  5,
    };
    const double truth[n] = {10.5, -20.25, 30.0, -4.5, 7.75, 1.0};
    System s{n, std::vector<double>(a, a + n * n), std::vector<double>(n, 0.0)};
    for (int c = 0; c < n; ++c) {
        for (int r = 0; r < n; ++r) s.b[c] += a[r * n + c] * truth[r];
    }
    const Outcome out = solveBoth(s);
    ASSERT_TRUE(out.linearSolved);
    ASSERT_TRUE(out.fitSolved);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(out.linearX[i], truth[i], 1e-12) << "x" << i;
    EXPECT_TRUE(sameBits(out.fitX, out.linearX));
}

}  // namespace
