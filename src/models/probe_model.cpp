#include "models/probe_model.h"

#include <cmath>
#include <cstring>
#include <new>
#include <typeinfo>

namespace verrin {

ProbeModel::ProbeModel() {
    setComponentsPerObservation(1);
    allocateParameters(6);
    setAdjustMask(7);
}

ProbeModel::~ProbeModel() {
    delete[] poseCopy_;
    poseCopy_ = nullptr;
}

void ProbeModel::setPoses(const ArmPose* poseArray, int count) {
    delete[] poseCopy_;
    poseCopy_ = nullptr;
    if (count > 0) poseCopy_ = new (std::nothrow) ArmPose[static_cast<std::size_t>(count)];
    setObservationCount(poseCopy_ != nullptr ? count : 0);
    if (poseCopy_ != nullptr && poseArray != nullptr) {
        std::memcpy(static_cast<void*>(poseCopy_), poseArray,
                    static_cast<std::size_t>(count) * sizeof(ArmPose));
    }
    sphere.setPoses(poseArray, count);
}

FitMemo::Outcome ProbeModel::fitOutcome(const Vector3& offset) {
    if (const FitMemo::Outcome* known = fitMemo_.find(offset)) return *known;
    // A fit that fails leaves the centre prepared at (0, 0, 0).
    FitMemo::Outcome outcome;
    sphere.probeOffset = offset;
    outcome.fitted = sphere.fitSphereCentre(outcome.centre);
    fitMemo_.remember(offset, outcome);
    return outcome;
}

void ProbeModel::writeSphereCentre(const Vector3& centre) {
    const std::uint32_t mask = sphere.getAdjustMask();
    if (mask & 1u) sphere.setWorkerParameter(0, centre.x);
    if (mask & 2u) sphere.setWorkerParameter(1, centre.y);
    if (mask & 4u) sphere.setWorkerParameter(2, centre.z);
}

Vector3 ProbeModel::closedFormCentre(const Vector3& offset) {
    const FitMemo::Outcome outcome = fitOutcome(offset);
    writeSphereCentre(outcome.centre);
    return outcome.centre;
}

bool ProbeModel::closedFormPass(const int* selected, int m) const {
    // A class derived from this one may supply a residual() of its own: its
    // passes go the general way, residual by residual.
    if (sphereMode != SphereMode::ClosedForm || poseCopy_ == nullptr ||
        typeid(*this) != typeid(ProbeModel) || getComponentsPerObservation() != 1)
        return false;
    for (int k = 0; k < m; ++k) {
        if (selected[k] > 2) return false;
    }
    return true;
}

// The fit of a trial offset is a function of its bits alone within a solve
// (the poses, their count and the sphere model's settings stay as they are),
// so a residual whose offset is that of one before takes that one's centre;
// at the end the sphere model holds the last residual's offset and centre.
void ProbeModel::passResiduals(double* v) {
    if (!closedFormPass(nullptr, 0)) {
        LeastSquaresModel::passResiduals(v);
        return;
    }
    const Vector3 offset{workerParameter(0), workerParameter(1), workerParameter(2)};
    sphere.probeOffset = offset;
    const Vector3 centre = closedFormCentre(offset);
    const double radii = probeRadius + sphereRadius;
    const int count = getObservationCount();
    for (int o = 0; o < count; ++o) {
        v[o] = distanceLessRadii(tipPosition(poseCopy_[o], offset), centre.x, centre.y, centre.z,
                                 radii);
    }
}

void ProbeModel::passDerivatives(const double* v, const int* selected, const double* steps, int m,
                                 double* jacobian) {
    if (!closedFormPass(selected, m) || m == 0) {
        LeastSquaresModel::passDerivatives(v, selected, steps, m, jacobian);
        return;
    }
    // For each k, the offset it last moved to and that offset's centre.
    struct Seen {
        bool valid = false;
        std::uint64_t bits[3] = {};
        Vector3 centre;
    };
    Seen seen[3];
    double p[3] = {workerParameter(0), workerParameter(1), workerParameter(2)};
    const double radii = probeRadius + sphereRadius;
    const int count = getObservationCount();
    Vector3 offset;
    Vector3 centre;
    for (int o = 0; o < count; ++o) {
        const ArmPose& pose = poseCopy_[o];
        double* const jRow = jacobian + static_cast<std::size_t>(o) * static_cast<std::size_t>(m);
        for (int k = 0; k < m; ++k) {
            const int i = selected[k];
            const double h = steps[k];
            p[i] = p[i] + h;
            offset = Vector3{p[0], p[1], p[2]};
            Seen& last = seen[k];
            std::uint64_t bits[3];
            std::memcpy(bits, &offset, sizeof bits);
            if (!last.valid || bits[0] != last.bits[0] || bits[1] != last.bits[1] ||
                bits[2] != last.bits[2]) {
                last.valid = true;
                std::memcpy(last.bits, bits, sizeof bits);
                last.centre = fitOutcome(offset).centre;
            }
            centre = last.centre;
            const Vector3 tip = tipPosition(pose, offset);
            jRow[k] = (distanceLessRadii(tip, centre.x, centre.y, centre.z, radii) - v[o]) / h;
            p[i] = p[i] - h;
        }
    }
    for (int k = 0; k < m; ++k) setWorkerParameter(selected[k], p[selected[k]]);
    sphere.probeOffset = offset;
    writeSphereCentre(centre);
}

Vector3 ProbeModel::iterativeCentre(const Vector3& offset) {
    const Vector3 start{sphere.workerParameter(0), sphere.workerParameter(1),
                        sphere.workerParameter(2)};
    const auto centreAfter = [&](const SolveSummary& nested) {
        return usesNestedCentre(nested)
                   ? Vector3{sphere.workerParameter(0), sphere.workerParameter(1),
                             sphere.workerParameter(2)}
                   : start;
    };
    if (nested_ == nullptr) {
        // A residual evaluated outside a probe solve: nothing to remember it for.
        HostSolveEnvironment environment(nullptr);
        return centreAfter(
            sphere.solveSphere(environment, nestedSphereThreshold, nestedSphereTimeLimitMs));
    }
    NestedSolveEnvironment& environment = *nested_;
    const SphereSolveMemo::Key key = SphereSolveMemo::keyOf(
        offset, start, sphere.sphereRadius, sphere.probeRadius, sphere.getAdjustLimit());
    const bool logging = sphere.logging();

    // A solve that starts once the abort is seen ends at its first pass's
    // abort test, an outcome as fixed by the key as a converged one: such
    // solves have a memory of their own. One whose first pass is singular
    // ends before any test, the abort's included, so the key alone fixes it
    // with or without the abort: the key finds it in its own memory first.
    const bool abortSeen = environment.abortRequested();
    SphereSolveMemo& memo = abortSeen ? abortedSphereMemo_ : sphereMemo_;
    const SphereSolveMemo::Outcome* known = singularSphereMemo_.find(key);
    if (known == nullptr) known = memo.find(key);
    if (known != nullptr && (known->haveTrace || !logging)) {
        LeastSquaresModel::Statistics statistics = known->statistics;
        if (known->keepsMaxAdjust) statistics.maxAdjust = sphere.getMaxAdjust();
        sphere.replaySolve(environment, known->centre, statistics, known->summary, known->trace);
        return centreAfter(known->summary);
    }
    const SolveSummary nested =
        sphere.solveSphere(environment, nestedSphereThreshold, nestedSphereTimeLimitMs);
    if (nested.stop == SolveStop::TimeLimit) nestedTimeLimitReached_ = true;
    // Remembered: a solve whose first pass was singular; one that ended by
    // its own tests with no abort seen (a singular pass after others among
    // them: the largest adjustment it leaves is its previous pass's); one that
    // started with the abort seen and ended at it. One that saw the abort
    // only as it ran ended at a pass that depends on when the abort came.
    const bool firstPassSingular = nested.stop == SolveStop::SingularPass && nested.passes == 1;
    const bool remembered =
        firstPassSingular || (abortSeen ? nested.stop == SolveStop::Aborted
                                        : (nested.stop == SolveStop::Converged ||
                                           nested.stop == SolveStop::AdjustLimit ||
                                           nested.stop == SolveStop::SingularPass) &&
                                              !environment.abortSeen());
    if (remembered) {
        SphereSolveMemo::Outcome outcome;
        for (int i = 0; i < 3; ++i) outcome.centre[i] = sphere.workerParameter(i);
        outcome.statistics = sphere.statistics();
        outcome.summary = nested;
        outcome.keepsMaxAdjust = firstPassSingular;
        outcome.trace = sphere.latestSharedTrace();
        outcome.haveTrace = outcome.trace != nullptr;
        // A trace that went to a name changed meanwhile cannot be replayed.
        if (outcome.haveTrace || !logging) {
            (firstPassSingular ? singularSphereMemo_ : memo).remember(key, std::move(outcome));
        }
    }
    return centreAfter(nested);
}

double ProbeModel::residual(int observation, int /*component*/) {
    const Vector3 offset{workerParameter(0), workerParameter(1), workerParameter(2)};
    const Vector3 tip = tipPosition(poseCopy_[observation], offset);
    sphere.probeOffset = offset;
    const Vector3 centre =
        sphereMode == SphereMode::Iterative ? iterativeCentre(offset) : closedFormCentre(offset);
    return distanceLessRadii(tip, centre.x, centre.y, centre.z, probeRadius + sphereRadius);
}

SolveSummary ProbeModel::solveProbe(HostSolveEnvironment& environment, double threshold,
                                    std::uint32_t timeLimitMs) {
    sphere.sphereRadius = sphereRadius;
    sphere.probeRadius = probeRadius;
    TraceBatch nestedTraces;
    NestedSolveEnvironment nested(environment, nestedTraces);
    nested_ = &nested;
    // What the memories hold is valid for this solve's poses and settings only.
    fitMemo_.clear();
    sphereMemo_.clear();
    abortedSphereMemo_.clear();
    singularSphereMemo_.clear();
    nestedTimeLimitReached_ = false;
    // The poses stay as they are for the whole solve: the nested sphere solves
    // share one finding of their runs of equal poses.
    if (sphereMode == SphereMode::Iterative) sphere.holdPoseRuns();
    log_.beginSolve(environment.logOutput(), &nestedTraces);
    const SolveSummary summary = solve(environment, &log_, threshold, timeLimitMs);
    log_.endSolve(summary, getParameter(0), getParameter(1), getParameter(2));
    sphere.releasePoseRuns();
    nested_ = nullptr;
    return summary;
}

}  // namespace verrin
