// fitSphereCentre: the centre of an algebraic sphere through all probe-ball
// centres but the last.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "models/sphere_model.h"
#include "numeric/vector3.h"
#include "support/poses.h"
#include "support/readings.h"

namespace {

using verrin::ArmPose;
using verrin::SphereModel;
using verrin::Vector3;
using verrin_test::centreOf;
using verrin_test::posesOf;
using verrin_test::poseWithBallAt;
using verrin_test::SimulationTruth;
using verrin_test::spreadReadings;

// What the caller puts into the centre; a fit that does not run leaves it.
const Vector3 untouched{-1.0, -2.0, -3.0};

bool sameBits(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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
    Vector3 fit(bool expected = true) {
        Vector3 c = untouched;
        EXPECT_EQ(model.fitSphereCentre(c), expected);
        return c;
    }

    SimulationTruth truth;
    Vector3 offset = centreOf(truth.probe);
    const Vector3 centre = centreOf(truth.sphere);
    std::vector<ArmPose> poses;
    SphereModel model;
};

TEST_F(SphereFitTest, PointsOnASphereGiveItsCentre) {
    touch(60);
    const Vector3 c = fit();
    // Sums of cubes of coordinates in the hundreds cost the fit about nine
    // digits.
    EXPECT_NEAR(c.x, centre.x, 1e-8);
    EXPECT_NEAR(c.y, centre.y, 1e-8);
    EXPECT_NEAR(c.z, centre.z, 1e-8);
    // Nothing in the model changes.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(model.getParameter(i), 0.0);
}

TEST_F(SphereFitTest, TheLastPoseTakesNoPartInTheFit) {
    touch(25, 3.0);
    const Vector3 outside = fit();
    touch(25, -3.0);
    const Vector3 inside = fit();
    EXPECT_TRUE(sameBits(outside, inside));
    touch(25, 1.0);
    EXPECT_TRUE(sameBits(fit(), inside));
}

// Five poses: four fitted points fix the sphere through them exactly.
TEST_F(SphereFitTest, FivePosesFitFourPointsExactly) {
    touch(5);
    const Vector3 c = fit();
    EXPECT_NEAR(c.x, centre.x, 1e-8);
    EXPECT_NEAR(c.y, centre.y, 1e-8);
    EXPECT_NEAR(c.z, centre.z, 1e-8);
}

TEST_F(SphereFitTest, FourPosesAreTooFew) {
    touch(4);
    EXPECT_TRUE(sameBits(fit(false), untouched));
}

// All fitted points at one height make the fit's system singular (exactly:
// with z = 4 the z column is 4 times the last one, bit for bit). The fit then
// reports false and leaves the centre alone.
TEST_F(SphereFitTest, PointsInOnePlaneLeaveTheResult) {
    offset = Vector3{};
    const double xy[][2] = {{3, 1}, {-2, 5}, {7, -4}, {0, 0}, {-6, -3}, {2, 9}};
    for (const auto& p : xy) poses.push_back(poseWithBallAt(Vector3{p[0], p[1], 4.0}, offset));
    poses.push_back(poseWithBallAt(Vector3{1, 1, 50}, offset));
    use();
    EXPECT_TRUE(sameBits(fit(false), untouched));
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
    const Vector3 first500 = fit();
    model.setPoses(poses.data(), 600);
    const Vector3 all = fit();
    EXPECT_TRUE(sameBits(all, first500));
    EXPECT_NEAR(all.x, centre.x, 1e-8);
}

}  // namespace
