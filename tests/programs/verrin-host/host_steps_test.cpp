// The guided procedure of verrin-host: its steps follow the published table
// of step strings and pictures, and the simulated arm touches the sphere where
// each step's picture shows the touch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geometry/geometry.h"
#include "simulated_arm.h"
#include "simulation/simulator.h"

namespace {

using verrin::host::GuidedStep;
using verrin::host::guidedSteps;
using verrin::tools::Vec3;

const Vec3 up{0, 0, 1};
const Vec3 down{0, 0, -1};
const Vec3 left{-1, 0, 0};
const Vec3 right{1, 0, 0};
const Vec3 front{0, -1, 0};
const Vec3 back{0, 1, 0};

// As scripts/bitmaps/draw_bitmaps.py places a contact point: near a pole or a
// side, moved a little towards another side.
Vec3 towards(Vec3 pole, Vec3 side, double spread) {
    return verrin::tools::normalized(pole + spread * side);
}
Vec3 nearSide(Vec3 pole, Vec3 side) { return towards(pole, side, 0.4); }
Vec3 nearPole(Vec3 pole, Vec3 side) { return towards(pole, side, 0.5); }

double degreesBetween(Vec3 a, Vec3 b) {
    const double c = verrin::tools::dot(verrin::tools::normalized(a), verrin::tools::normalized(b));
    return std::acos(std::fmax(-1.0, std::fmin(1.0, c))) * 57.29577951308232;
}

// What each picture shows: where the red arrow meets the sphere (as the
// outward normal there) and which way the probe points.
struct Picture {
    int bitmapId;
    Vec3 contact;
    Vec3 probe;
};

const Picture pictures[] = {
    {VERRIN_IDB_TOP_FRONT, nearPole(up, front), back},
    {VERRIN_IDB_TOP_BACK, nearPole(up, back), front},
    {VERRIN_IDB_TOP_LEFT, nearPole(up, left), right},
    {VERRIN_IDB_TOP_RIGHT, nearPole(up, right), left},
    {VERRIN_IDB_DOWN_FRONT, front, down},
    {VERRIN_IDB_DOWN_BACK, back, down},
    {VERRIN_IDB_DOWN_LEFT, left, down},
    {VERRIN_IDB_DOWN_RIGHT, right, down},
    {VERRIN_IDB_SIDES_RIGHT_FRONT, nearSide(right, front), back},
    {VERRIN_IDB_SIDES_RIGHT_BACK, nearSide(right, back), front},
    {VERRIN_IDB_SIDES_LEFT_BACK, nearSide(left, back), front},
    {VERRIN_IDB_SIDES_LEFT_FRONT, nearSide(left, front), back},
    {VERRIN_IDB_ENDS_FRONT_LEFT, nearSide(front, left), right},
    {VERRIN_IDB_ENDS_FRONT_RIGHT, nearSide(front, right), left},
    {VERRIN_IDB_ENDS_BACK_LEFT, nearSide(back, left), right},
    {VERRIN_IDB_ENDS_BACK_RIGHT, nearSide(back, right), left},
    {VERRIN_IDB_NORMAL_FRONT, front, back},
    {VERRIN_IDB_NORMAL_BACK, back, front},
    {VERRIN_IDB_NORMAL_LEFT, left, right},
    {VERRIN_IDB_NORMAL_RIGHT, right, left},
    {VERRIN_IDB_NORMAL_TOP, up, down},
    {VERRIN_IDB_BOTTOM_FRONT, nearPole(down, front), back},
    {VERRIN_IDB_BOTTOM_BACK, nearPole(down, back), front},
    {VERRIN_IDB_BOTTOM_LEFT, nearPole(down, left), right},
    {VERRIN_IDB_BOTTOM_RIGHT, nearPole(down, right), left},
};

const Picture& pictureOf(const GuidedStep& step) {
    for (const Picture& p : pictures) {
        if (p.bitmapId == step.ids.bitmapId) return p;
    }
    ADD_FAILURE() << "no picture " << step.ids.bitmapId;
    return pictures[0];
}

bool topOrBottomTangent(const GuidedStep& step) {
    return step.ids.bitmapId <= VERRIN_IDB_TOP_RIGHT ||
           step.ids.bitmapId >= VERRIN_IDB_BOTTOM_FRONT;
}

// The simulated hand strays up to 8 degrees in azimuth and 5 in elevation;
// the pictures move their contacts off the poles and sides by about 20 to 27.
constexpr double contactTolerance = 35.0;
constexpr double probeTolerance = 30.0;

std::string nameOf(const GuidedStep& s) {
    return "string " + std::to_string(s.ids.stringId) + ", picture " +
           std::to_string(s.ids.bitmapId);
}

TEST(HostSteps, FollowThePublishedTableInTheSimulatorsOrder) {
    const std::vector<GuidedStep>& steps = guidedSteps();
    ASSERT_EQ(steps.size(), static_cast<std::size_t>(VERRIN_STEP_PICTURE_COUNT));
    ASSERT_EQ(verrin::tools::touchStepTotal(), VERRIN_STEP_PICTURE_COUNT);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const GuidedStep& s = steps[i];
        SCOPED_TRACE(nameOf(s));
        EXPECT_EQ(s.ids.stringId, VERRIN_STEP_PICTURES[i].stringId);
        EXPECT_EQ(s.ids.bitmapId, VERRIN_STEP_PICTURES[i].bitmapId);
        EXPECT_EQ(verrin::tools::instructionGroupStringId(s.touch.group), s.ids.groupHeaderId);
        EXPECT_EQ(verrin::tools::instructionStepStringId(s.touch), s.ids.stringId);
        const verrin::tools::TouchStep cycle = verrin::tools::touchStepAt(static_cast<int>(i));
        EXPECT_EQ(s.touch.group, cycle.group);
        EXPECT_EQ(s.touch.step, cycle.step);
        EXPECT_EQ(s.stepsInGroup, verrin::tools::touchStepCount(s.touch.group));
    }
}

TEST(HostSteps, ArmIsPlacedWhereThePictureShowsTheTouch) {
    for (const GuidedStep& s : guidedSteps()) {
        SCOPED_TRACE(nameOf(s));
        const Picture& picture = pictureOf(s);
        const verrin::tools::TouchDirection touch = verrin::tools::nominalTouch(s.touch);
        EXPECT_LT(degreesBetween(touch.normal, picture.contact), contactTolerance);
        if (topOrBottomTangent(s)) {
            // The picture draws the probe coming from the side named; the
            // simulated tangent runs along the sphere, sideways. Both level.
            EXPECT_LT(std::fabs(touch.approach.z), 0.05);
        } else {
            EXPECT_LT(degreesBetween(touch.approach, picture.probe), probeTolerance);
        }
    }
}

TEST(HostSteps, ReadingsPutTheBallOnTheSphereOfTheRadiiGiven) {
    // Radii other than the simulator's, as an operator may type them.
    constexpr double ballRadius = 2.0;
    constexpr double sphereRadius = 10.0;
    verrin::host::SimulatedArm arm;
    const Vec3 offset = verrin::tools::centre(arm.truth().probe);
    const Vec3 sphere = verrin::tools::centre(arm.truth().sphere);
    for (const GuidedStep& s : guidedSteps()) {
        SCOPED_TRACE(nameOf(s));
        const ReadingRecord reading = arm.touch(s, ballRadius, sphereRadius);
        const Vec3 fromCentre = verrin::tools::ballCentre(reading, offset) - sphere;
        // Noise of 0.01 on each coordinate and 0.002 degrees on each angle.
        EXPECT_NEAR(verrin::tools::length(fromCentre), ballRadius + sphereRadius, 0.1);
        EXPECT_LT(degreesBetween(fromCentre, pictureOf(s).contact), contactTolerance);
    }
}

TEST(HostSteps, StartingValuesAreRoughButNearTheArm) {
    const verrin::host::SimulatedArm arm;
    const BallValues probe = arm.startProbe();
    const BallValues sphere = arm.startSphere();
    const BallValues& trueProbe = arm.truth().probe;
    const BallValues& trueSphere = arm.truth().sphere;
    EXPECT_EQ(probe.r, trueProbe.r);
    EXPECT_EQ(sphere.r, trueSphere.r);
    const double probeOff =
        verrin::tools::length(verrin::tools::centre(probe) - verrin::tools::centre(trueProbe));
    const double sphereOff =
        verrin::tools::length(verrin::tools::centre(sphere) - verrin::tools::centre(trueSphere));
    // Each coordinate up to 3 away, and not exact: the calibration has work to do.
    EXPECT_GT(probeOff, 0.1);
    EXPECT_LT(probeOff, 3.0 * std::sqrt(3.0));
    EXPECT_GT(sphereOff, 0.1);
    EXPECT_LT(sphereOff, 3.0 * std::sqrt(3.0));
}

}  // namespace
