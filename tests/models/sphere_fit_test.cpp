// fitSphereClosedForm: an algebraic sphere through all probe-ball centres but
// the last, which only picks the side of the radius correction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "models/sphere_fit_result.h"
#include "models/sphere_model.h"
#include "numeric/vector3.h"
#include "support/poses.h"
#include "support/readings.h"

namespace {

using verrin::ArmPose;
using verrin::SphereFitResult;
using verrin::SphereModel;
using verrin::Vector3;
using verrin_test::centreOf;
using verrin_test::posesOf;
using verrin_test::poseWithBallAt;
using verrin_test::SimulationTruth;
using verrin_test::spreadReadings;

// What the caller puts into the result; a fit that does not run leaves it.
SphereFitResult sentinel() {
    SphereFitResult r;
    r.centre = Vector3{-1.0, -2.0, -3.0};
    r.radius = -4.0;
    r.maxError = -5.0;
    r.minError = -6.0;
    return r;
}

bool sameBits(const SphereFitResult& a, const SphereFitResult& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class SphereFitTest : public ::testing::Test {
protected:
    // count touches on the sphere; the last one `lastExtra` farther out.
    void touch(int count, double lastExtra = 1.0) {
        namespace tools = verrin::tools;
        std::vector<ReadingRecord> readings = spreadReadings(truth, count);
        ReadingRecord& last = readings.back();
        const tools::Vec3 ball = tools::ballCentre(last, tools::centre(truth.probe));
        const tools::Vec3 out = lastExtra * tools::normalized(ball - tools::centre(truth.sphere));
        last.x += out.x;
        last.y += out.y;
        last.z += out.z;
        poses = posesOf(readings);
        use();
    }
    void use() {
        model.setPoses(poses.data(), static_cast<int>(poses.size()));
        model.probeOffset = offset;
        model.probeRadius = truth.probe.r;
        model.sphereRadius = 99.0;  // not used by the fit
    }
    double touchDistance() const { return truth.sphere.r + truth.probe.r; }
    SphereFitResult fit(int expected = 1) {
        SphereFitResult r = sentinel();
        EXPECT_EQ(model.fitSphereClosedForm(r), expected);
        return r;
    }

    SimulationTruth truth;
    Vector3 offset = centreOf(truth.probe);
    const Vector3 centre = centreOf(truth.sphere);
    std::vector<ArmPose> poses;
    SphereModel model;
};

TEST_F(SphereFitTest, PointsOnASphereGiveItsCentreAndRadius) {
    touch(60);
    const SphereFitResult r = fit();
    // Sums of cubes of coordinates in the hundreds cost the fit about nine
    // digits.
    EXPECT_NEAR(r.centre.x, centre.x, 1e-8);
    EXPECT_NEAR(r.centre.y, centre.y, 1e-8);
    EXPECT_NEAR(r.centre.z, centre.z, 1e-8);
    // The last touch lies outside the fitted sphere: f - probeRadius.
    EXPECT_NEAR(r.radius, touchDistance() - truth.probe.r, 1e-8);
    EXPECT_LT(r.maxError, 1e-8);
    EXPECT_GE(r.minError, 0.0);
    EXPECT_LE(r.minError, r.maxError);
    // Nothing in the model changes.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(model.getParameter(i), 0.0);
}

struct SideCase {
    const char* name;
    double lastExtra;
    double sign;  // of probeRadius in the reported radius
};

class RadiusSideTest : public SphereFitTest, public ::testing::WithParamInterface<SideCase> {};

TEST_P(RadiusSideTest, LastPosePicksTheSideOfTheCorrection) {
    touch(30, GetParam().lastExtra);
    const SphereFitResult r = fit();
    EXPECT_NEAR(r.radius, touchDistance() + GetParam().sign * truth.probe.r, 1e-8);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, RadiusSideTest,
    ::testing::Values(SideCase{"Outside", 1.0, -1.0}, SideCase{"JustOutside", 1e-6, -1.0},
                      SideCase{"JustInside", -1e-6, 1.0}, SideCase{"Inside", -1.0, 1.0}),
    [](const ::testing::TestParamInfo<SideCase>& p) { return std::string(p.param.name); });

// Four points of the sphere of radius 2 about (4, -8, 2) and the last one on
// it too: the fit gives f = 2.000000000000007 and the last point's distance
// comes out the same to the bit, which counts as inside.
TEST_F(SphereFitTest, LastPoseAtExactlyTheFittedRadiusCountsAsInside) {
    offset = Vector3{};
    const double axes[5][3] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (const auto& a : axes) {
        const Vector3 point{4.0 + 2.0 * a[0], -8.0 + 2.0 * a[1], 2.0 + 2.0 * a[2]};
        poses.push_back(poseWithBallAt(point, offset));
    }
    use();
    const SphereFitResult r = fit();
    const double f = 2.000000000000007;
    const Vector3& d = verrin::subtractVectors(r.centre, poses[4].translation);
    ASSERT_EQ(std::sqrt(verrin::dotProduct(d, d)), f);
    EXPECT_EQ(r.radius, truth.probe.r + f);
}

TEST_F(SphereFitTest, TheLastPoseTakesNoPartInTheFit) {
    touch(25, 3.0);
    const SphereFitResult outside = fit();
    touch(25, -3.0);
    const SphereFitResult inside = fit();
    EXPECT_EQ(std::memcmp(&outside.centre, &inside.centre, sizeof outside.centre), 0);
    EXPECT_EQ(outside.maxError, inside.maxError);
    EXPECT_EQ(outside.minError, inside.minError);
    EXPECT_NE(outside.radius, inside.radius);
}

// Deviations against the uncorrected fitted radius f, over the fitted points.
TEST_F(SphereFitTest, DeviationsOfNoisyPoints) {
    poses = posesOf(spreadReadings(truth, 40, 0.05, 5));
    use();
    const SphereFitResult r = fit();
    // The fitted radius f, whichever side the last touch took; its standard
    // error over these 39 points is 0.21 times the noise, so 0.05 is about 5
    // of them.
    const double f = std::fabs(r.radius + truth.probe.r - touchDistance()) < 1.0
                         ? r.radius + truth.probe.r
                         : r.radius - truth.probe.r;
    ASSERT_NEAR(f, touchDistance(), 0.05);
    double largest = 0.0;
    double smallest = 1e300;
    for (int i = 0; i + 1 < 40; ++i) {
        const Vector3 p = verrin::tipPosition(poses[i], offset);
        const Vector3 d{r.centre.x - p.x, r.centre.y - p.y, r.centre.z - p.z};
        const double e = std::fabs(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) - f);
        largest = std::max(largest, e);
        smallest = std::min(smallest, e);
    }
    EXPECT_NEAR(r.maxError, largest, 1e-12);
    EXPECT_NEAR(r.minError, smallest, 1e-12);
    EXPECT_GT(r.maxError, 0.01);
    EXPECT_LT(r.minError, r.maxError);
}

// Five poses: four fitted points fix the sphere through them exactly.
TEST_F(SphereFitTest, FivePosesFitFourPointsExactly) {
    touch(5);
    const SphereFitResult r = fit();
    EXPECT_NEAR(r.centre.x, centre.x, 1e-8);
    EXPECT_NEAR(r.centre.y, centre.y, 1e-8);
    EXPECT_NEAR(r.centre.z, centre.z, 1e-8);
    EXPECT_LT(r.maxError, 1e-8);
    EXPECT_LE(r.minError, r.maxError);
}

TEST_F(SphereFitTest, FourPosesAreTooFew) {
    touch(4);
    EXPECT_TRUE(sameBits(fit(0), sentinel()));
}

// All fitted points at one height make the fit's system singular (exactly:
// with z = 4 the z column is 4 times the last one, bit for bit). The fit then
// reports 0 and leaves the result alone.
TEST_F(SphereFitTest, PointsInOnePlaneLeaveTheResult) {
    offset = Vector3{};
    const double xy[][2] = {{3, 1}, {-2, 5}, {7, -4}, {0, 0}, {-6, -3}, {2, 9}};
    for (const auto& p : xy) poses.push_back(poseWithBallAt(Vector3{p[0], p[1], 4.0}, offset));
    poses.push_back(poseWithBallAt(Vector3{1, 1, 50}, offset));
    use();
    EXPECT_TRUE(sameBits(fit(0), sentinel()));
}

// Only the first 500 poses count: 0 to 498 fitted, 499 left out. The poses
// from 499 on lie far off the sphere, so using any of them would show.
TEST_F(SphereFitTest, MoreThan500PosesUseTheFirst500) {
    poses = posesOf(spreadReadings(truth, 499));
    for (int i = 0; i < 101; ++i) {
        poses.push_back(poseWithBallAt(Vector3{centre.x + 40.0 + i, centre.y, centre.z}, offset));
    }
    use();
    model.setPoses(poses.data(), 500);
    const SphereFitResult first500 = fit();
    model.setPoses(poses.data(), 600);
    const SphereFitResult all = fit();
    EXPECT_TRUE(sameBits(all, first500));
    EXPECT_NEAR(all.centre.x, centre.x, 1e-8);
}

}  // namespace
