/*
 * Runs a ProbeModel over arm poses simulated from a known truth and checks its residuals, solve,
 * pose ownership and log output. A test typically loads poses and radii with prepare, places a
 * starting offset and sphere centre, then calls residual directly or runs the solve. The model
 * contains a sphere model, and the centre used in a residual comes from a closed-form fit or a
 * nested solve of that sphere. Evaluating a residual therefore changes state in model.sphere, so
 * it matters when a test reads the centre back. The sphere borrows the caller's pose array, which
 * has to outlive its use.
 */
#include "models/probe_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "numeric/vector3.h"
#include "support/case_name.h"
#include "support/failing_allocation.h"
#include "support/host_events.h"
#include "support/poses.h"
#include "support/readings.h"
#include "support/scratch_folder.h"

namespace {

using verrin::ArmPose;
using verrin::ProbeModel;
using verrin::SphereMode;
using verrin::Vector3;
using verrin_test::posesOf;
using verrin_test::poseWithBallAt;
using verrin_test::SimulationTruth;
using verrin_test::spreadReadings;

constexpr std::uint32_t noTimeLimit = 600000;
constexpr SphereMode ClosedFormSphere = SphereMode::ClosedForm;
constexpr SphereMode IterativeSphere = SphereMode::Iterative;

// Builds a new environment for each solve and returns the whole summary, so a test can look at the
// stop reason or at result(). Without an abort event the environment gets a null handle.
verrin::SolveSummary solveProbe(ProbeModel& model, double threshold,
                                verrin::platform::EventHandle abortEvent = nullptr) {
    verrin::HostSolveEnvironment environment(abortEvent);
    return model.solveProbe(environment, threshold, noTimeLimit);
}

// Loads poses and radii but no parameters: the offset and the sphere centre keep their values, 0
// in a new model, until setOffset and setCentre are called. The vector is taken by reference
// because the sphere goes on pointing into it; a temporary would leave that pointer dangling.
void prepare(ProbeModel& model, const SimulationTruth& truth, const std::vector<ArmPose>& poses,
             SphereMode mode) {
    model.setPoses(poses.data(), static_cast<int>(poses.size()));
    model.sphereRadius = truth.sphere.r;
    model.probeRadius = truth.probe.r;
    model.sphereMode = mode;
    // Residuals called directly, outside solveProbe, need the radii too.
    model.sphere.sphereRadius = truth.sphere.r;
    model.sphere.probeRadius = truth.probe.r;
}

Vector3 offsetOf(const SimulationTruth& truth) { return verrin_test::centreOf(truth.probe); }
Vector3 centreOf(const SimulationTruth& truth) { return verrin_test::centreOf(truth.sphere); }
// At an exact touch the two centres are this far apart, so a residual, the distance less this sum,
// is 0 there.
double radiiOf(const SimulationTruth& truth) { return truth.probe.r + truth.sphere.r; }

// The offset is parameters 0 to 2 of the probe model itself; parameters 3 to 5 are not touched.
void setOffset(ProbeModel& model, const Vector3& o) {
    model.setParameter(0, o.x);
    model.setParameter(1, o.y);
    model.setParameter(2, o.z);
}

// The centre lives in the nested sphere model's parameters, not among the probe model's six. In
// iterative mode it is where the nested solve starts; in closed-form mode a residual evaluation
// overwrites the coordinates that the sphere's mask allows.
void setCentre(ProbeModel& model, const Vector3& c) {
    model.sphere.setParameter(0, c.x);
    model.sphere.setParameter(1, c.y);
    model.sphere.setParameter(2, c.z);
}

// Gives the centre as the latest residual evaluation or setCentre left it, so its value depends on
// when it is called.
Vector3 centreOf(const ProbeModel& model) {
    return {model.sphere.getParameter(0), model.sphere.getParameter(1),
            model.sphere.getParameter(2)};
}

// Some tests compare values built on this with EXPECT_EQ, so it must round exactly as the model's
// own distance does. Even an algebraically equal rewrite could differ in the last bit and fail
// them.
double distance(const Vector3& a, const Vector3& b) {
    const Vector3& d = verrin::subtractVectors(a, b);
    return std::sqrt(verrin::dotProduct(d, d));
}

TEST(ProbeModelTest, ConstructedState) {
    const ProbeModel model;
    EXPECT_EQ(model.getParameterCount(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(model.getParameter(i), 0.0);
    // 7 is binary 111: bits 0 to 2 are set, although the model has six parameters.
    EXPECT_EQ(model.getAdjustMask(), 7u);
    EXPECT_EQ(model.getComponentsPerObservation(), 1);
    EXPECT_EQ(model.getObservationCount(), 0);
    EXPECT_EQ(model.poseCopy(), nullptr);
    EXPECT_EQ(model.sphereRadius, 0.0);
    EXPECT_EQ(model.probeRadius, 0.0);
    EXPECT_EQ(model.sphereMode, ClosedFormSphere);
    EXPECT_EQ(model.sphere.getParameterCount(), 3);
}

// Each test of this suite runs once per sphere mode, so its expectations and tolerances must hold
// for both ways of finding the centre.
class ProbeModeTest : public ::testing::TestWithParam<SphereMode> {};

TEST_P(ProbeModeTest, ResidualsAtTheTruthAreZero) {
    const SimulationTruth truth;
    const std::vector<ArmPose> poses = posesOf(spreadReadings(truth, 40));
    ProbeModel model;
    prepare(model, truth, poses, GetParam());
    setOffset(model, offsetOf(truth));
    setCentre(model, centreOf(truth));
    // The closed-form fit's sums of cubes of coordinates in the hundreds cost
    // it about nine digits.
    for (int i = 0; i < 40; ++i) EXPECT_NEAR(model.residual(i, 0), 0.0, 1e-8) << "pose " << i;
    // Every evaluation hands its offset to the sphere model.
    const Vector3 offset = offsetOf(truth);
    // Comparing bytes demands an unaltered copy of the offset; a value that is merely close would
    // fail.
    EXPECT_EQ(std::memcmp(&model.sphere.probeOffset, &offset, sizeof(Vector3)), 0);
}

// Starts both the offset and the centre away from the truth and expects the solve to bring the
// offset back within 1e-6. Only the offset belongs to the outer solve; the centre is found again
// inside the residual evaluations.
TEST_P(ProbeModeTest, SolveRecoversTheProbeOffset) {
    const SimulationTruth truth;
    const std::vector<ArmPose> poses = posesOf(spreadReadings(truth, 60));
    ProbeModel model;
    prepare(model, truth, poses, GetParam());
    model.sphere.sphereRadius = 0.0;  // solveProbe hands the radii over itself
    model.sphere.probeRadius = 0.0;
    const Vector3 start{truth.probe.x + 0.6, truth.probe.y - 0.4, truth.probe.z + 0.5};
    setOffset(model, start);
    setCentre(model, Vector3{truth.sphere.x + 0.8, truth.sphere.y - 0.6, truth.sphere.z + 0.5});
    // The solve gets a real event handle here, where the other tests pass null. The event is never
    // set, and it is declared before the solve so that its handle stays valid throughout.
    verrin_test::HostEvent abort(false);

    const double result = solveProbe(model, 1e-9, abort.handle()).result();

    // A failed solve gives -1.0, which would satisfy the upper bound on its own; the lower bound
    // rules it out.
    EXPECT_GE(result, 0.0);
    EXPECT_LT(result, 1e-6);
    EXPECT_NEAR(model.getParameter(0), truth.probe.x, 1e-6);
    EXPECT_NEAR(model.getParameter(1), truth.probe.y, 1e-6);
    EXPECT_NEAR(model.getParameter(2), truth.probe.z, 1e-6);
    // The sphere model is left as the last residual evaluation left it: that
    // one had the Z of the offset moved by its derivative step, 0.005 once
    // converged.
    EXPECT_NEAR(model.sphere.probeOffset.x, model.getParameter(0), 1e-6);
    EXPECT_NEAR(model.sphere.probeOffset.y, model.getParameter(1), 1e-6);
    EXPECT_NEAR(model.sphere.probeOffset.z, model.getParameter(2) + 0.005, 1e-6);
    // The centre belongs to the offset whose Z was moved by 0.005, not to the final offset, so it
    // can be off by an amount of that order. That is why the tolerance is 0.01 and not 1e-6.
    EXPECT_NEAR(model.sphere.getParameter(0), truth.sphere.x, 0.01);
    EXPECT_NEAR(model.sphere.getParameter(1), truth.sphere.y, 0.01);
    EXPECT_NEAR(model.sphere.getParameter(2), truth.sphere.z, 0.01);
    // Both radii were set to 0 before the solve, so they can match the truth only if solveProbe
    // copied them from the probe model.
    EXPECT_EQ(model.sphere.sphereRadius, truth.sphere.r);
    EXPECT_EQ(model.sphere.probeRadius, truth.probe.r);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProbeModeTest, ::testing::Values(ClosedFormSphere, IterativeSphere),
                         [](const ::testing::TestParamInfo<SphereMode>& p) {
                             // GoogleTest needs each parameter name to be unique in the suite and
                             // free of spaces and punctuation.
                             return std::string(p.param == ClosedFormSphere ? "ClosedForm"
                                                                            : "Iterative");
                         });

// Fewer than five poses: the fit does not run, so the centre (0, 0, 0) is used
// and written into the adjusted sphere parameters; the mask limits only the
// writing.
struct FewPosesCase {
    // Bit i allows parameter i of the sphere to be written. Mask 5, binary 101, opens X and Z and
    // keeps Y.
    std::uint32_t mask;
    // The sphere's parameters expected after one evaluation that started from (7, 8, 9).
    Vector3 written;
};

class FewPosesTest : public ::testing::TestWithParam<FewPosesCase> {};

TEST_P(FewPosesTest, UseAndWriteTheOrigin) {
    const SimulationTruth truth;
    const std::vector<ArmPose> poses = posesOf(spreadReadings(truth, 4));
    ProbeModel model;
    prepare(model, truth, poses, ClosedFormSphere);
    setOffset(model, offsetOf(truth));
    // The start is nonzero in every coordinate, so a coordinate written with 0 can be told from
    // one left alone.
    setCentre(model, Vector3{7.0, 8.0, 9.0});
    model.sphere.setAdjustMask(GetParam().mask);

    const double r = model.residual(1, 0);

    const Vector3 tip = verrin::tipPosition(poses[1], offsetOf(truth));
    // The expected distance is taken from the origin for every mask. With mask 0 the sphere still
    // holds (7, 8, 9), yet that centre must not enter the residual.
    EXPECT_EQ(r, distance(tip, Vector3{}) - radiiOf(truth));
    const Vector3 c = centreOf(model);
    EXPECT_EQ(c.x, GetParam().written.x);
    EXPECT_EQ(c.y, GetParam().written.y);
    EXPECT_EQ(c.z, GetParam().written.z);
}

// Traced from (7, 8, 9): mask 7 gives (0, 0, 0), mask 5 gives (0, 8, 0), mask 2 gives (7, 0, 9)
// and mask 0 changes nothing.
INSTANTIATE_TEST_SUITE_P(Masks, FewPosesTest,
                         ::testing::Values(FewPosesCase{7u, {0, 0, 0}}, FewPosesCase{5u, {0, 8, 0}},
                                           FewPosesCase{2u, {7, 0, 9}},
                                           FewPosesCase{0u, {7, 8, 9}}));

// With enough poses the fitted centre is used whole, whatever the mask.
TEST(ProbeModelTest, ClosedFormCentreIsUsedWholeWhateverTheMask) {
    const SimulationTruth truth;
    const std::vector<ArmPose> poses = posesOf(spreadReadings(truth, 20));
    ProbeModel full;
    prepare(full, truth, poses, ClosedFormSphere);
    const Vector3 offset{0.3, -0.2, 149.0};
    // Both models must get this same offset, because it moves the probe-ball centres and with them
    // the fitted centre.
    setOffset(full, offset);
    const double expected = full.residual(4, 0);
    // The default mask of 7 lets all three coordinates be written, so the complete fitted centre
    // can be read back here and compared with the masked model later.
    const Vector3 fitted = centreOf(full);

    ProbeModel onlyY;
    prepare(onlyY, truth, poses, ClosedFormSphere);
    setOffset(onlyY, offset);
    setCentre(onlyY, Vector3{1, 2, 3});
    onlyY.sphere.setAdjustMask(2u);
    // Exact equality shows that the fitted X and Z were used although the mask kept them out of
    // the parameters, which still hold 1 and 3 below.
    EXPECT_EQ(onlyY.residual(4, 0), expected);
    const Vector3 c = centreOf(onlyY);
    EXPECT_EQ(c.x, 1.0);
    EXPECT_EQ(c.y, fitted.y);
    EXPECT_EQ(c.z, 3.0);
}

// Five axis touches at exactly 8.5 from the centre with radii 6.5 + 1.5: every
// sphere residual is exactly 0.5, so the nested solve's first pass has a two
// sigma of exactly 0 (squares 1.25, sum 2.5, 2.5 * 2.5 / 5 = 1.25). Stopped
// after that pass (here by the library's own stop, the abort every solve
// heeds), its update (about 0.5 in Z) applied, it ends with a two sigma of
// 0.0: the residual keeps the centre read before it.
class NestedSolveTest : public ::testing::Test {
protected:
    void SetUp() override {
        truth.sphere.r = 6.5;
        truth.probe.r = 1.5;
        // There is no touch at -Z. The pairs along X and Y cancel, while the single +Z touch with
        // its residual of 0.5 has no counterpart, so the update moves the centre along Z.
        const double axes[5][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
        for (const auto& a : axes) {
            // 8.5, 6.5 and 1.5 are exact in binary, so 8.5 - (6.5 + 1.5) brings no rounding of its
            // own into the 0.5.
            const Vector3 point{truth.sphere.x + 8.5 * a[0], truth.sphere.y + 8.5 * a[1],
                                truth.sphere.z + 8.5 * a[2]};
            poses.push_back(poseWithBallAt(point, offsetOf(truth)));
        }
        // Must come after the loop: a later push_back could reallocate the vector and leave the
        // sphere with a dangling pointer.
        prepare(model, truth, poses, IterativeSphere);
        setOffset(model, offsetOf(truth));
        setCentre(model, centreOf(truth));
    }

    SimulationTruth truth;
    // Declared before the model, so it is destroyed after the model that points into it.
    std::vector<ArmPose> poses;
    ProbeModel model;
};

TEST_F(NestedSolveTest, ResultOfExactlyZeroKeepsTheCentreReadBefore) {
    // The flag is static and shared by every solve in the process, so it has to be cleared again
    // right after the one residual call. Left at true, it would cut short the solves of later
    // tests.
    std::atomic<bool>& stop = verrin::HostSolveEnvironment::stopRequested();
    stop.store(true);
    const double r = model.residual(0, 0);
    stop.store(false);

    EXPECT_EQ(model.sphere.lastPassCount(), 1);
    EXPECT_EQ(model.sphere.getTwoSigma(), 0.0);
    EXPECT_GT(distance(centreOf(model), centreOf(truth)), 0.1);  // the nested update was applied
    // Pose 0 lies along +X, 8.5 from the old centre, which gives 0.5. Measured from a centre moved
    // by 0.5 in Z the distance would be sqrt(72.5), about 8.515, and the residual about 0.515, so
    // the exact 0.5 shows which centre was used.
    EXPECT_EQ(r, 0.5);
}

// Without the stop the nested solve runs on past its first pass. The centre has then moved, the
// residuals are no longer all equal, the two sigma is above zero and the solved centre counts.
TEST_F(NestedSolveTest, PositiveResultUsesTheSolvedCentre) {
    const double r = model.residual(0, 0);
    EXPECT_GT(model.sphere.getTwoSigma(), 0.0);
    const Vector3 tip = verrin::tipPosition(poses[0], offsetOf(truth));
    EXPECT_EQ(r, distance(tip, centreOf(model)) - radiiOf(truth));
    EXPECT_NE(r, 0.5);
}

// Which nested sphere solves move the centre: those that succeeded with a two
// sigma above zero, however they stopped.
struct NestedCentreCase {
    const char* name;
    verrin::SolveStop stop;
    double twoSigma;
    bool used;
};

class NestedCentreRuleTest : public ::testing::TestWithParam<NestedCentreCase> {};

TEST_P(NestedCentreRuleTest, UsesTheCentreOnlyAboveZero) {
    const NestedCentreCase& c = GetParam();
    // The 3 is the same in all cases, so only the stop reason and the two sigma decide the
    // outcome.
    EXPECT_EQ(verrin::usesNestedCentre(verrin::SolveSummary{c.stop, 3, c.twoSigma}), c.used);
}

// 1e-300 must still count as above zero, so the rule allows no tolerance. NaN must be turned down,
// which a plain "greater than 0" does because every comparison with NaN is false. A singular or
// refused solve is rejected even with a positive two sigma.
INSTANTIATE_TEST_SUITE_P(
    Summaries, NestedCentreRuleTest,
    ::testing::Values(
        NestedCentreCase{"Converged", verrin::SolveStop::Converged, 0.25, true},
        NestedCentreCase{"AtTheAdjustLimit", verrin::SolveStop::AdjustLimit, 1e-300, true},
        NestedCentreCase{"Aborted", verrin::SolveStop::Aborted, 0.25, true},
        NestedCentreCase{"AtTheTimeLimit", verrin::SolveStop::TimeLimit, 0.25, true},
        NestedCentreCase{"ConvergedAtZero", verrin::SolveStop::Converged, 0.0, false},
        NestedCentreCase{"AbortedAtZero", verrin::SolveStop::Aborted, 0.0, false},
        NestedCentreCase{"NotANumber", verrin::SolveStop::Converged,
                         std::numeric_limits<double>::quiet_NaN(), false},
        NestedCentreCase{"SingularPass", verrin::SolveStop::SingularPass, 0.25, false},
        NestedCentreCase{"Refused", verrin::SolveStop::Refused, 0.25, false}),
    verrin_test::CaseName());

TEST(ProbeModelTest, NullPoseArrayGivesDefaultPosesAndNoneToTheSphere) {
    const SimulationTruth truth;
    ProbeModel model;
    // The two models treat null differently: the probe model keeps the count and fills its own
    // array with default poses, while the sphere ends up with no poses at all.
    model.setPoses(nullptr, 6);
    EXPECT_EQ(model.getObservationCount(), 6);
    ASSERT_NE(model.poseCopy(), nullptr);
    const ArmPose blank;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(std::memcmp(&model.poseCopy()[i], &blank, sizeof blank), 0) << "pose " << i;
    }
    EXPECT_EQ(model.sphere.poses(), nullptr);
    EXPECT_EQ(model.sphere.getObservationCount(), 0);

    // Every probe-ball centre is then the origin, and so is the centre.
    model.sphereRadius = truth.sphere.r;
    model.probeRadius = truth.probe.r;
    model.sphere.sphereRadius = truth.sphere.r;
    model.sphere.probeRadius = truth.probe.r;
    setOffset(model, offsetOf(truth));
    // The mode is still the closed-form default, and without poses the fit cannot run. The
    // distance is therefore 0, and 0 less both radii is exactly their negative sum.
    EXPECT_EQ(model.residual(2, 0), -radiiOf(truth));
}

TEST(ProbeModelTest, KeepsItsOwnCopyWhileTheSphereBorrows) {
    const SimulationTruth truth;
    // Four poses are too few for the fit, so the centre stays (0, 0, 0) whatever the poses hold.
    // The probe residual then depends on the model's own copy alone, which is what the comparison
    // after the edit relies on.
    std::vector<ArmPose> poses = posesOf(spreadReadings(truth, 4));
    const std::vector<ArmPose> original = poses;
    ProbeModel model;
    prepare(model, truth, poses, ClosedFormSphere);
    setOffset(model, offsetOf(truth));
    const double before = model.residual(2, 0);  // four poses: centre (0, 0, 0)
    model.sphere.probeOffset = offsetOf(truth);
    const double sphereBefore = model.sphere.residual(2, 0);

    poses[2].translation.x += 5.0;
    poses[2].rotation[0] = 0.5;

    EXPECT_NE(model.poseCopy(), poses.data());
    EXPECT_EQ(std::memcmp(model.poseCopy(), original.data(), 4 * sizeof(ArmPose)), 0);
    EXPECT_EQ(model.residual(2, 0), before);
    EXPECT_EQ(model.sphere.poses(), poses.data());
    // Offset and centre are the same as for the first value, so only the edited pose, read through
    // the borrowed pointer, can make the difference.
    EXPECT_NE(model.sphere.residual(2, 0), sphereBefore);
}

struct SetPosesCase {
    const char* name;
    int count;
    bool copyFails;
    // Poses the probe model should hold after the call; 0 also means that poseCopy() is null.
    int observations;
};

class ProbeSetPosesTest : public ::testing::TestWithParam<SetPosesCase> {};

// Each call replaces the copy of the call before. A copy that cannot be
// allocated leaves the model without poses, so its solve is refused.
TEST_P(ProbeSetPosesTest, ReplacesTheCopy) {
    const SetPosesCase& c = GetParam();
    const SimulationTruth truth;
    const std::vector<ArmPose> poses = posesOf(spreadReadings(truth, 12));
    ProbeModel model;
    // Gives the model a copy of all 12 poses first, so the call under test has something to
    // replace.
    prepare(model, truth, poses, ClosedFormSphere);
    {
        // The enclosing block limits this object's life to the one setPoses call, so the solve
        // further down can allocate normally.
        verrin_test::FailingArrayAllocation failing(c.copyFails ? 1 : 0);
        model.setPoses(poses.data(), c.count);
    }
    EXPECT_EQ(model.getObservationCount(), c.observations);
    EXPECT_EQ(model.poseCopy() == nullptr, c.observations == 0);
    if (c.observations > 0) {
        EXPECT_EQ(std::memcmp(model.poseCopy(), poses.data(), c.count * sizeof(ArmPose)), 0);
    }
    // The sphere borrows, so it needs no allocation and takes the caller's array and count even
    // when the copy fails. In that case the probe model has 0 poses and the sphere has 9.
    EXPECT_EQ(model.sphere.poses(), poses.data());
    EXPECT_EQ(model.sphere.getObservationCount(), c.count);
    if (c.observations == 0) {
        EXPECT_EQ(solveProbe(model, 1e-9).stop, verrin::SolveStop::Refused);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ProbeSetPosesTest,
                         ::testing::Values(SetPosesCase{"Fewer", 7, false, 7},
                                           SetPosesCase{"None", 0, false, 0},
                                           SetPosesCase{"CopyNotAllocated", 9, true, 0}),
                         verrin_test::CaseName());

// The PROBE line follows the solve's own trace for every result of 0 or more,
// 0.0 included, and never for -1.0.
enum class Outcome { Positive, ExactlyZero, Singular };

class ProbeResultLineTest : public ::testing::TestWithParam<Outcome> {};

// Each outcome prepares its own poses and threshold, then the common part solves and compares the
// end of the log file with the text expected for the result.
TEST_P(ProbeResultLineTest, AppendedForResultsOfZeroOrMore) {
    verrin_test::ScratchFolder dir;
    const std::string log = dir.file("probe.log");
    SimulationTruth truth;
    truth.sphere.r = 6.5;
    truth.probe.r = 1.5;
    std::vector<ArmPose> poses;
    double threshold = 1e-9;
    ProbeModel model;
    switch (GetParam()) {
        case Outcome::Positive:
            poses = posesOf(spreadReadings(truth, 20, 0.01, 4));
            prepare(model, truth, poses, ClosedFormSphere);
            setOffset(model, Vector3{0.2, 0.1, 150.3});
            break;
        case Outcome::ExactlyZero:
            // Four poses: the centre is (0, 0, 0), and with the offset 0 every
            // probe-ball centre lies at exactly 10 from it: four residuals of
            // exactly 2, two sigma exactly 0, one pass under the huge threshold.
            for (const Vector3 t :
                 {Vector3{10, 0, 0}, Vector3{0, 10, 0}, Vector3{0, 0, 10}, Vector3{-10, 0, 0}}) {
                poses.push_back(poseWithBallAt(t, Vector3{}));
            }
            prepare(model, truth, poses, ClosedFormSphere);
            threshold = 1e300;
            break;
        case Outcome::Singular:
            // No poses to copy: every residual is the same, every derivative 0.
            prepare(model, truth, poses, ClosedFormSphere);
            // Replaces the poses just loaded with five default ones. The offset has no effect on
            // their ball centres, so no parameter changes any residual.
            model.setPoses(nullptr, 5);
            break;
    }
    model.setLogFileName(log.c_str());

    const double result = solveProbe(model, threshold).result();
    std::string text = verrin_test::readBytes(log);
    // Carriage returns are dropped so that the comparison holds whether the log ends its lines
    // with CR LF or with LF.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());

    if (GetParam() == Outcome::Singular) {
        EXPECT_EQ(result, -1.0);
        EXPECT_EQ(text.find("PROBE"), std::string::npos);
        // The size is unsigned, so subtracting 8 from a shorter text would wrap around; the
        // assertion ends the test before that.
        ASSERT_GE(text.size(), 8u);
        EXPECT_EQ(text.substr(text.size() - 8), "\nFAILED\n");
        return;
    }
    if (GetParam() == Outcome::ExactlyZero) {
        EXPECT_EQ(result, 0.0);
    } else {
        EXPECT_GT(result, 0.0);
    }
    char line[256];
    // Begins with the last line of the solve's own trace, so a match at the end of the file also
    // proves that PROBE comes directly after it. Values are compared as printed, with six
    // decimals.
    std::snprintf(line, sizeof line, "(Max-Min)/2: %+lf\n\n\n\nPROBE: X:%lf, Y:%lf, Z:%lf, E:%lf\n",
                  (model.getMaxError() - model.getMinError()) * 0.5, model.getParameter(0),
                  model.getParameter(1), model.getParameter(2), result);
    ASSERT_GE(text.size(), std::string(line).size());
    EXPECT_EQ(text.substr(text.size() - std::string(line).size()), line);
}

// The enumerator's value is the index, so the names must stay in the order in which Outcome
// declares them.
std::string caseNameOutcome(const ::testing::TestParamInfo<Outcome>& info) {
    static const char* const names[] = {"Positive", "ExactlyZero", "Singular"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Results, ProbeResultLineTest,
                         ::testing::Values(Outcome::Positive, Outcome::ExactlyZero,
                                           Outcome::Singular),
                         caseNameOutcome);

// Nested solves replayed from memory hand their log the remembered trace; once
// the probe solve is over (its memories cleared by the next one), the sphere
// log's latest trace is still the one its file holds, solve after solve.
TEST(ProbeModelTest, SphereTraceOutlivesTheReplaysOfEachSolve) {
    verrin_test::ScratchFolder dir;
    const std::string log = dir.file("sphere.log");
    const SimulationTruth truth;
    const std::vector<ArmPose> poses = posesOf(spreadReadings(truth, 30, 0.002, 5));
    ProbeModel model;
    prepare(model, truth, poses, IterativeSphere);
    // Only the nested sphere gets a log file; the probe model is given none.
    model.sphere.setLogFileName(log.c_str());
    // Two solves on one model from different starts, so the second pass also checks that nothing
    // remembered from the first ends up in the trace or the file.
    for (const double shift : {0.6, -0.3}) {
        setOffset(model, Vector3{truth.probe.x + shift, truth.probe.y, truth.probe.z - shift});
        setCentre(model, Vector3{truth.sphere.x + shift, truth.sphere.y, truth.sphere.z});
        EXPECT_GE(solveProbe(model, 1e-6).result(), 0.0);
        std::string text = verrin_test::readBytes(log);
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        const std::string* trace = model.sphere.latestTrace();
        ASSERT_NE(trace, nullptr);
        EXPECT_FALSE(trace->empty());
        // The whole file must equal the latest trace, so traces of earlier nested solves may not
        // pile up in it.
        EXPECT_EQ(*trace, text);
    }
}

}  // namespace
