// The abstract least-squares model and its Gauss-Newton solve with
// forward-difference derivatives. A derived model supplies residual() only.
#pragma once

#include <cstdint>

#include "log/log_file_name.h"
#include "platform/platform.h"

namespace verrin {

// Why a solve ended; the solve's result says only whether it succeeded.
enum class SolveStop {
    Refused,       // no observations, parameters or components, or no storage
    SingularPass,  // the normal equations of the last pass were singular
    Aborted,       // the abort event was signalled at the end of a pass
    TimeLimit,     // more milliseconds than the time limit had passed
    AdjustLimit,   // the largest adjustment reached adjustLimit
    Converged,     // the largest adjustment fell below the threshold (or is NaN)
};

class LeastSquaresModel {
public:
    LeastSquaresModel() = default;
    LeastSquaresModel(const LeastSquaresModel&) = delete;
    LeastSquaresModel& operator=(const LeastSquaresModel&) = delete;
    virtual ~LeastSquaresModel();

    // The residual of one component of one observation, from the parameters
    // as they stand now (the solve moves one at a time to form derivatives).
    virtual double residual(int observation, int component) = 0;

    int allocateParameters(int count);
    void setObservationCount(int count) { observationCount = count; }
    int getObservationCount() const { return observationCount; }
    void setComponentsPerObservation(int count) { componentsPerObservation = count; }
    void setAdjustMask(std::uint32_t mask) { adjustMask = mask; }
    std::uint32_t getAdjustMask() const { return adjustMask; }
    void setAdjustLimit(double limit) { adjustLimit = limit; }

    // Safe to call from any thread while a solve runs.
    double getParameter(int index) const;
    int setParameter(int index, double value);
    double getTwoSigma() const;
    double getMaxError() const;
    double getMinError() const;
    double getMaxAdjust() const;
    void setLogFileName(const char* name) { logFileName.set(name); }

    // Returns the two sigma of the last pass, or -1.0 when the solve was
    // refused or its last pass's normal equations were singular.
    double solve(platform::EventHandle abortEvent, double convergenceThreshold,
                 std::uint32_t timeLimitMs);

    // How the latest solve of this model ended.
    SolveStop lastStop() const { return lastStop_; }
    // Number of passes the latest solve ran.
    int lastPassCount() const { return lastPassCount_; }

    double* parameters = nullptr;
    int observationCount = 0;
    int componentsPerObservation = 0;
    int parameterCount = 0;
    std::uint32_t adjustMask = 0;
    double adjustLimit = 1000000.0;
    double twoSigma = -1.0;
    double maxError = 0.0;
    double minError = 0.0;
    double maxAdjust = 0.0;
    LogFileName logFileName;

private:
    SolveStop lastStop_ = SolveStop::Refused;
    int lastPassCount_ = 0;
};

}  // namespace verrin
