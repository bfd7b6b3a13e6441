// The sphere and probe models evaluate a solve's passes in loops of their own
// (each pose's tip kept per probe offset, the moved centres and offsets in
// registers, a trial offset's fit looked up once per change). Here each is
// compared bit for bit with a model that leaves every pass to the base class,
// residual by residual, with the residual written out as the models once
// computed it: the parameters, every statistic and the summary must match.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "models/probe_model.h"
#include "models/sphere_model.h"
#include "numeric/vector3.h"
#include "support/case_name.h"
#include "support/poses.h"
#include "support/readings.h"

namespace {

using verrin::ArmPose;
using verrin::LeastSquaresModel;
using verrin::ProbeModel;
using verrin::SphereModel;
using verrin::Vector3;
using verrin_test::SimulationTruth;

constexpr std::uint32_t noTimeLimit = 600000;

std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// |R offset + t - centre| - radii, step by step as the residuals were first
// written.
double plainResidual(const ArmPose& pose, const Vector3& offset, const Vector3& centre,
                     double probeRadius, double sphereRadius) {
    const Vector3 tip = verrin::tipPosition(pose, offset);
    const Vector3& difference = verrin::subtractVectors(tip, centre);
    return std::sqrt(verrin::dotProduct(difference, difference)) - (probeRadius + sphereRadius);
}

// The sphere centre as parameters 0 to 2, every pass by the base class.
class PlainSphere : public LeastSquaresModel {
public:
    PlainSphere(const std::vector<ArmPose>& poses, const Vector3& offset, double probeRadius,
                double sphereRadius)
        : poses_(poses), offset_(offset), probeRadius_(probeRadius), sphereRadius_(sphereRadius) {
        setComponentsPerObservation(1);
        allocateParameters(3);
        setObservationCount(static_cast<int>(poses.size()));
    }
    double residual(int observation, int /*component*/) override {
        const Vector3 centre{workerParameter(0), workerParameter(1), workerParameter(2)};
        return plainResidual(poses_[static_cast<std::size_t>(observation)], offset_, centre,
                             probeRadius_, sphereRadius_);
    }

private:
    const std::vector<ArmPose>& poses_;
    Vector3 offset_;
    double probeRadius_;
    double sphereRadius_;
};

// The probe offset as parameters 0 to 2 (of six, as the probe model has),
// each residual's centre from a closed-form fit on its own trial offset.
class PlainProbe : public LeastSquaresModel {
public:
    PlainProbe(const std::vector<ArmPose>& poses, double probeRadius, double sphereRadius)
        : poses_(poses), probeRadius_(probeRadius), sphereRadius_(sphereRadius) {
        setComponentsPerObservation(1);
        allocateParameters(6);
        setObservationCount(static_cast<int>(poses.size()));
        fitter_.setPoses(poses.data(), static_cast<int>(poses.size()));
    }
    double residual(int observation, int /*component*/) override {
        const Vector3 offset{workerParameter(0), workerParameter(1), workerParameter(2)};
        fitter_.probeOffset = offset;
        Vector3 centre;
        if (!fitter_.fitSphereCentre(centre)) centre = Vector3{};
        lastOffset = offset;
        lastCentre = centre;
        return plainResidual(poses_[static_cast<std::size_t>(observation)], offset, centre,
                             probeRadius_, sphereRadius_);
    }
    Vector3 lastOffset;  // of the latest residual
    Vector3 lastCentre;

private:
    const std::vector<ArmPose>& poses_;
    SphereModel fitter_;
    double probeRadius_;
    double sphereRadius_;
};

// Everything a solve leaves in a model, as bits.
std::vector<std::uint64_t> outcomeOf(const LeastSquaresModel& model,
                                     const verrin::SolveSummary& summary) {
    std::vector<std::uint64_t> out;
    for (int i = 0; i < model.getParameterCount(); ++i)
        out.push_back(bitsOf(model.getParameter(i)));
    for (const double v : {model.getTwoSigma(), model.getMaxError(), model.getMinError(),
                           model.getMaxAdjust(), summary.twoSigma})
        out.push_back(bitsOf(v));
    out.push_back(static_cast<std::uint64_t>(summary.stop));
    out.push_back(static_cast<std::uint64_t>(summary.passes));
    return out;
}

std::vector<std::uint64_t> bitsOf(const Vector3& v) {
    return {bitsOf(v.x), bitsOf(v.y), bitsOf(v.z)};
}

// Poses: noisy touches; the same with runs of equal poses (readings all
// alike in places); a set whose fit is singular (all poses alike).
enum class PoseSet { spread, runs, allAlike };

std::vector<ArmPose> posesFor(PoseSet set, const SimulationTruth& truth, int count) {
    std::vector<ArmPose> poses =
        verrin_test::posesOf(verrin_test::spreadReadings(truth, count, 0.01, 17));
    if (set == PoseSet::runs) {
        for (std::size_t i = 0; i + 3 < poses.size(); i += 7)
            poses[i + 1] = poses[i + 2] = poses[i];
    } else if (set == PoseSet::allAlike) {
        for (ArmPose& pose : poses) pose = poses.front();
    }
    return poses;
}

struct PassCase {
    const char* name;
    PoseSet poses;
    std::uint32_t mask;
    // Added to each coordinate of the start; not a round number, so that a
    // parameter moved up and down by a step need not come back to its bits.
    double startError;
};

const PassCase passCases[] = {
    {"SpreadAllCoordinates", PoseSet::spread, 7, 2.3456789},
    {"SpreadXAndZ", PoseSet::spread, 5, 2.3456789},
    {"SpreadYOnly", PoseSet::spread, 2, 2.3456789},
    {"RunsAllCoordinates", PoseSet::runs, 7, 2.3456789},
    {"FarStart", PoseSet::spread, 7, 25.0123},
    {"AllAlike", PoseSet::allAlike, 7, 2.3456789},
    // Bit 3: a parameter the probe's residual does not read (its
    // derivatives are zero and the pass singular).
    {"ProbeMaskBeyondTheOffset", PoseSet::spread, 15, 2.3456789},
};

class PassEvaluationTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassEvaluationTest, SphereSolveMatchesResidualByResidual) {
    const PassCase& c = GetParam();
    // A centre coordinate at 0: there a coordinate moved up and down by a step
    // often ends a bit away from where it was.
    SimulationTruth truth;
    truth.sphere.x = 0.0;
    const std::vector<ArmPose> poses = posesFor(c.poses, truth, 40);
    const Vector3 offset{truth.probe.x + 0.25, truth.probe.y - 0.5, truth.probe.z + 0.125};
    const Vector3 start{truth.sphere.x + c.startError, truth.sphere.y - c.startError,
                        truth.sphere.z + c.startError};

    SphereModel sphere;
    sphere.setPoses(poses.data(), static_cast<int>(poses.size()));
    sphere.probeOffset = offset;
    sphere.probeRadius = truth.probe.r;
    sphere.sphereRadius = truth.sphere.r;
    PlainSphere plain(poses, offset, truth.probe.r, truth.sphere.r);
    for (LeastSquaresModel* model :
         {static_cast<LeastSquaresModel*>(&sphere), static_cast<LeastSquaresModel*>(&plain)}) {
        model->setAdjustMask(c.mask & 7u);
        model->setParameter(0, start.x);
        model->setParameter(1, start.y);
        model->setParameter(2, start.z);
    }
    verrin::HostSolveEnvironment environment(nullptr);
    const verrin::SolveSummary summary = sphere.solveSphere(environment, 1e-9, noTimeLimit);
    const verrin::SolveSummary expected = plain.solve(environment, nullptr, 1e-9, noTimeLimit);
    if (c.poses != PoseSet::allAlike) {
        EXPECT_GT(expected.passes, 1);
    }
    EXPECT_EQ(outcomeOf(sphere, summary), outcomeOf(plain, expected));
}

TEST_P(PassEvaluationTest, ClosedFormProbeSolveMatchesResidualByResidual) {
    const PassCase& c = GetParam();
    const SimulationTruth truth;
    const std::vector<ArmPose> poses = posesFor(c.poses, truth, 40);
    const Vector3 start{truth.probe.x + c.startError, truth.probe.y - c.startError,
                        truth.probe.z + c.startError};
    const Vector3 centreBefore{1.0, 2.0, 3.0};

    ProbeModel probe;
    probe.setPoses(poses.data(), static_cast<int>(poses.size()));
    probe.probeRadius = truth.probe.r;
    probe.sphereRadius = truth.sphere.r;
    probe.sphereMode = verrin::SphereMode::ClosedForm;
    // The sphere's mask decides which coordinates of the fitted centre it keeps.
    probe.sphere.setAdjustMask(c.mask == 7 ? 7u : 6u);
    probe.sphere.setParameter(0, centreBefore.x);
    probe.sphere.setParameter(1, centreBefore.y);
    probe.sphere.setParameter(2, centreBefore.z);
    PlainProbe plain(poses, truth.probe.r, truth.sphere.r);
    for (LeastSquaresModel* model :
         {static_cast<LeastSquaresModel*>(&probe), static_cast<LeastSquaresModel*>(&plain)}) {
        model->setAdjustMask(c.mask);
        model->setParameter(0, start.x);
        model->setParameter(1, start.y);
        model->setParameter(2, start.z);
    }
    verrin::HostSolveEnvironment environment(nullptr);
    const verrin::SolveSummary summary = probe.solveProbe(environment, 1e-9, noTimeLimit);
    const verrin::SolveSummary expected = plain.solve(environment, nullptr, 1e-9, noTimeLimit);
    EXPECT_GE(expected.passes, 1);
    EXPECT_EQ(outcomeOf(probe, summary), outcomeOf(plain, expected));
    // The sphere model as the last residual left it: its offset, and the
    // centre that residual's fit gave in the coordinates its mask takes.
    EXPECT_EQ(bitsOf(probe.sphere.probeOffset), bitsOf(plain.lastOffset));
    const Vector3 centre{c.mask == 7 ? plain.lastCentre.x : centreBefore.x, plain.lastCentre.y,
                         plain.lastCentre.z};
    EXPECT_EQ(bitsOf(Vector3{probe.sphere.getParameter(0), probe.sphere.getParameter(1),
                             probe.sphere.getParameter(2)}),
              bitsOf(centre));
}

INSTANTIATE_TEST_SUITE_P(Table, PassEvaluationTest, ::testing::ValuesIn(passCases),
                         verrin_test::CaseName());

// Solves in turn on one model, each compared with a fresh plain model: the
// tips kept from one solve must not serve a solve whose offset or poses
// differ, whether or not the runs of equal poses are held.
TEST(PassEvaluationTest, TipsFollowTheOffsetAndThePoses) {
    const SimulationTruth truth;
    const std::vector<ArmPose> first = posesFor(PoseSet::runs, truth, 30);
    const std::vector<ArmPose> second = posesFor(PoseSet::spread, truth, 30);
    const Vector3 a{truth.probe.x, truth.probe.y, truth.probe.z};
    // Differs from a in the last bit of one coordinate only.
    const Vector3 b{a.x, std::nextafter(a.y, 1e9), a.z};
    const Vector3 c{a.x + 3.0, a.y, a.z - 2.0};
    struct Step {
        const std::vector<ArmPose>* poses;
        Vector3 offset;
        bool hold;
    };
    const Step steps[] = {{&first, a, true},   {&first, b, true},  {&first, c, true},
                          {&first, a, true},   {&first, a, false}, {&first, c, false},
                          {&second, c, false}, {&second, a, true}};
    SphereModel sphere;
    sphere.probeRadius = truth.probe.r;
    sphere.sphereRadius = truth.sphere.r;
    const std::vector<ArmPose>* posesSet = nullptr;
    bool held = false;
    for (const Step& step : steps) {
        if (step.poses != posesSet) {
            sphere.setPoses(step.poses->data(), static_cast<int>(step.poses->size()));
            posesSet = step.poses;
            held = false;
        }
        if (step.hold && !held) sphere.holdPoseRuns();
        if (!step.hold && held) sphere.releasePoseRuns();
        held = step.hold;
        sphere.probeOffset = step.offset;
        PlainSphere plain(*step.poses, step.offset, truth.probe.r, truth.sphere.r);
        plain.setAdjustMask(sphere.getAdjustMask());
        for (LeastSquaresModel* model :
             {static_cast<LeastSquaresModel*>(&sphere), static_cast<LeastSquaresModel*>(&plain)}) {
            model->setParameter(0, truth.sphere.x + 1.0);
            model->setParameter(1, truth.sphere.y - 1.0);
            model->setParameter(2, truth.sphere.z + 0.5);
        }
        verrin::HostSolveEnvironment environment(nullptr);
        const verrin::SolveSummary summary = sphere.solveSphere(environment, 1e-6, noTimeLimit);
        const verrin::SolveSummary expected = plain.solve(environment, nullptr, 1e-6, noTimeLimit);
        EXPECT_GT(expected.passes, 1);
        EXPECT_EQ(outcomeOf(sphere, summary), outcomeOf(plain, expected));
        // A residual outside any solve takes the offset as it stands.
        const Vector3 centre{sphere.getParameter(0), sphere.getParameter(1),
                             sphere.getParameter(2)};
        sphere.probeOffset = Vector3{step.offset.x - 1.0, step.offset.y, step.offset.z};
        EXPECT_EQ(bitsOf(sphere.residual(3, 0)),
                  bitsOf(plainResidual((*step.poses)[3], sphere.probeOffset, centre, truth.probe.r,
                                       truth.sphere.r)));
    }
    sphere.releasePoseRuns();
}

}  // namespace
