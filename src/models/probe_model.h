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

namespace verrin {

enum class SphereMode {
    ClosedForm,  // centre of a closed-form fit, written into the sphere model
    Iterative,   // centre of a nested solveSphere, when usesNestedCentre() takes it
};

// The nested sphere solve of an Iterative residual.
inline constexpr double nestedSphereThreshold = 0.001;
inline constexpr std::uint32_t nestedSphereTimeLimitMs = 5000;

// Whether a residual takes the centre its nested sphere solve left, or keeps
// the one the solve started from. A two sigma of exactly zero (every residual
// of the last pass equal) counts as no fit, like a failed solve.
inline bool usesNestedCentre(const SolveSummary& nested) {
    return nested.succeeded() && nested.twoSigma > 0.0;
}

class ProbeModel : public LeastSquaresModel {
public:
    ProbeModel();
    ~ProbeModel() override;

    // Keeps a copy of the poses and lets the sphere model borrow poseArray
    // itself. A copy that cannot be allocated leaves the model without poses.
    void setPoses(const ArmPose* poseArray, int count);
    const ArmPose* poseCopy() const { return poseCopy_; }

    // Outside solveProbe, an Iterative residual's nested solve runs in an
    // environment of its own, with no abort event.
    double residual(int observation, int component) override;

    // solve(), then "PROBE: ..." appended to the log when the solve has a two
    // sigma. The nested sphere solves of its residuals run in the same
    // environment, their traces batched until the end of each pass.
    SolveSummary solveProbe(HostSolveEnvironment& environment, double threshold,
                            std::uint32_t timeLimitMs);

    void setLogFileName(const char* name) { log_.setFileName(name); }
    // True when a nested sphere solve of the latest probe solve ended at its
    // time limit.
    bool nestedTimeLimitReached() const { return nestedTimeLimitReached_; }

    SphereModel sphere;
    double sphereRadius = 0.0;
    double probeRadius = 0.0;
    SphereMode sphereMode = SphereMode::ClosedForm;

protected:
    // A ClosedForm pass with the residuals worked out in one loop: the fits
    // each offset needs, the sphere centre and the offset left as the
    // residuals one by one would have left them.
    void passResiduals(double* v) override;
    void passDerivatives(const double* v, const int* selected, const double* steps, int m,
                         double* jacobian) override;

private:
    Vector3 closedFormCentre(const Vector3& offset);
    // The closed-form fit on `offset`, remembered or done now (with
    // sphere.probeOffset set to it); writes no parameter.
    FitMemo::Outcome fitOutcome(const Vector3& offset);
    void writeSphereCentre(const Vector3& centre);
    bool closedFormPass(const int* selected, int m) const;
    Vector3 iterativeCentre(const Vector3& offset);

    ArmPose* poseCopy_ = nullptr;
    ModelLog log_{"PROBE"};
    NestedSolveEnvironment* nested_ = nullptr;  // while solveProbe runs
    bool nestedTimeLimitReached_ = false;
    FitMemo fitMemo_;
    SphereSolveMemo sphereMemo_;          // solves that started with no abort seen
    SphereSolveMemo abortedSphereMemo_;   // solves that started once it was
    SphereSolveMemo singularSphereMemo_;  // solves whose first pass was singular
};

}  // namespace verrin
