// What a solve gets from its caller (the abort test and the clock its time
// limit is measured on), what it shows an observer of its passes, and the
// summary it returns.
#pragma once

#include <cmath>
#include <cstdint>

namespace verrin {

// The two sigma a solve reports, and a model's getter gives, when there is no
// result: the solve was refused, its last pass was singular, or none ran.
inline constexpr double noTwoSigma = -1.0;

class SolveEnvironment {
public:
    // Tested once after every pass's update; true ends the solve.
    virtual bool abortRequested() = 0;
    // Milliseconds from an arbitrary start, wrapping at 2^32; the time limit is
    // compared with differences of this clock in unsigned 32-bit arithmetic.
    virtual std::uint32_t clockMs() = 0;

protected:
    ~SolveEnvironment() = default;
};

// Why a solve ended; each name stands for the test that ended it.
enum class SolveStop {
    Refused,       // no observations, parameters or components, or no storage
    SingularPass,  // the normal equations of the last pass were singular
    Aborted,       // abortRequested() after a pass's update
    TimeLimit,     // more milliseconds than the time limit since the start
    AdjustLimit,   // the largest adjustment reached adjustLimit
    Converged,     // the largest adjustment fell below the threshold (or is NaN)
};

struct SolveSummary {
    SolveStop stop = SolveStop::Refused;
    int passes = 0;
    double twoSigma = noTwoSigma;  // of the last pass

    bool succeeded() const { return stop != SolveStop::Refused && stop != SolveStop::SingularPass; }
    // Succeeded with a two sigma that is a number: residuals that overflow
    // leave NaN, which no test of the result lets through.
    bool hasTwoSigma() const { return succeeded() && !std::isnan(twoSigma); }
    // The solve's result as its wrapper reports it to a host: two sigma, or
    // noTwoSigma for a solve that did not succeed.
    double result() const { return succeeded() ? twoSigma : noTwoSigma; }
};

// One pass as it stands once its linear solve has run. The arrays live in the
// solve's working storage: valid until the next pass's residual sweep starts.
struct SolvePass {
    int number = 0;
    int observations = 0;
    int components = 0;
    int selected = 0;                           // M
    const double* residuals = nullptr;          // observations x components
    const double* derivatives = nullptr;        // a row of M per residual
    const double* adjustment = nullptr;         // M; this pass's answer when solved
    const double* const* normalRows = nullptr;  // M x M
    const double* rightSide = nullptr;          // M
    bool solved = false;
    double twoSigma = 0.0;
    double minError = 0.0;
    double maxError = 0.0;
};

// Sees a solve pass by pass, for a trace of it (the calibration log).
class SolveObserver {
public:
    // Before pass `number` evaluates its residuals; `previous` is the pass
    // before it (null in the first), whose arrays are still intact.
    virtual void passStarting(int number, const SolvePass* previous) = 0;
    // After a pass's linear solve (and, when solved, its update).
    virtual void passFinished(const SolvePass& pass) = 0;
    // After the stop tests of the last pass; `last` is that pass.
    virtual void solveEnded(const SolveSummary& summary, const SolvePass& last) = 0;

protected:
    ~SolveObserver() = default;
};

}  // namespace verrin
