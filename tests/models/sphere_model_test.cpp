/*
 * Checks a SphereModel, which adjusts a sphere's centre until the probe-ball centres of the given
 * poses lie at the sum of both radii from it. Offset and radii are plain inputs set by prepare,
 * while the centre is the model's three parameters, set separately as the start of a solve.
 * Residuals are called directly where single values matter, and solveSphere covers convergence,
 * refusal and the log. Poses are borrowed, so the vectors in these tests outlive their use by the
 * model.
 */
#include "models/sphere_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "numeric/vector3.h"
#include "support/case_name.h"
#include "support/poses.h"
#include "support/readings.h"
#include "support/scratch_folder.h"

namespace {

using verrin::ArmPose;
using verrin::SphereModel;
using verrin::Vector3;
using verrin_test::centreOf;
using verrin_test::posesOf;
using verrin_test::poseWithBallAt;
using verrin_test::SimulationTruth;
using verrin_test::spreadReadings;

constexpr std::uint32_t noTimeLimit = 600000;

// Uses a new environment without an abort event for each solve and returns the full summary, since
// some tests need the stop reason and others the result.
verrin::SolveSummary solveSphere(SphereModel& model, double threshold) {
    verrin::HostSolveEnvironment environment(nullptr);
    return model.solveSphere(environment, threshold, noTimeLimit);
}

// Leaves the centre alone, so a new model still has (0, 0, 0) until setCentre is called. The model
// keeps a pointer to the vector's data, so the vector must not be a temporary or grow afterwards.
void prepare(SphereModel& model, const SimulationTruth& truth, const std::vector<ArmPose>& poses) {
    model.setPoses(poses.data(), static_cast<int>(poses.size()));
    model.probeOffset = centreOf(truth.probe);
    model.sphereRadius = truth.sphere.r;
    model.probeRadius = truth.probe.r;
}

double touchDistance(const SimulationTruth& truth) { return truth.sphere.r + truth.probe.r; }

void setCentre(SphereModel& model, const Vector3& c) {
    model.setParameter(0, c.x);
    model.setParameter(1, c.y);
    model.setParameter(2, c.z);
}

TEST(SphereModelTest, ConstructedState) {
    const SphereModel model;
    EXPECT_EQ(model.getParameterCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(model.getParameter(i), 0.0);
    // Binary 111: all three centre coordinates are adjustable from the start.
    EXPECT_EQ(model.getAdjustMask(), 7u);
    EXPECT_EQ(model.getComponentsPerObservation(), 1);
    EXPECT_EQ(model.getObservationCount(), 0);
    EXPECT_EQ(model.poses(), nullptr);
    EXPECT_EQ(model.sphereRadius, 0.0);
    EXPECT_EQ(model.probeRadius, 0.0);
    EXPECT_EQ(model.probeOffset.x, 0.0);
    EXPECT_EQ(model.probeOffset.y, 0.0);
    EXPECT_EQ(model.probeOffset.z, 0.0);
}

TEST(SphereModelTest, ResidualIsDistanceLessBothRadii) {
    const SimulationTruth truth;
    const std::vector<ArmPose> poses = posesOf(spreadReadings(truth, 40));
    SphereModel model;
    prepare(model, truth, poses);
    setCentre(model, centreOf(truth.sphere));
    for (int i = 0; i < 40; ++i) {
        EXPECT_NEAR(model.residual(i, 0), 0.0, 1e-12) << "pose " << i;
        EXPECT_EQ(model.residual(i, 3), model.residual(i, 0));  // the component is ignored
    }
    // Positive when the probe-ball centre lies farther out.
    setCentre(model, Vector3{truth.sphere.x, truth.sphere.y, truth.sphere.z - 1.0});
    // With the centre 1 lower, a ball centre straight above it would be 1 farther away. A touch
    // near the top gains a little less, so 0.5 is a bound with room to spare.
    EXPECT_GT(model.residual(0, 0), 0.5);  // the first touch is near the top

    // With the offset (0, 0, 0) the distance is measured from the translation.
    model.probeOffset = Vector3{};
    // Puts the centre on the translation of pose 3 itself, so the distance is exactly 0 and the
    // residual is exactly minus both radii.
    setCentre(model, poses[3].translation);
    EXPECT_EQ(model.residual(3, 0), -touchDistance(truth));
}

struct SolveCase {
    const char* name;
    double noise;  // standard deviation of X, Y and Z
    // Largest allowed error of each recovered centre coordinate.
    double tolerance;
};

class SolveSphereTest : public ::testing::TestWithParam<SolveCase> {};

TEST_P(SolveSphereTest, RecoversTheCentre) {
    const SolveCase& c = GetParam();
    const SimulationTruth truth;
    const std::vector<ArmPose> poses = posesOf(spreadReadings(truth, 60, c.noise, 3));
    SphereModel model;
    prepare(model, truth, poses);
    // Starts off the truth in every coordinate, so a solve that left one of them unadjusted would
    // fail.
    setCentre(model, Vector3{truth.sphere.x + 2.0, truth.sphere.y - 1.5, truth.sphere.z + 1.0});

    const double result = solveSphere(model, 1e-9).result();

    // The result is the residuals' two sigma: twice the noise along the
    // normal, which is the noise of one coordinate.
    EXPECT_GE(result, 0.0);
    // For a noise of 0.002 the two sigma is expected near 0.004 and may reach 0.008. Without noise
    // only the added 1e-9 is left, as room for rounding.
    EXPECT_LE(result, 4.0 * c.noise + 1e-9);
    EXPECT_NEAR(model.getParameter(0), truth.sphere.x, c.tolerance);
    EXPECT_NEAR(model.getParameter(1), truth.sphere.y, c.tolerance);
    EXPECT_NEAR(model.getParameter(2), truth.sphere.z, c.tolerance);
}

// Over these 60 touches the centre's standard error is at most 0.26 times the
// noise in each coordinate (Z, the worst: the touches cover the top only), so
// the noise itself is about 4 standard errors.
INSTANTIATE_TEST_SUITE_P(Noise, SolveSphereTest,
                         ::testing::Values(SolveCase{"NoiseFree", 0.0, 1e-9},
                                           SolveCase{"SmallNoise", 0.002, 2e-3}),
                         verrin_test::CaseName());

TEST(SphereModelTest, BorrowsTheCallersPoses) {
    const SimulationTruth truth;
    std::vector<ArmPose> poses = posesOf(spreadReadings(truth, 10));
    SphereModel model;
    prepare(model, truth, poses);
    setCentre(model, centreOf(truth.sphere));
    EXPECT_EQ(model.poses(), poses.data());
    const double before = model.residual(2, 0);
    // Changes the caller's vector without another setPoses; the residual can follow only because
    // the model reads the same memory.
    poses[2].translation.x += 1.0;
    EXPECT_NE(model.residual(2, 0), before);
}

struct PosesCase {
    const char* name;
    bool nullArray;
    int count;
};

class SpherePosesTest : public ::testing::TestWithParam<PosesCase> {};

// A null array is taken as no poses, whatever the count; either way the solve
// is then refused.
TEST_P(SpherePosesTest, NoPosesRefuseTheSolve) {
    const PosesCase& c = GetParam();
    const SimulationTruth truth;
    const std::vector<ArmPose> poses = posesOf(spreadReadings(truth, 10));
    SphereModel model;
    // Loads ten poses first, so the count of 0 checked below has to come from the second setPoses
    // call and not from a new model.
    prepare(model, truth, poses);
    model.setPoses(c.nullArray ? nullptr : poses.data(), c.count);
    EXPECT_EQ(model.getObservationCount(), 0);
    EXPECT_EQ(solveSphere(model, 1e-9).stop, verrin::SolveStop::Refused);
    // A refused solve leaves -1.0 as the two sigma, which no real result, being 0 or more, can be
    // mistaken for.
    EXPECT_EQ(model.getTwoSigma(), -1.0);
}

INSTANTIATE_TEST_SUITE_P(Poses, SpherePosesTest,
                         ::testing::Values(PosesCase{"NullArray", true, 10},
                                           PosesCase{"NullArrayNoCount", true, 0},
                                           PosesCase{"CountZero", false, 0}),
                         verrin_test::CaseName());

// The result line follows the solve's own trace, for every result of 0 or
// more, 0.0 included, and never for -1.0.
enum class Outcome { Positive, ExactlyZero, Singular };

class SphereResultLineTest : public ::testing::TestWithParam<Outcome> {};

// Builds poses that lead to one of three results, solves with a log file set, and checks how that
// file ends.
TEST_P(SphereResultLineTest, AppendedForResultsOfZeroOrMore) {
    verrin_test::ScratchFolder dir;
    const std::string log = dir.file("sphere.log");
    SimulationTruth truth;
    truth.sphere.r = 6.5;
    truth.probe.r = 1.5;
    const Vector3 centre = centreOf(truth.sphere);
    const Vector3 offset = centreOf(truth.probe);
    std::vector<ArmPose> poses;
    double threshold = 1e-9;
    switch (GetParam()) {
        case Outcome::Positive:
            poses = posesOf(spreadReadings(truth, 20, 0.01, 4));
            break;
        case Outcome::ExactlyZero: {
            // Every residual is exactly 0.5, so the two sigma is exactly 0;
            // the huge threshold stops the solve after that one pass.
            const double axes[5][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
            for (const auto& a : axes) {
                const Vector3 point{centre.x + 8.5 * a[0], centre.y + 8.5 * a[1],
                                    centre.z + 8.5 * a[2]};
                // The two sigma measures spread about the mean, not size: five residuals of 0.5
                // have squares adding up to 1.25 and a sum of 2.5, and 1.25 - 2.5 * 2.5 / 5 is
                // exactly 0.
                poses.push_back(poseWithBallAt(point, offset));
            }
            threshold = 1e300;
            break;
        }
        case Outcome::Singular:
            // A million units along X: steps in Y and Z vanish in the rounding.
            for (double side : {1.0, -1.0, 1.0}) {
                // At a distance of 1e6 a sideways step of 0.005, for example, lengthens it by
                // about 1.25e-11, while neighbouring doubles there are about 1.2e-10 apart. The
                // distance does not change, so the derivatives in Y and Z are 0 and the system is
                // singular.
                const Vector3 point{centre.x + side * 1e6, centre.y, centre.z};
                poses.push_back(poseWithBallAt(point, offset));
            }
            break;
    }
    SphereModel model;
    prepare(model, truth, poses);
    // Only the positive case starts 1 off in X. The other two need the exact centre, because their
    // equal residuals or vanishing steps hold only from there.
    setCentre(model,
              GetParam() == Outcome::Positive ? Vector3{centre.x + 1, centre.y, centre.z} : centre);
    model.setLogFileName(log.c_str());

    const double result = solveSphere(model, threshold).result();
    std::string text = verrin_test::readBytes(log);
    // The expected text uses bare line feeds, so carriage returns from the file are removed first.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());

    if (GetParam() == Outcome::Singular) {
        EXPECT_EQ(result, -1.0);
        EXPECT_EQ(text.find("SPHERE"), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 8), "\nFAILED\n");
        return;
    }
    if (GetParam() == Outcome::ExactlyZero) {
        EXPECT_EQ(result, 0.0);
    } else {
        EXPECT_GT(result, 0.0);
    }
    char line[256];
    // Includes the trace's closing (Max-Min)/2 line, so the match also fixes the position of the
    // SPHERE line directly after the trace.
    std::snprintf(line, sizeof line,
                  "(Max-Min)/2: %+lf\n\n\n\nSPHERE: X:%lf, Y:%lf, Z:%lf, E:%lf\n",
                  (model.getMaxError() - model.getMinError()) * 0.5, model.getParameter(0),
                  model.getParameter(1), model.getParameter(2), result);
    // Guards the unsigned subtraction below, which would wrap around for a text shorter than the
    // expected ending.
    ASSERT_GE(text.size(), std::string(line).size());
    EXPECT_EQ(text.substr(text.size() - std::string(line).size()), line);
}

// Indexes the table by the enumerator's value, so a new Outcome needs its name at the same
// position.
std::string caseNameOutcome(const ::testing::TestParamInfo<Outcome>& info) {
    static const char* const names[] = {"Positive", "ExactlyZero", "Singular"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Results, SphereResultLineTest,
                         ::testing::Values(Outcome::Positive, Outcome::ExactlyZero,
                                           Outcome::Singular),
                         caseNameOutcome);

}  // namespace
