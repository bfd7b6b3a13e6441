#include "models/sphere_model.h"

#include <cmath>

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
    HostSolveEnvironment environment(abortEvent);
    return solveSphere(environment, threshold, timeLimitMs);
}

double SphereModel::solveSphere(SolveEnvironment& environment, double threshold,
                                std::uint32_t timeLimitMs) {
    log.beginSolve();
    const double result = solve(environment, &log, threshold, timeLimitMs).result();
    log.endSolve(result, getParameter(0), getParameter(1), getParameter(2));
    return result;
}

}  // namespace verrin
