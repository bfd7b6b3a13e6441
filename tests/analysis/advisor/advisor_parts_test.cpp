// The advisor's parts against direct computation: the cells, the attitude of
// a touch, and the rank-one prediction against a full inverse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "advisor/attitude.h"
#include "advisor/prediction.h"
#include "advisor/tessellation.h"

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using verrin::advisor::Attitude;
using verrin::advisor::cellCount;
using verrin::advisor::cellOf;
using verrin::advisor::tessellation;
using Matrix6 = verrin::advisor::Matrix6;
using Vector6 = verrin::advisor::Vector6;

constexpr double degree = 0.017453292519943295;

double angleBetween(const Vector3d& a, const Vector3d& b) {
    return std::atan2(a.cross(b).norm(), a.dot(b)) / degree;
}

// Points spread evenly over the sphere (a Fibonacci lattice).
std::vector<Vector3d> evenPoints(int count) {
    std::vector<Vector3d> out;
    const double golden = 3.141592653589793 * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < count; ++i) {
        const double z = 1.0 - 2.0 * (i + 0.5) / count;
        const double r = std::sqrt(1.0 - z * z);
        out.emplace_back(r * std::cos(golden * i), r * std::sin(golden * i), z);
    }
    return out;
}

TEST(AdvisorCells, AreEightyUnitCentresEachItsOwnNearest) {
    const auto& t = tessellation();
    for (int c = 0; c < cellCount; ++c) {
        EXPECT_NEAR(t.centres[c].norm(), 1.0, 1e-12) << c;
        EXPECT_EQ(cellOf(t.centres[c]), c) << c;
        EXPECT_EQ(cellOf(3.5 * t.centres[c]), c) << "not a unit vector";
    }
    // Neighbours lie 15 to 30 degrees apart: no two centres coincide and no
    // gap is left.
    for (int a = 0; a < cellCount; ++a) {
        double nearest = 180.0;
        for (int b = 0; b < cellCount; ++b)
            if (b != a) nearest = std::min(nearest, angleBetween(t.centres[a], t.centres[b]));
        EXPECT_GT(nearest, 15.0) << a;
        EXPECT_LT(nearest, 30.0) << a;
    }
    EXPECT_EQ(cellOf(Vector3d::Zero()), -1);
    EXPECT_EQ(cellOf(Vector3d(std::nan(""), 0.0, 1.0)), -1);
}

TEST(AdvisorCells, HoldNearlyEqualShares) {
    // 40 000 even points: 500 a cell if all were equal; the corner cells of
    // a face are somewhat smaller than its middle one.
    std::vector<int> counts(cellCount, 0);
    for (const Vector3d& p : evenPoints(40000)) ++counts[static_cast<std::size_t>(cellOf(p))];
    for (int c = 0; c < cellCount; ++c) {
        EXPECT_GT(counts[c], 400) << c;
        EXPECT_LT(counts[c], 650) << c;
    }
}

TEST(AdvisorCells, FollowTheDocumentedOrientationAndOrder) {
    const auto& t = tessellation();
    // The first face touches the vertex on +Z: its corner cell 1 (the face's
    // highest vertex) lies within 25 degrees of +Z; the last cell (the last
    // face's lowest corner) as near -Z.
    EXPECT_LT(angleBetween(t.centres[1], Vector3d::UnitZ()), 25.0);
    EXPECT_LT(angleBetween(t.centres[cellCount - 1], -Vector3d::UnitZ()), 25.0);
    // Faces come highest first.
    for (int f = 1; f < 20; ++f) {
        EXPECT_GE(t.centres[4 * (f - 1)].z() + 1e-9, t.centres[4 * f].z()) << f;
    }
    // The five faces round the top: the first at azimuth 36 degrees (between
    // the vertex at 0 and the one at 72).
    EXPECT_NEAR(std::atan2(t.centres[0].y(), t.centres[0].x()) / degree, 36.0, 1e-9);
    // Opposite cells: the tessellation is symmetric through the centre.
    for (int c = 0; c < cellCount; ++c)
        EXPECT_NEAR(t.centres[cellOf(-t.centres[c])].dot(t.centres[c]), -1.0, 1e-12) << c;
}

struct AttitudeCase {
    double latitude;
    double azimuth;
    Attitude attitude;
    Vector3d stem;
};

class AttitudeCases : public ::testing::TestWithParam<AttitudeCase> {};

TEST_P(AttitudeCases, PointTheProbeAsDefinedAndBuildARotation) {
    const AttitudeCase& k = GetParam();
    const auto frame = verrin::advisor::stemFrame(k.stem);
    const Vector3d n = verrin::advisor::directionAt(frame, k.latitude, k.azimuth);
    EXPECT_NEAR(verrin::advisor::latitudeOf(frame, n), k.latitude, 1e-9);
    const Vector3d offset(3.0, -2.0, 150.0);
    const Matrix3d r = verrin::advisor::linkRotation(frame, n, k.attitude, offset);
    EXPECT_NEAR((r.transpose() * r - Matrix3d::Identity()).norm(), 0.0, 1e-12);
    EXPECT_NEAR(r.determinant(), 1.0, 1e-12);
    const Vector3d a = r * offset.normalized();
    // The lean is the angle from the inward normal.
    EXPECT_NEAR(angleBetween(a, -n), k.attitude.lean, 1e-7);
    // The azimuth: towards the stem along the surface at 0.
    if (k.attitude.lean > 0.0 && std::abs(k.latitude) < 80.0) {
        const Vector3d down = (-frame.up - (-frame.up).dot(n) * n).normalized();
        const Vector3d side = a - a.dot(n) * n;
        EXPECT_NEAR(std::cos(k.attitude.azimuth * degree), side.normalized().dot(down), 1e-9);
    }
    // Roll turns the link about the probe's axis.
    Attitude unrolled = k.attitude;
    unrolled.roll = 0.0;
    const Matrix3d r0 = verrin::advisor::linkRotation(frame, n, unrolled, offset);
    const Matrix3d turn = r * r0.transpose();
    const Eigen::AngleAxisd aa(turn);
    EXPECT_NEAR(std::abs(aa.angle()) / degree, std::abs(std::remainder(k.attitude.roll, 360.0)),
                1e-7);
    if (std::abs(aa.angle()) > 1e-6) {
        EXPECT_NEAR(std::abs(aa.axis().dot(a)), 1.0, 1e-9);
    }
    // The pose puts the ball on the sphere at n.
    const Vector3d centre(300.0, 200.0, -100.0);
    const ReadingRecord pose = verrin::advisor::poseFor(r, n, offset, centre, 7.85);
    const Matrix3d built =
        verrin::uncertainty::rotationFromAngles(pose.angle1, pose.angle2, pose.angle3);
    EXPECT_NEAR((built - r).norm(), 0.0, 1e-9);
    const Vector3d ball = Vector3d(pose.x, pose.y, pose.z) + built * offset;
    EXPECT_NEAR((ball - centre - 7.85 * n).norm(), 0.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AttitudeCases,
    ::testing::Values(AttitudeCase{30.0, 0.0, {0.0, 0.0, 0.0}, {0, 0, -1}},
                      AttitudeCase{10.0, 120.0, {90.0, 90.0, 0.0}, {0, 0, -1}},
                      AttitudeCase{-15.0, 60.0, {60.0, 0.0, -90.0}, {0, 0, -1}},
                      AttitudeCase{45.0, 200.0, {45.0, 180.0, 180.0}, {0, 0, -1}},
                      AttitudeCase{0.0, 300.0, {30.0, 270.0, 45.0}, {0, 0, -1}},
                      AttitudeCase{89.0, 10.0, {60.0, 90.0, 90.0}, {0, 0, -1}},
                      AttitudeCase{20.0, 45.0, {45.0, 0.0, -120.0}, {1, 0, 0}},
                      AttitudeCase{-5.0, 135.0, {80.0, 90.0, 30.0}, {0.3, -0.4, -0.8}}));

// J^T J of touches spread over the sphere, at the simulator's geometry.
Matrix6 informationOf(const std::vector<Vector6>& rows) {
    Matrix6 m = Matrix6::Zero();
    for (const Vector6& r : rows) m += r * r.transpose();
    return m;
}

std::vector<Vector6> rowsOf(int count, const Vector3d& offset) {
    const auto frame = verrin::advisor::stemFrame(Vector3d(0, 0, -1));
    std::vector<Vector6> rows;
    int i = 0;
    for (const Vector3d& n : evenPoints(count)) {
        const Attitude a{(i * 37) % 91 * 1.0, (i * 53) % 360 * 1.0, (i * 71) % 360 - 180.0};
        const Matrix3d r = verrin::advisor::linkRotation(frame, n, a, offset);
        Vector6 row;
        row << r.transpose() * n, -n;
        rows.push_back(row);
        ++i;
    }
    return rows;
}

TEST(AdvisorPrediction, RankOneUpdateAgreesWithTheFullInverse) {
    const Vector3d offset(1.0, 2.0, 150.0);
    const std::vector<Vector6> rows = rowsOf(12, offset);
    Matrix6 inverse;
    ASSERT_TRUE(verrin::advisor::invertInformation(informationOf(rows), inverse));
    const double sigma = 0.01;
    for (const Vector6& extra : rowsOf(9, Vector3d(-5.0, 4.0, 120.0))) {
        std::vector<Vector6> more = rows;
        more.push_back(extra);
        const Matrix6 direct = informationOf(more).inverse();
        const Matrix6 updated = verrin::advisor::inverseAfter(inverse, extra);
        EXPECT_NEAR((updated - direct).norm() / direct.norm(), 0.0, 1e-10);
        // U from the whole inverse's offset block: twice sigma times the root
        // of its trace, and its semi-axes by a general eigen solver.
        const double expected = 2.0 * sigma * std::sqrt(direct.topLeftCorner<3, 3>().trace());
        EXPECT_NEAR(verrin::advisor::uAfter(inverse, extra, sigma), expected, 1e-9 * expected);
        const verrin::advisor::OffsetSpread spread = verrin::advisor::offsetSpread(updated, sigma);
        EXPECT_NEAR(spread.u, expected, 1e-9 * expected);
        Eigen::SelfAdjointEigenSolver<Matrix3d> es(direct.topLeftCorner<3, 3>());
        for (int k = 0; k < 3; ++k) {
            const double axis = 2.0 * sigma * std::sqrt(es.eigenvalues()(2 - k));
            EXPECT_NEAR(spread.axes(k), axis, 1e-9 * axis) << k;
        }
        EXPECT_NEAR(verrin::advisor::worstAxisUAfter(inverse, extra, sigma), spread.axes(0),
                    1e-9 * spread.axes(0));
        EXPECT_NEAR(std::abs(spread.worst.dot(es.eigenvectors().col(2))), 1.0, 1e-9);
        // Information only adds: U never grows.
        EXPECT_LE(expected, verrin::advisor::offsetSpread(inverse, sigma).u * (1.0 + 1e-12));
    }
}

TEST(AdvisorPrediction, SingularInformationIsRefused) {
    // Touches from one direction with one rotation: every row alike.
    std::vector<Vector6> rows(20, rowsOf(1, Vector3d(0, 0, 150))[0]);
    Matrix6 inverse;
    EXPECT_FALSE(verrin::advisor::invertInformation(informationOf(rows), inverse));
    Matrix6 bad = Matrix6::Identity();
    bad(2, 2) = std::nan("");
    EXPECT_FALSE(verrin::advisor::invertInformation(bad, inverse));
}

TEST(AdvisorPrediction, RankingPutsEachCellOnceAndTheLookaheadFirst) {
    const Vector3d offset(0.0, 0.0, 150.0);
    const std::vector<Vector6> rows = rowsOf(10, offset);
    Matrix6 inverse;
    ASSERT_TRUE(verrin::advisor::invertInformation(informationOf(rows), inverse));
    std::vector<int> cells;
    for (int c = 0; c < cellCount; ++c) cells.push_back(c);
    const auto frame = verrin::advisor::stemFrame(Vector3d(0, 0, -1));
    const auto candidates =
        verrin::advisor::candidatesAt(frame, cells, verrin::advisor::Reach{90.0, 180.0}, offset);
    const auto ranked = verrin::advisor::rankCandidates(inverse, candidates, 0.01, 16, 4);
    ASSERT_EQ(ranked.size(), 16u);
    std::vector<int> seen;
    for (const auto& r : ranked) {
        const int cell = candidates[static_cast<std::size_t>(r.candidate)].cell;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), cell), 0) << cell;
        seen.push_back(cell);
        EXPECT_NEAR(r.u, verrin::advisor::uAfter(inverse, candidates[r.candidate].row, 0.01),
                    1e-15);
    }
    // Each touch's worth is the offset's total variance it leaves: the trace
    // of the offset block of the whole information with its row added,
    // inverted afresh (no rank-one update).
    const Matrix6 information = informationOf(rows);
    const auto fullTrace = [&](const Vector6& row) {
        const Matrix6 after = (information + row * row.transpose()).inverse();
        return after.topLeftCorner<3, 3>().trace();
    };
    for (const auto& r : ranked) {
        const double expected = fullTrace(candidates[static_cast<std::size_t>(r.candidate)].row);
        EXPECT_NEAR(r.trace, expected, 1e-9 * expected);
    }
    // Past the lookahead, by the trace alone; the best single touch of all
    // (by the brute-force trace) is among the first four, and no other
    // candidate of a listed cell leaves a smaller trace than the one listed.
    for (std::size_t k = 5; k < ranked.size(); ++k) EXPECT_LE(ranked[k - 1].trace, ranked[k].trace);
    double best = 1e300;
    for (const auto& c : candidates) best = std::min(best, fullTrace(c.row));
    double firstFour = 1e300;
    for (std::size_t k = 0; k < 4; ++k) firstFour = std::min(firstFour, ranked[k].trace);
    EXPECT_NEAR(firstFour, best, 1e-9 * best);
    for (const auto& r : ranked) {
        const int cell = candidates[static_cast<std::size_t>(r.candidate)].cell;
        for (const auto& c : candidates) {
            if (c.cell != cell) continue;
            EXPECT_GE(fullTrace(c.row), r.trace * (1.0 - 1e-9));
        }
    }
    // Within the lookahead, by the pair's trace, which is below the first
    // touch's own; the pair's U is no worse than the first touch's.
    for (std::size_t k = 1; k < 4; ++k)
        EXPECT_LE(ranked[k - 1].twoStepTrace, ranked[k].twoStepTrace);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_LT(ranked[k].twoStepTrace, ranked[k].trace);
        EXPECT_LE(ranked[k].twoStep, ranked[k].u);
    }
}

TEST(AdvisorPrediction, AttitudesStayWithinTheReach) {
    struct Case {
        double lean, roll;
        std::size_t count;
    };
    for (const Case c : {Case{90.0, 180.0, 33u}, Case{60.0, 90.0, 25u}, Case{30.0, 45.0, 25u},
                         Case{0.0, 180.0, 1u}, Case{45.0, 0.0, 9u}}) {
        const auto kinds = verrin::advisor::attitudes(verrin::advisor::Reach{c.lean, c.roll});
        EXPECT_EQ(kinds.size(), c.count) << c.lean << " " << c.roll;
        for (const Attitude& a : kinds) {
            EXPECT_LE(a.lean, c.lean);
            EXPECT_LE(std::abs(a.roll), c.roll);
        }
    }
}

}  // namespace
