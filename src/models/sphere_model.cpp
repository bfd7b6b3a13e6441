#include "models/sphere_model.h"

#include <cmath>

namespace verrin {

SphereModel::SphereModel() {
    setComponentsPerObservation(1);
    allocateParameters(3);
    setAdjustMask(7);
}

SphereModel::~SphereModel() { poses_ = nullptr; }

void SphereModel::setPoses(const ArmPose* poseArray, int count) {
    poses_ = poseArray;
    setObservationCount(poseArray != nullptr ? count : 0);
}

double SphereModel::residual(int observation, int /*component*/) {
    const Vector3 point = tipPosition(poses_[observation], probeOffset);
    const Vector3 centre{workerParameter(0), workerParameter(1), workerParameter(2)};
    const Vector3& difference = subtractVectors(point, centre);
    return std::sqrt(dotProduct(difference, difference)) - (probeRadius + sphereRadius);
}

SolveSummary SphereModel::solveSphere(CalibrationEnvironment& environment, double threshold,
                                      std::uint32_t timeLimitMs) {
    log_.beginSolve(environment.logOutput());
    const SolveSummary summary = solve(environment, &log_, threshold, timeLimitMs);
    log_.endSolve(summary, getParameter(0), getParameter(1), getParameter(2));
    return summary;
}

void SphereModel::replaySolve(CalibrationEnvironment& environment, const double centre[3],
                              const Statistics& statistics, const SolveSummary& summary,
                              const std::string& trace) {
    for (int i = 0; i < 3; ++i) setWorkerParameter(i, centre[i]);
    restoreSolve(statistics, summary);
    log_.replaySolve(environment.logOutput(), trace, summary);
}

}  // namespace verrin
