#include "models/sphere_model.h"

#include <cmath>
#include <cstring>
#include <utility>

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
    runsHeld_ = false;
    repeatsFound_ = false;
    // Room for the runs of equal poses; without it, every residual is computed.
    repeatRun_.clear();
    if (poseArray != nullptr && count > 0) {
        try {
            repeatRun_.resize(static_cast<std::size_t>(count));
        } catch (...) {
            repeatRun_.clear();
        }
    }
}

double SphereModel::computeResidual(const ArmPose& pose) const {
    const Vector3 point = tipPosition(pose, probeOffset);
    const Vector3 centre{workerParameter(0), workerParameter(1), workerParameter(2)};
    const Vector3& difference = subtractVectors(point, centre);
    return std::sqrt(dotProduct(difference, difference)) - (probeRadius + sphereRadius);
}

void SphereModel::findRepeatedPoses() {
    const int count = getObservationCount();
    repeatsFound_ = count > 0 && repeatRun_.size() == static_cast<std::size_t>(count);
    if (!repeatsFound_) return;
    // First each pose's run start, then -1 for runs of one pose.
    int* const run = repeatRun_.data();
    run[0] = 0;
    for (int o = 1; o < count; ++o)
        run[o] = std::memcmp(&poses_[o], &poses_[o - 1], sizeof(ArmPose)) == 0 ? run[o - 1] : o;
    for (int o = 0; o < count; ++o) {
        const bool alone = run[o] == o && (o + 1 == count || run[o + 1] != o);
        if (alone) run[o] = -1;
    }
    knownRun_ = -1;
}

double SphereModel::residual(int observation, int /*component*/) {
    const int run = repeatsFound_ ? repeatRun_[static_cast<std::size_t>(observation)] : -1;
    if (run < 0) return computeResidual(poses_[observation]);

    const double centre[3] = {workerParameter(0), workerParameter(1), workerParameter(2)};
    std::uint64_t bits[3];
    std::memcpy(bits, centre, sizeof bits);
    if (run != knownRun_) {
        knownRun_ = run;
        knownCount_ = 0;
        knownNext_ = 0;
    }
    for (int i = 0; i < knownCount_; ++i) {
        const KnownResidual& known = known_[i];
        if (known.centre[0] == bits[0] && known.centre[1] == bits[1] && known.centre[2] == bits[2])
            return known.value;
    }
    const double value = computeResidual(poses_[observation]);
    KnownResidual& known = known_[knownNext_];
    std::memcpy(known.centre, bits, sizeof bits);
    known.value = value;
    knownNext_ = (knownNext_ + 1) % knownCapacity;
    if (knownCount_ < knownCapacity) ++knownCount_;
    return value;
}

void SphereModel::holdPoseRuns() {
    findRepeatedPoses();
    runsHeld_ = true;
}

void SphereModel::releasePoseRuns() {
    runsHeld_ = false;
    repeatsFound_ = false;
}

SolveSummary SphereModel::solveSphere(CalibrationEnvironment& environment, double threshold,
                                      std::uint32_t timeLimitMs) {
    if (runsHeld_)
        knownRun_ = -1;  // the values known are of another probe offset
    else
        findRepeatedPoses();
    log_.beginSolve(environment.logOutput());
    const SolveSummary summary = solve(environment, &log_, threshold, timeLimitMs);
    log_.endSolve(summary, getParameter(0), getParameter(1), getParameter(2));
    if (!runsHeld_) repeatsFound_ = false;
    return summary;
}

void SphereModel::replaySolve(CalibrationEnvironment& environment, const double centre[3],
                              const Statistics& statistics, const SolveSummary& summary,
                              std::shared_ptr<const SolveTrace> trace) {
    for (int i = 0; i < 3; ++i) setWorkerParameter(i, centre[i]);
    restoreSolve(statistics, summary);
    log_.replaySolve(environment.logOutput(), std::move(trace), summary);
}

}  // namespace verrin
