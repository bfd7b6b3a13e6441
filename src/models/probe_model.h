// The probe offset as a least-squares model. Each residual hands its trial
// offset to the contained sphere model and obtains the sphere centre from it,
// by a closed-form fit or by a nested iterative sphere solve.
#pragma once

#include <cstdint>

#include "log/calibration_log.h"
#include "models/host_environment.h"
#include "models/nested_solve_memo.h"
#include "models/sphere_model.h"
#include "numeric/least_squares_model.h"
#include "numeric/vector3.h"
#include "platform/platform.h"

namespace verrin {

enum SphereMode : int {
    ClosedFormSphere = 2,  // centre of a closed-form fit, written into the sphere model
    IterativeSphere = 3,   // centre of a nested solveSphere when it returns above 0
};

// The nested sphere solve of an IterativeSphere residual.
inline constexpr double nestedSphereThreshold = 0.001;
inline constexpr std::uint32_t nestedSphereTimeLimitMs = 5000;

class ProbeModel : public LeastSquaresModel {
public:
    ProbeModel();
    ~ProbeModel() override;

    // Keeps a copy of the poses and lets the sphere model borrow poseArray
    // itself. A copy that cannot be allocated leaves the model without poses.
    void setPoses(const ArmPose* poseArray, int count);

    double residual(int observation, int component) override;

    // solve(), then "PROBE: ..." appended to the log for a result of 0 or more.
    // The nested sphere solves of its residuals run in the same environment.
    double solveProbe(platform::EventHandle abortEvent, double threshold,
                      std::uint32_t timeLimitMs);
    double solveProbe(HostSolveEnvironment& environment, double threshold,
                      std::uint32_t timeLimitMs);

    void setLogFileName(const char* name) { log.setFileName(name); }
    // True when a nested sphere solve of the latest probe solve ended at its
    // time limit.
    bool nestedTimeLimitReached() const { return nestedTimeLimitReached_; }

    platform::EventHandle abortEvent = nullptr;
    ArmPose* poseCopy = nullptr;
    SphereModel sphere;
    double sphereRadius = 0.0;
    double probeRadius = 0.0;
    int sphereMode = ClosedFormSphere;
    ModelLog log{"PROBE"};

private:
    Vector3 closedFormCentre(const Vector3& offset);
    Vector3 iterativeCentre(const Vector3& offset);

    HostSolveEnvironment* environment_ = nullptr;  // while solveProbe runs
    bool nestedTimeLimitReached_ = false;
    FitMemo fitMemo_;
    SphereSolveMemo sphereMemo_;
};

}  // namespace verrin
