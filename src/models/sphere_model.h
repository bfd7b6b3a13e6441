// The sphere centre as a least-squares model: one residual per pose, the
// distance of its probe-ball centre from the centre less the two radii.
#pragma once

#include <cstdint>

#include "log/calibration_log.h"
#include "models/host_environment.h"
#include "models/sphere_fit_result.h"
#include "numeric/least_squares_model.h"
#include "numeric/vector3.h"

namespace verrin {

class SphereModel : public LeastSquaresModel {
public:
    // The closed-form fit works on a fixed buffer of this many points.
    static constexpr int maxFitPoints = 500;

    SphereModel();
    ~SphereModel() override;

    // Borrows the array; it must stay valid while residuals may be evaluated.
    // A null array is taken as no poses at all, whatever the count.
    void setPoses(const ArmPose* poseArray, int count);

    double residual(int observation, int component) override;

    // solve(), then "SPHERE: ..." appended to the log for a result of 0 or more.
    double solveSphere(platform::EventHandle abortEvent, double threshold,
                       std::uint32_t timeLimitMs);
    double solveSphere(SolveEnvironment& environment, double threshold, std::uint32_t timeLimitMs);

    // Fits a sphere in closed form through the probe-ball centres of all poses
    // but the last. Returns 1 when it filled result; 0, leaving result as it
    // was, for fewer than 5 poses or when the fitted points lie in one plane
    // (the fit's linear system is then singular).
    int fitSphereClosedForm(SphereFitResult& result) const;
    // The same fit's centre alone, for callers that use nothing else.
    int fitSphereCentre(Vector3& centre) const;

    void setLogFileName(const char* name) { log.setFileName(name); }

    const ArmPose* poses = nullptr;
    double sphereRadius = 0.0;
    double probeRadius = 0.0;
    Vector3 probeOffset;
    ModelLog log{"SPHERE"};
};

}  // namespace verrin
