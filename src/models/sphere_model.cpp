/*
 * Evaluates and solves the distance residuals of a sphere centre, avoiding repeated work on the
 * poses. solveSphere looks up runs of equal poses and fills the tips, then lets the base class's
 * solve call back into the pass overrides. With tips at hand those overrides work straight from
 * tips_; otherwise they fall to the base class, where residual() can reuse values within a run.
 * The caches rest on borrowed poses, so setPoses and releasePoseRuns invalidate them, and an
 * unheld solve drops them when it ends.
 */
#include "models/sphere_model.h"

#include <cmath>
#include <cstring>
#include <typeinfo>
#include <utility>

namespace verrin {

SphereModel::SphereModel() {
    setComponentsPerObservation(1);
    allocateParameters(3);
    setAdjustMask(7);
}

SphereModel::~SphereModel() { poses_ = nullptr; }

// The flags are cleared even for the same address, since the contents behind it may have changed.
// This also ends a hold, so holdPoseRuns() has to come after it.
void SphereModel::setPoses(const ArmPose* poseArray, int count) {
    poses_ = poseArray;
    setObservationCount(poseArray != nullptr ? count : 0);
    runsHeld_ = false;
    repeatsFound_ = false;
    tipsValid_ = false;
    // Room for the runs of equal poses and for the tips; without it, every
    // residual is computed from its pose.
    repeatRun_.clear();
    tips_.clear();
    if (poseArray != nullptr && count > 0) {
        // The two allocations fail independently: a vector left empty no longer matches the pose
        // count, which findRepeatedPoses and prepareTips read as having no room.
        try {
            repeatRun_.resize(static_cast<std::size_t>(count));
        } catch (...) {
            repeatRun_.clear();
        }
        try {
            tips_.resize(static_cast<std::size_t>(count));
        } catch (...) {
            tips_.clear();
        }
    }
}

double SphereModel::computeResidual(int observation) const {
    const Vector3 tip = usingTips_ ? tips_[static_cast<std::size_t>(observation)]
                                   : tipPosition(poses_[observation], probeOffset);
    return distanceLessRadii(tip, workerParameter(0), workerParameter(1), workerParameter(2),
                             probeRadius + sphereRadius);
}

bool SphereModel::prepareTips() {
    const int count = getObservationCount();
    if (count <= 0 || poses_ == nullptr || tips_.size() != static_cast<std::size_t>(count)) {
        tipsValid_ = false;
        return false;
    }
    // Offsets are compared as bits, so 0.0 and -0.0 count as different and an unchanged NaN as
    // equal.
    std::uint64_t offset[3];
    std::memcpy(offset, &probeOffset, sizeof offset);
    if (tipsValid_ && runsHeld_ && std::memcmp(offset, tipsOffset_, sizeof offset) == 0)
        return true;
    Vector3* const tips = tips_.data();
    for (int o = 0; o < count; ++o) tips[o] = tipPosition(poses_[o], probeOffset);
    std::memcpy(tipsOffset_, offset, sizeof offset);
    tipsValid_ = true;
    return true;
}

bool SphereModel::tipsServeThePass() const {
    // A class derived from this one may supply a residual() of its own: its
    // passes go the general way, residual by residual.
    return usingTips_ && typeid(*this) == typeid(SphereModel) && getParameterCount() == 3 &&
           getComponentsPerObservation() == 1;
}

void SphereModel::passResiduals(double* v) {
    if (!tipsServeThePass()) {
        LeastSquaresModel::passResiduals(v);
        return;
    }
    // The residual of a pose in a run of equal ones is the same computed
    // again, so the runs need no looking up here.
    const int count = getObservationCount();
    const Vector3* const tips = tips_.data();
    const double cx = workerParameter(0);
    const double cy = workerParameter(1);
    const double cz = workerParameter(2);
    const double radii = probeRadius + sphereRadius;
    for (int o = 0; o < count; ++o) v[o] = distanceLessRadii(tips[o], cx, cy, cz, radii);
}

// Forward differences: v holds the residuals at the unmoved centre, and the jacobian has one row
// of m columns per observation.
void SphereModel::passDerivatives(const double* v, const int* selected, const double* steps, int m,
                                  double* jacobian) {
    if (!tipsServeThePass()) {
        LeastSquaresModel::passDerivatives(v, selected, steps, m, jacobian);
        return;
    }
    const int count = getObservationCount();
    const Vector3* const tips = tips_.data();
    const double radii = probeRadius + sphereRadius;
    if (m == 3 && selected[0] == 0 && selected[1] == 1 && selected[2] == 2) {
        // All three coordinates, as the schedule adjusts them.
        double cx = workerParameter(0);
        double cy = workerParameter(1);
        double cz = workerParameter(2);
        const double hx = steps[0];
        const double hy = steps[1];
        const double hz = steps[2];
        for (int o = 0; o < count; ++o) {
            const Vector3 tip = tips[o];
            double* const jRow = jacobian + 3 * static_cast<std::size_t>(o);
            // Adding a step and taking it off need not restore the coordinate: 1 + 2^-53 rounds to
            // 1, and subtracting the step then leaves 1 - 2^-53. Such a drift carries over to the
            // next row and is stored after the loop.
            cx = cx + hx;
            jRow[0] = (distanceLessRadii(tip, cx, cy, cz, radii) - v[o]) / hx;
            cx = cx - hx;
            cy = cy + hy;
            jRow[1] = (distanceLessRadii(tip, cx, cy, cz, radii) - v[o]) / hy;
            cy = cy - hy;
            cz = cz + hz;
            jRow[2] = (distanceLessRadii(tip, cx, cy, cz, radii) - v[o]) / hz;
            cz = cz - hz;
        }
        setWorkerParameter(0, cx);
        setWorkerParameter(1, cy);
        setWorkerParameter(2, cz);
        return;
    }
    // Any other selection: column k moves coordinate selected[k]. With m = 2 and selected = {0,
    // 2}, observation 5 fills jacobian[10] by moving x and jacobian[11] by moving z.
    double centre[3] = {workerParameter(0), workerParameter(1), workerParameter(2)};
    for (int o = 0; o < count; ++o) {
        const Vector3 tip = tips[o];
        double* const jRow = jacobian + static_cast<std::size_t>(o) * static_cast<std::size_t>(m);
        for (int k = 0; k < m; ++k) {
            double& moved = centre[selected[k]];
            const double h = steps[k];
            moved = moved + h;
            jRow[k] = (distanceLessRadii(tip, centre[0], centre[1], centre[2], radii) - v[o]) / h;
            moved = moved - h;
        }
    }
    for (int k = 0; k < m; ++k) setWorkerParameter(selected[k], centre[selected[k]]);
}

// Poses A A B C C first give 0 0 2 3 3, then 0 0 -1 3 3. Only neighbours are compared, so an equal
// pose further on starts a run of its own.
void SphereModel::findRepeatedPoses() {
    const int count = getObservationCount();
    repeatsFound_ = count > 0 && repeatRun_.size() == static_cast<std::size_t>(count);
    if (!repeatsFound_) return;
    // First each pose's run start, then -1 for runs of one pose.
    int* const run = repeatRun_.data();
    run[0] = 0;
    for (int o = 1; o < count; ++o)
        run[o] = std::memcmp(&poses_[o], &poses_[o - 1], sizeof(ArmPose)) == 0 ? run[o - 1] : o;
    // Going forward in place works because run[o + 1] still holds its run start when pose o is
    // judged.
    for (int o = 0; o < count; ++o) {
        const bool alone = run[o] == o && (o + 1 == count || run[o + 1] != o);
        if (alone) run[o] = -1;
    }
    // Run numbers now refer to a new search, so values kept under an old number must not match.
    knownRun_ = -1;
}

double SphereModel::residual(int observation, int /*component*/) {
    const int run = repeatsFound_ ? repeatRun_[static_cast<std::size_t>(observation)] : -1;
    if (run < 0) return computeResidual(observation);

    // The key is the centre's bits alone; the probe offset and radii must therefore stay unchanged
    // while values are kept.
    const double centre[3] = {workerParameter(0), workerParameter(1), workerParameter(2)};
    std::uint64_t bits[3];
    std::memcpy(bits, centre, sizeof bits);
    // Values are kept for one run at a time; moving to another run forgets them.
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
    const double value = computeResidual(observation);
    KnownResidual& known = known_[knownNext_];
    std::memcpy(known.centre, bits, sizeof bits);
    known.value = value;
    // The slots are reused in a ring: 0, 1, 2, 3, then 0 again, so a fifth centre replaces the
    // oldest.
    knownNext_ = (knownNext_ + 1) % knownCapacity;
    if (knownCount_ < knownCapacity) ++knownCount_;
    return value;
}

// The poses must not change until the release, because later solves skip the search and may reuse
// the tips. The hold stands even when no room was found for the runs.
void SphereModel::holdPoseRuns() {
    findRepeatedPoses();
    runsHeld_ = true;
}

void SphereModel::releasePoseRuns() {
    runsHeld_ = false;
    repeatsFound_ = false;
    tipsValid_ = false;
}

SolveSummary SphereModel::solveSphere(CalibrationEnvironment& environment, double threshold,
                                      std::uint32_t timeLimitMs) {
    if (runsHeld_)
        knownRun_ = -1;  // the values known are of another probe offset
    else
        findRepeatedPoses();
    // Has to precede solve(), whose passes read tips_ as soon as usingTips_ is set.
    usingTips_ = prepareTips();
    log_.beginSolve(environment.logOutput());
    const SolveSummary summary = solve(environment, &log_, threshold, timeLimitMs);
    // Residuals asked for after the solve go back to the poses and the current probeOffset, which
    // may have changed since the tips were made.
    usingTips_ = false;
    log_.endSolve(summary, getParameter(0), getParameter(1), getParameter(2));
    if (!runsHeld_) {
        repeatsFound_ = false;
        tipsValid_ = false;
    }
    return summary;
}

// Nothing is evaluated here: the centre goes into the worker parameters, then the statistics and
// summary are restored, and the log gets the finished trace.
void SphereModel::replaySolve(CalibrationEnvironment& environment, const double centre[3],
                              const Statistics& statistics, const SolveSummary& summary,
                              std::shared_ptr<const SolveTrace> trace) {
    for (int i = 0; i < 3; ++i) setWorkerParameter(i, centre[i]);
    restoreSolve(statistics, summary);
    log_.replaySolve(environment.logOutput(), std::move(trace), summary);
}

}  // namespace verrin
