// The abstract least-squares model and its Gauss-Newton solve with
// forward-difference derivatives. A derived model supplies residual(), and
// may evaluate a whole pass's residuals and derivatives itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "numeric/shared_value.h"
#include "numeric/solve_control.h"

namespace verrin {

// The start values of a pass's extremes, and the smallest base step.
inline constexpr double extremeStart = 100000000000.0;
inline constexpr double smallestBaseStep = 0.005;

class LeastSquaresModel {
public:
    LeastSquaresModel() = default;
    LeastSquaresModel(const LeastSquaresModel&) = delete;
    LeastSquaresModel& operator=(const LeastSquaresModel&) = delete;
    virtual ~LeastSquaresModel();

    // The residual of one component of one observation, from the parameters
    // as they stand now (the solve moves one at a time to form derivatives).
    virtual double residual(int observation, int component) = 0;

    // Replaces the parameters by `count` zeros; returns 1 when they were
    // allocated, 0 otherwise (the count is kept all the same).
    int allocateParameters(int count);
    int getParameterCount() const { return parameterCount_; }
    void setObservationCount(int count) { observationCount_ = count; }
    int getObservationCount() const { return observationCount_; }
    void setComponentsPerObservation(int count) { componentsPerObservation_ = count; }
    int getComponentsPerObservation() const { return componentsPerObservation_; }
    void setAdjustMask(std::uint32_t mask) { adjustMask_ = mask; }
    std::uint32_t getAdjustMask() const { return adjustMask_; }
    void setAdjustLimit(double limit) { adjustLimit_ = limit; }
    double getAdjustLimit() const { return adjustLimit_; }

    // Safe to call from any thread while a solve runs.
    double getParameter(int index) const;
    int setParameter(int index, double value);

    // For the thread that runs the solves, the only one that writes the
    // parameters: it reads its own writes with a plain load, while the host's
    // getters still load them atomically. index < getParameterCount(), and
    // the parameters allocated.
    double workerParameter(int index) const { return parameters_[index]; }
    // A store the getters may read at any time, so it stays atomic.
    void setWorkerParameter(int index, double value) { storeShared(parameters_[index], value); }
    double getTwoSigma() const;
    double getMaxError() const;
    double getMinError() const;
    double getMaxAdjust() const;

    // The Gauss-Newton iteration. The summary's result() is the two sigma of
    // the last pass, or -1.0 when the solve was refused or its last pass's
    // normal equations were singular. observer may be null.
    SolveSummary solve(SolveEnvironment& environment, SolveObserver* observer,
                       double convergenceThreshold, std::uint32_t timeLimitMs);

    // How the latest solve of this model ended.
    SolveStop lastStop() const { return lastSummary_.stop; }
    // Number of passes the latest solve ran.
    int lastPassCount() const { return lastSummary_.passes; }

    // What a solve leaves for the getters besides the parameters.
    struct Statistics {
        double twoSigma = 0.0;
        double maxError = 0.0;
        double minError = 0.0;
        double maxAdjust = 0.0;
    };
    Statistics statistics() const;
    // For a caller that replays a solve whose outcome it knows: leaves the
    // getters and the summary as that solve did.
    void restoreSolve(const Statistics& statistics, const SolveSummary& summary);

protected:
    // A pass's residuals: v[o * components + c] = residual(o, c), called in
    // that order. A model that can evaluate them more cheaply overrides this
    // with the same arithmetic.
    virtual void passResiduals(double* v);
    // A pass's forward-difference Jacobian, row by row in the order of v and
    // within a row for k = 0 .. m - 1 in turn: parameter selected[k] moved up
    // by steps[k], the residual taken there, the row's entry k (moved - v[row])
    // / steps[k], and the parameter moved back down by steps[k] (which need
    // not restore its bits; what it left is where the next one starts). An
    // override keeps that arithmetic and leaves the same parameters.
    virtual void passDerivatives(const double* v, const int* selected, const double* steps, int m,
                                 double* jacobian);

private:
    double* parameters_ = nullptr;
    int observationCount_ = 0;
    int componentsPerObservation_ = 0;
    int parameterCount_ = 0;
    std::uint32_t adjustMask_ = 0;
    double adjustLimit_ = 1000000.0;
    // Written by the worker's solve while host threads read them: only
    // through loadShared and storeShared.
    double twoSigma_ = noTwoSigma;
    double maxError_ = 0.0;
    double minError_ = 0.0;
    double maxAdjust_ = 0.0;

    // Working storage of a solve, kept for the next solve of the same shape
    // (nested solves run thousands of times per calibration).
    struct Storage {
        std::unique_ptr<double[]> block;
        std::unique_ptr<double*[]> normalRows;
        std::unique_ptr<int[]> selected;
        std::size_t residualCount = 0;
        std::size_t selectedCount = 0;
        bool fits(std::size_t n, std::size_t m) const {
            return block && residualCount == n && selectedCount == m;
        }
        bool obtain(std::size_t n, std::size_t m);
        double* residuals() const { return block.get(); }
        double* derivatives() const { return block.get() + residualCount; }
        double* normal() const { return derivatives() + residualCount * selectedCount; }
        double* rightSide() const { return normal() + selectedCount * selectedCount; }
        double* adjustment() const { return rightSide() + selectedCount; }
    };
    Storage storage_;
    SolveSummary lastSummary_;
};

}  // namespace verrin
