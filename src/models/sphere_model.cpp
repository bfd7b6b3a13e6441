#include "models/sphere_model.h"

#include <cmath>

#include "log/calibration_log.h"
#include "log/solve_end_observer.h"

namespace verrin {

SphereModel::SphereModel() {
    setComponentsPerObservation(1);
    allocateParameters(3);
    setAdjustMask(7);
}

SphereModel::~SphereModel() { poses = nullptr; }

void SphereModel::setPoses(const ArmPose* poseArray, int count) {
    poses = poseArray;
    setObservationCount(poseArray != nullptr ? count : 0);
}

double SphereModel::residual(int observation, int /*component*/) {
    const Vector3 point = tipPosition(poses[observation], probeOffset);
    const Vector3 centre{getParameter(0), getParameter(1), getParameter(2)};
    const Vector3& difference = subtractVectors(point, centre);
    return std::sqrt(dotProduct(difference, difference)) - (probeRadius + sphereRadius);
}

double SphereModel::solveSphere(platform::EventHandle abortEvent, double threshold,
                                std::uint32_t timeLimitMs) {
    const double result = solve(abortEvent, threshold, timeLimitMs);
    if (result >= 0.0) {
        appendResultLine(logFileName, "SPHERE", getParameter(0), getParameter(1), getParameter(2),
                         result);
    }
    notifySolveEnd("SPHERE", result, logFileName);
    return result;
}

}  // namespace verrin
