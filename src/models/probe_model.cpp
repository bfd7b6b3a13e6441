#include "models/probe_model.h"

#include <cmath>
#include <cstring>
#include <new>

#include "log/calibration_log.h"
#include "log/solve_end_observer.h"

namespace verrin {

ProbeModel::ProbeModel() {
    setComponentsPerObservation(1);
    allocateParameters(6);
    setAdjustMask(7);
}

ProbeModel::~ProbeModel() {
    delete[] poseCopy;
    poseCopy = nullptr;
}

void ProbeModel::setPoses(const ArmPose* poseArray, int count) {
    delete[] poseCopy;
    poseCopy = nullptr;
    if (count > 0) poseCopy = new (std::nothrow) ArmPose[static_cast<std::size_t>(count)];
    setObservationCount(poseCopy != nullptr ? count : 0);
    if (poseCopy != nullptr && poseArray != nullptr) {
        std::memcpy(static_cast<void*>(poseCopy), poseArray,
                    static_cast<std::size_t>(count) * sizeof(ArmPose));
    }
    sphere.setPoses(poseArray, count);
}

double ProbeModel::residual(int observation, int /*component*/) {
    const Vector3 offset{getParameter(0), getParameter(1), getParameter(2)};
    const Vector3 tip = tipPosition(poseCopy[observation], offset);
    sphere.probeOffset = offset;

    Vector3 centre;
    if (sphereMode == IterativeSphere) {
        centre = Vector3{sphere.getParameter(0), sphere.getParameter(1), sphere.getParameter(2)};
        if (sphere.solveSphere(abortEvent, 0.001, 5000) > 0.0) {
            centre =
                Vector3{sphere.getParameter(0), sphere.getParameter(1), sphere.getParameter(2)};
        }
    } else {
        SphereFitResult fit;
        sphere.fitSphereClosedForm(fit);
        const std::uint32_t mask = sphere.getAdjustMask();
        if (mask & 1u) sphere.setParameter(0, fit.centre.x);
        if (mask & 2u) sphere.setParameter(1, fit.centre.y);
        if (mask & 4u) sphere.setParameter(2, fit.centre.z);
        centre = fit.centre;
    }

    const Vector3& difference = subtractVectors(tip, centre);
    return std::sqrt(dotProduct(difference, difference)) - (probeRadius + sphereRadius);
}

double ProbeModel::solveProbe(platform::EventHandle event, double threshold,
                              std::uint32_t timeLimitMs) {
    sphere.sphereRadius = sphereRadius;
    sphere.probeRadius = probeRadius;
    abortEvent = event;
    const double result = solve(abortEvent, threshold, timeLimitMs);
    if (result >= 0.0) {
        appendResultLine(logFileName, "PROBE", getParameter(0), getParameter(1), getParameter(2),
                         result);
    }
    notifySolveEnd("PROBE", result, logFileName);
    abortEvent = nullptr;
    return result;
}

}  // namespace verrin
